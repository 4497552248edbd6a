// The image checks and the served form, and the file read that feeds them.

#include "upgrade/engine/firmware_file.h"
#include "upgrade/engine/firmware_image.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace qvl::firmware;

namespace {

const std::string NAME = "QEV-C3210";

// Filler from a fixed arithmetic sequence: the same length and seed give the same bytes, and the
// unsigned arithmetic may wrap. Each byte is odd, while V, 2 and 0 have even character codes, so
// NAME cannot turn up by chance in either byte order.
std::vector<uint8_t> Image(std::size_t length, uint8_t seed = 1) {
    std::vector<uint8_t> v(length);
    uint32_t x = seed * 2654435761u + 1;
    for (auto& b : v) {
        x = x * 1103515245u + 12345u;
        b = uint8_t((x >> 16) | 1); // no NUL, so no stray code terminator
    }
    return v;
}

// Writes the code with the NUL that a match requires. The image must reach at least to at +
// code.size(), as nothing is grown here.
void Put(std::vector<uint8_t>& image, std::size_t at, const std::string& code) {
    std::memcpy(&image[at], code.data(), code.size());
    image[at + code.size()] = 0;
}

// Swaps neighbouring bytes in the first IMAGE_SWAP_LENGTH bytes: 0, 1, 2, 3 become 1, 0, 3, 2.
// Doing it twice restores the input, so the same helper turns a plain image into its stored form.
// A shorter image is first filled up with zeros and comes back longer, which is why callers cut
// the result to size.
std::vector<uint8_t> SwappedPairs(std::vector<uint8_t> v) {
    v.resize(std::max<std::size_t>(v.size(), IMAGE_SWAP_LENGTH), 0);
    for (std::size_t i = 0; i + 1 < IMAGE_SWAP_LENGTH; i += 2)
        std::swap(v[i], v[i + 1]);
    return v;
}

TEST(FirmwareImage, ModuleCode) {
    EXPECT_EQ(ModuleCode("QEV-C3210"), "QEV-C3210");
    // The code is cut to 12 characters: the 9 of QEV-C3210, the dash and two more.
    EXPECT_EQ(ModuleCode("QEV-C3210-ABCDEF"), "QEV-C3210-AB");
    // The length of 7 is given so that the view really contains the NUL and the letters after it;
    // the code must end at the NUL.
    EXPECT_EQ(ModuleCode(std::string_view("QEV\0XYZ", 7)), "QEV");
    // Three capitals QEV are already enough. An empty name, a shorter one and one in small letters
    // are refused.
    EXPECT_TRUE(IsValidModuleCode("QEV"));
    EXPECT_FALSE(IsValidModuleCode(""));
    EXPECT_FALSE(IsValidModuleCode("QE"));
    EXPECT_FALSE(IsValidModuleCode("qev-c3210"));
}

TEST(FirmwareImage, MatchAsStoredServesTheImageAsItIs) {
    std::vector<uint8_t> image = Image(70000);
    // 35000 lies beyond the first 10240 bytes, so the swap would leave the code readable there
    // too. The image must still be reported as matching in its stored form.
    Put(image, 35000, NAME);
    const std::vector<uint8_t> before = image;
    ServedImage served;
    ASSERT_EQ(PrepareServedImage(image.data(), image.size(), NAME, served), EImageCheck::Ok);
    EXPECT_EQ(served.match, EMatch::AsStored);
    EXPECT_EQ(served.bytes, before);
    EXPECT_EQ(image, before);
    // 136 full blocks make 69632 bytes, and the remaining 368 go into block 137.
    EXPECT_EQ(served.Blocks(), 70000 / 512 + 1);
}

TEST(FirmwareImage, MatchSwappedServesTheSwappedForm) {
    // The code stands plainly only once the first 10240 bytes are swapped pairwise.
    std::vector<uint8_t> plain = Image(20000);
    // An even offset inside the swapped range, so each pair of the code is turned round: QEV-C3210
    // and its NUL are stored as EQ-V3C12, then the NUL, then 0.
    Put(plain, 1000, NAME);
    std::vector<uint8_t> stored = SwappedPairs(plain);
    stored.resize(plain.size());
    const std::vector<uint8_t> before = stored;
    ServedImage served;
    ASSERT_EQ(PrepareServedImage(stored.data(), stored.size(), NAME, served), EImageCheck::Ok);
    EXPECT_EQ(served.match, EMatch::Swapped);
    EXPECT_EQ(served.bytes, plain);
    EXPECT_EQ(stored, before);
}

TEST(FirmwareImage, OddShortImageIsServedAsTheBufferSwapGivesIt) {
    // 1001 bytes: the last byte pairs with the buffer's zero, so the served image ends in that
    // zero and the image's last byte is not served.
    std::vector<uint8_t> plain = Image(1002);
    Put(plain, 10, NAME);
    std::vector<uint8_t> stored = SwappedPairs(plain);
    // In the stored form the last pair is turned round, so the cut keeps plain byte 1001 at
    // position 1000 and drops plain byte 1000. Swapping this back moves the kept byte to position
    // 1001, outside the image, and brings the buffer's zero to position 1000.
    stored.resize(1001);
    ServedImage served;
    ASSERT_EQ(PrepareServedImage(stored.data(), stored.size(), NAME, served), EImageCheck::Ok);
    EXPECT_EQ(served.match, EMatch::Swapped);
    ASSERT_EQ(served.bytes.size(), 1001u);
    // Just the 500 complete pairs can equal the plain image, so byte 1000 is compared on its own
    // below.
    EXPECT_EQ(std::vector<uint8_t>(served.bytes.begin(), served.bytes.begin() + 1000),
              std::vector<uint8_t>(plain.begin(), plain.begin() + 1000));
    EXPECT_EQ(served.bytes[1000], 0);
}

// Starts from one image that passes and changes a single thing per case, so each refusal can be
// traced to that change. The two cases with the code at the very end differ in whether the buffer
// still has a zero byte behind the image.
TEST(FirmwareImage, Refusals) {
    std::vector<uint8_t> good = Image(5000);
    Put(good, 100, NAME);
    std::vector<uint8_t> none = Image(5000);
    std::vector<uint8_t> noNul = Image(5000);
    std::memcpy(&noNul[100], NAME.data(), NAME.size()); // code without its NUL: no match
    std::vector<uint8_t> big = Image(IMAGE_MAX_LENGTH + 1);
    Put(big, 100, NAME);
    std::vector<uint8_t> atEnd = Image(5000);
    std::memcpy(&atEnd[5000 - NAME.size()], NAME.data(), NAME.size()); // NUL of the buffer
    std::vector<uint8_t> full = Image(IMAGE_MAX_LENGTH);
    std::memcpy(&full[IMAGE_MAX_LENGTH - NAME.size()], NAME.data(), NAME.size()); // no byte after
    struct Case {
        const char* what;
        const std::vector<uint8_t>* image;
        std::string name;
        EImageCheck want;
    } cases[] = {
        {"good", &good, NAME, EImageCheck::Ok},
        {"empty module name", &good, "", EImageCheck::InvalidCode},
        {"not QEV", &good, "XEV-C3210", EImageCheck::InvalidCode},
        {"code absent", &none, NAME, EImageCheck::NoMatch},
        {"code without NUL", &noNul, NAME, EImageCheck::NoMatch},
        {"over 200000 bytes", &big, NAME, EImageCheck::TooLarge},
        {"code at the end", &atEnd, NAME, EImageCheck::Ok},
        {"code at the end of a full buffer", &full, NAME, EImageCheck::NoMatch},
    };
    for (const Case& c : cases) {
        ServedImage served;
        EXPECT_EQ(PrepareServedImage(c.image->data(), c.image->size(), c.name, served), c.want)
            << c.what;
    }
    EXPECT_EQ(ImageCheckMessage(EImageCheck::InvalidCode), "Invalid Firmware Code !!!");
    EXPECT_EQ(ImageCheckMessage(EImageCheck::NoMatch), "Invalid firmware Version !!!");
    EXPECT_EQ(ImageCheckMessage(EImageCheck::Unreadable),
              "Can not open the production firmware file !!");
    // Only some text is required here; its wording is left open.
    EXPECT_FALSE(ImageCheckMessage(EImageCheck::TooLarge).empty());
}

// Gives each test a directory of its own, which is removed afterwards together with the files
// written into it.
class FirmwareFile : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X characters in place, so this must be a writable array and not a
        // pointer to a literal.
        char tmpl[] = "/tmp/qvl-firmware-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        m_dir = tmpl;
    }
    void TearDown() override { std::system(("rm -rf '" + m_dir + "'").c_str()); }
    std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) {
        const std::string path = m_dir + "/" + name;
        // The stream is a temporary that is destroyed at the end of the statement, so the file is
        // flushed and closed before its path is returned.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return path;
    }
    std::string m_dir;
};

TEST_F(FirmwareFile, ReadsAndRefuses) {
    std::vector<uint8_t> image = Image(IMAGE_MAX_LENGTH);
    Put(image, 5, NAME);
    const std::string exact = Write("exact.bin", image);
    // One byte above the limit, with the contents otherwise the same, so size alone decides
    // between Ok and TooLarge.
    image.push_back(1);
    const std::string over = Write("over.bin", image);

    std::vector<uint8_t> bytes;
    EXPECT_EQ(ReadImageFile(exact, bytes), EImageCheck::Ok);
    EXPECT_EQ(bytes.size(), IMAGE_MAX_LENGTH);
    EXPECT_EQ(ReadImageFile(over, bytes), EImageCheck::TooLarge);
    EXPECT_EQ(ReadImageFile(m_dir + "/none.bin", bytes), EImageCheck::Missing);
    EXPECT_EQ(ReadImageFile(m_dir, bytes), EImageCheck::Unreadable); // exists, cannot be read
    ServedImage served;
    EXPECT_EQ(LoadServedImage(exact, NAME, served), EImageCheck::Ok);
    EXPECT_EQ(LoadServedImage(exact, "", served), EImageCheck::InvalidCode);
    // The code is checked before the file is looked at.
    EXPECT_EQ(LoadServedImage(m_dir + "/none.bin", "X", served), EImageCheck::InvalidCode);
    EXPECT_EQ(LoadServedImage(over, NAME, served), EImageCheck::TooLarge);
}

// Root reads a file without read permission: as root the read runs in a forked child that
// becomes nobody first, so the check runs for every user, CI's root included.
TEST_F(FirmwareFile, UnreadableFile) {
    const std::string path = Write("locked.bin", Image(100));
    const std::string readable = Write("open.bin", Image(100));
    ASSERT_EQ(chmod(path.c_str(), 0), 0);
    ASSERT_EQ(chmod(readable.c_str(), 0644), 0);
    ASSERT_EQ(chmod(m_dir.c_str(), 0755), 0); // the folder is open: only the file refuses
    std::fflush(nullptr);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
            _exit(3);
        std::vector<uint8_t> bytes, other;
        const EImageCheck c = ReadImageFile(path, bytes);
        // The same user reads the file beside it: the refusal is the file's own mode.
        const bool otherRead = ReadImageFile(readable, other) == EImageCheck::Ok;
        _exit(c == EImageCheck::Unreadable && bytes.empty() && otherRead ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_NE(WEXITSTATUS(status), 3) << "could not become nobody";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the unreadable file was not refused";
}

} // namespace
