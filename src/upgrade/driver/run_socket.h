#pragma once
// The sockets of a firmware run, as the single and the fleet driver open and send on them:
// 67 on all addresses (limited to the host's interface where the process may), 69 and a
// transfer port on the host address, and broadcasts out of the host's interface.

#include "upgrade/engine/firmware_run.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <string>

class CAsyncSocket;

namespace qvl::firmware {

// Ports other than 67 and 69 only for tests that cannot bind below 1024 (the client's 68 is
// RunSettings::bootpClientPort).
struct FirmwarePorts {
    uint16_t bootpServer = 67;
    uint16_t tftp = 69;
};

// The interface holding the host address the run serves from.
struct RunInterface {
    QString host;        // dotted; empty: any interface
    uint32_t hostIp = 0; // network order; 0 without a host
    std::string name;    // empty when the host is on no interface
    unsigned index = 0;  // 0 likewise
};
RunInterface RunInterfaceOf(const QString& host);

BindResult OpenRunSocket(CAsyncSocket& socket, ESocket kind, const FirmwarePorts& ports,
                         const RunInterface& itf);
// True when the datagram went out.
bool SendRunDatagram(CAsyncSocket& socket, const RunInterface& itf, const uint8_t* data,
                     std::size_t length, uint32_t ip, uint16_t port);

} // namespace qvl::firmware
