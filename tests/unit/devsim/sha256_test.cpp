/*
 * Checks CSha256 against published digests and checks that its result does not depend on how the
 * input is cut up. Digest() uses the one-shot HexDigest; the piecewise test calls Update
 * repeatedly and Final once.
 */
#include "sha256.h"
#include "text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using qvl::devsim::CSha256;

namespace {

std::string Digest(const std::string& text) {
    return CSha256::HexDigest(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

TEST(Sha256, KnownVectors) {
    struct Case {
        std::string input;
        const char* digest;
    } cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        // 56 bytes: the length no longer fits the first block, padding needs a second one.
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'),
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Digest(c.input), c.digest) << "input length " << c.input.size();
}

TEST(Sha256, PiecewiseUpdatesEqualOneShot) {
    std::vector<uint8_t> data(1500);
    // The pattern repeats only after 256 bytes, so adjacent 64-byte blocks differ and a block lost
    // or repeated changes the digest.
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(i * 7 + 3);
    const std::string whole = CSha256::HexDigest(data.data(), data.size());
    // The sizes lie around the 64-byte block: 63 and 65 leave a partly filled buffer that shifts
    // with each call, 64 leaves none, and 512 passes several blocks at once.
    for (std::size_t piece : {1u, 55u, 63u, 64u, 65u, 512u}) {
        CSha256 sha;
        for (std::size_t at = 0; at < data.size(); at += piece)
            sha.Update(data.data() + at, std::min(piece, data.size() - at));
        auto digest = sha.Final();
        EXPECT_EQ(qvl::devsim::HexBytes(digest.data(), digest.size()), whole) << "piece " << piece;
    }
}

} // namespace
