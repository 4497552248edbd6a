/*
 * Recognises a boot loader's request by its fixed header bytes and rewrites that request in place
 * as the reply. Fields BuildBootpReply does not write, such as the transaction id and the hardware
 * address, go back as received, and the client matches the reply to its request by them.
 * Classification has to come first, since the builder checks nothing itself.
 */
#include "bootp_packet.h"

#include <algorithm>
#include <cstring>

namespace qvl::firmware {

namespace {

void PutIp(uint8_t* at, uint32_t networkOrder) {
    std::memcpy(at, &networkOrder, 4); // already in wire order
}

} // namespace

EBootpRequest ClassifyBootpRequest(const uint8_t* data, std::size_t length, MacAddress& mac) {
    // The length is tested first, so the header bytes read after it exist.
    if (length < BOOTP_FIXED_LENGTH || data[0] != 1 || data[2] != 6)
        return EBootpRequest::NotBootp;
    if (data[1] != 1)
        return EBootpRequest::NotEthernet;
    std::copy_n(data + BOOTP_CHADDR_OFFSET, mac.size(), mac.begin());
    return EBootpRequest::Request;
}

std::size_t BuildBootpReply(uint8_t* packet, uint32_t clientIp, uint32_t serverIp,
                            std::string_view bootFile, uint16_t bootFileBlocks) {
    packet[0] = 2; // BOOTREPLY
    PutIp(packet + 16, clientIp);
    PutIp(packet + 20, serverIp);
    const std::size_t n = std::min(bootFile.size(), BOOTP_FILE_LENGTH);
    std::memcpy(packet + BOOTP_FILE_OFFSET, bootFile.data(), n);

    // Options start after the four-byte magic cookie at 236, which stays as received; they fill
    // bytes 240..265.
    uint8_t* o = packet + 240;
    const uint8_t offer[] = {53, 1, 2};
    o = std::copy(std::begin(offer), std::end(offer), o);
    *o++ = 54;
    *o++ = 4;
    PutIp(o, serverIp);
    o += 4;
    const uint8_t maskAndRouter[] = {1, 4, 255, 255, 255, 0, 3, 4, 0, 0, 0, 0};
    o = std::copy(std::begin(maskAndRouter), std::end(maskAndRouter), o);
    *o++ = 13;
    *o++ = 2;
    *o++ = static_cast<uint8_t>(bootFileBlocks >> 8);
    *o++ = static_cast<uint8_t>(bootFileBlocks);
    *o = 255;
    return BOOTP_REPLY_LENGTH;
}

} // namespace qvl::firmware
