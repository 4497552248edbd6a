// The simulator's boot loader reads BOOTP replies and TFTP packets off the lab's network.
#include "boot.h"

#include <cstdint>
#include <cstring>

using namespace qvl::devsim;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The transaction and hardware address the loader would wait for come from the input
    // itself, so that the parser gets past its first checks.
    uint32_t xid = 0x12345678;
    MacAddress mac{0x00, 0x1A, 0x2B, 0x00, 0x00, 0x01};
    if (size >= 34) {
        xid = uint32_t(data[4]) << 24 | uint32_t(data[5]) << 16 | uint32_t(data[6]) << 8 | data[7];
        std::memcpy(mac.data(), data + 28, mac.size());
    }
    BootpReply reply;
    ParseBootpReply(data, size, xid, mac, reply);
    TftpPacket packet;
    ParseTftpPacket(data, size, packet);
    ImageHoldsModuleCode(data, size, "M4100");
    return 0;
}
