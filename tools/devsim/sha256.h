#pragma once
// SHA-256 (FIPS 180-4) for the digests of received firmware images.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace qvl::devsim {

class CSha256 {
public:
    CSha256();
    void Update(const uint8_t* data, std::size_t length);
    std::array<uint8_t, 32> Final();

    static std::string HexDigest(const uint8_t* data, std::size_t length);

private:
    void Block(const uint8_t* block);

    std::array<uint32_t, 8> m_nState;
    std::array<uint8_t, 64> m_byBuffer{};
    std::size_t m_nBuffered = 0;
    uint64_t m_nTotalBytes = 0;
};

} // namespace qvl::devsim
