/*
 * Decodes received TFTP datagrams into a TftpPacket and lays out the DATA and ERROR packets to
 * send. ParseTftpPacket picks the layout by opcode and uses TakeString to walk the strings of a
 * request. The builders write the same high-byte-first fields that Get16 reads.
 */
#include "tftp_packet.h"

#include <algorithm>
#include <cstring>

namespace qvl::firmware {

namespace {

uint16_t Get16(const uint8_t* at) {
    return static_cast<uint16_t>((at[0] << 8) | at[1]);
}

// The NUL-terminated string at data[from..length); false when no NUL ends it.
bool TakeString(const uint8_t* data, std::size_t length, std::size_t& from, std::string& out) {
    const uint8_t* end = std::find(data + from, data + length, 0);
    if (end == data + length)
        return false;
    out.assign(data + from, end);
    // Steps past the NUL to the start of the next string. This may equal length; the next call
    // then finds no NUL and returns false.
    from = static_cast<std::size_t>(end - data) + 1;
    return true;
}

} // namespace

bool ParseTftpPacket(const uint8_t* data, std::size_t length, TftpPacket& out) {
    if (length < 4)
        return false;
    TftpPacket p;
    p.opcode = Get16(data);
    switch (p.opcode) {
    case TFTP_RRQ: {
        std::size_t at = 2;
        if (!TakeString(data, length, at, p.text) || !TakeString(data, length, at, p.mode))
            return false;
        break;
    }
    case TFTP_ACK:
        p.block = Get16(data + 2);
        break;
    case TFTP_ERROR: {
        p.errorCode = Get16(data + 2);
        const uint8_t* end = std::find(data + 4, data + length, 0);
        p.text.assign(data + 4, end);
        break;
    }
    default:
        return false;
    }
    // out is assigned only here, so a rejected datagram leaves it as it was.
    out = std::move(p);
    return true;
}

std::size_t BuildTftpData(uint8_t* out, uint16_t block, const uint8_t* data, std::size_t length) {
    length = std::min(length, TFTP_BLOCK_SIZE);
    out[0] = 0;
    out[1] = TFTP_DATA;
    out[2] = static_cast<uint8_t>(block >> 8);
    out[3] = static_cast<uint8_t>(block);
    // With length 0 the packet is the bare 4-byte header, which ends a transfer whose size is a
    // multiple of 512.
    if (length)
        std::memcpy(out + TFTP_DATA_HEADER, data, length);
    return TFTP_DATA_HEADER + length;
}

std::vector<uint8_t> BuildTftpError(uint16_t code, std::string_view message) {
    // Sized once and filled in place: the terminating 0 comes with the size.
    std::vector<uint8_t> p(4 + message.size() + 1, 0);
    p[1] = TFTP_ERROR;
    p[2] = static_cast<uint8_t>(code >> 8);
    p[3] = static_cast<uint8_t>(code);
    std::copy(message.begin(), message.end(), p.begin() + 4);
    return p;
}

} // namespace qvl::firmware
