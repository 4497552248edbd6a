/*
 * Writes outgoing requests into a buffer the caller owns, returning the length to send, and
 * classifies incoming datagrams by tag and type.
 */
#include "protocol/message.h"

#include <cstring>

namespace qvl::protocol {

std::size_t BuildQuery(uint8_t* out) {
    std::memcpy(out, PROTOCOL_TAG, TAG_LENGTH);
    out[OFFSET_TYPE] = MSG_QUERY;
    return QUERY_LENGTH;
}

std::size_t BuildIdentificationRequest(uint8_t* out, uint8_t type, std::string_view name,
                                       const uint8_t* mac) {
    // Bytes the device does not read are zero, so two requests for one device are identical.
    std::memset(out, 0, REQUEST_LENGTH);
    // These writes must follow the memset, which would otherwise erase them.
    std::memcpy(out, PROTOCOL_TAG, TAG_LENGTH);
    out[OFFSET_TYPE] = type;
    if (type == MSG_RESET_REQUEST)
        out[OFFSET_FLAGS] = 1;
    // A longer name is cut to ID_NAME_MAX bytes without a terminator; a shorter one is followed by
    // the zeros already written.
    const std::size_t nName = name.size() < ID_NAME_MAX ? name.size() : ID_NAME_MAX;
    std::memcpy(out + ID_NAME_OFFSET, name.data(), nName);
    std::memcpy(out + ID_MAC_OFFSET, mac, MAC_LENGTH);
    return REQUEST_LENGTH;
}

// Reads TAG_LENGTH bytes unconditionally, so the caller must know the datagram is at least that
// long.
bool HasProtocolTag(const uint8_t* datagram) {
    return std::memcmp(datagram, PROTOCOL_TAG, TAG_LENGTH) == 0;
}

bool IsConfigurationReply(uint8_t type) {
    return type == MSG_DEVICE_INFO || type == MSG_SETUP_ACK || type == MSG_RESET_ACK ||
           type == MSG_REBOOT_ACK;
}

} // namespace qvl::protocol
