// The firmware run reads BOOTP requests and TFTP packets from anyone on the link. The input is
// cut into datagrams (a length byte, a socket byte, then the bytes), fed to a run that has
// answered a BOOTP request and started a transfer, and to the packet parsers on their own.
#include "upgrade/engine/bootp_packet.h"
#include "upgrade/engine/firmware_run.h"
#include "upgrade/engine/tftp_packet.h"

#include <cstdint>
#include <cstring>
#include <vector>

using namespace qvl::firmware;

namespace {

class CNullTransport : public ITransport {
public:
    BindResult Open(ESocket) override { return {}; }
    void Close(ESocket) override {}
    void Send(ESocket, const uint8_t* data, std::size_t length, uint32_t, uint16_t) override {
        if (length > PACKET_SIZE || (length && !data))
            __builtin_trap();
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    MacAddress mac{};
    ClassifyBootpRequest(data, size, mac);
    TftpPacket packet;
    ParseTftpPacket(data, size, packet);

    CNullTransport transport;
    CFirmwareRun run(transport);
    RunJob job;
    job.image.bytes.assign(1500, 0xA5);
    job.bootFile = "image.bin";
    int64_t now = 0;
    run.Start(now, job);
    std::vector<uint8_t> request(300, 0);
    request[0] = 1;
    request[1] = 1;
    request[2] = 6;
    run.OnDatagram(now, ESocket::Bootp, 0x0100000A, 68, request.data(), request.size());
    const uint8_t rrq[] = {0, 1, 'f', 0, 'o', 'c', 't', 'e', 't', 0};
    run.OnDatagram(now, ESocket::Tftp, 0x0100000A, 2000, rrq, sizeof rrq);

    std::size_t at = 0;
    while (at + 2 <= size && run.Running()) {
        const std::size_t length = std::min<std::size_t>(data[at], size - at - 2);
        const uint8_t kind = data[at + 1];
        const ESocket socket = kind % 3 == 0   ? ESocket::Bootp
                               : kind % 3 == 1 ? ESocket::Tftp
                                               : ESocket::Transfer;
        const uint16_t port = kind & 0x80 ? 2000 : 2001; // the client's TID or a stranger's
        std::vector<uint8_t> datagram(data + at + 2, data + at + 2 + length);
        run.OnDatagram(now, socket, 0x0100000A, port, datagram.data(), datagram.size());
        now += kind & 0x40 ? 1500 : 10;
        run.OnTick(now);
        at += 2 + length;
    }
    return 0;
}
