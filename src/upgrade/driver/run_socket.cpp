#include "upgrade/driver/run_socket.h"

#include "platform/async_socket.h"
#include "platform/host_address.h"
#include "upgrade/driver/firmware_driver.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>

namespace qvl::firmware {

namespace {

BindResult Failure(int error, unsigned port) {
    BindResult r;
    r.error = error == EACCES || error == EPERM ? EBindError::PermissionDenied
              : error == EADDRINUSE             ? EBindError::InUse
                                                : EBindError::Other;
    r.detail = CFirmwareDriver::BindFailureReason(error, uint16_t(port));
    return r;
}

} // namespace

RunInterface RunInterfaceOf(const QString& host) {
    RunInterface itf;
    itf.host = host;
    const QByteArray text = host.toLatin1();
    uint32_t ip = 0;
    if (text.isEmpty() || inet_pton(AF_INET, text.constData(), &ip) != 1)
        return itf;
    itf.hostIp = ip;
    const QString name = AdapterHolding(host);
    itf.index = AdapterIndex(name);
    if (itf.index != 0)
        itf.name = name.toStdString();
    return itf;
}

BindResult OpenRunSocket(CAsyncSocket& s, ESocket kind, const FirmwarePorts& ports,
                         const RunInterface& itf) {
    s.Close();
    const QByteArray host = itf.host.toLatin1();
    unsigned port = 0;
    const char* local = nullptr;
    switch (kind) {
    case ESocket::Bootp:
        port = ports.bootpServer; // on all addresses: requests come to 255.255.255.255
        break;
    case ESocket::Tftp:
        port = ports.tftp;
        local = itf.index ? host.constData() : nullptr;
        break;
    case ESocket::Transfer:
        local = itf.index ? host.constData() : nullptr;
        break;
    }
    if (!s.Create(port, SOCK_DGRAM_TYPE, FD_READ, local))
        return Failure(s.GetLastError(), port);
    // The transfer leaves by the host's interface even where another interface holds
    // a route to the same network.
    if (kind != ESocket::Bootp && !CAsyncSocket::IsLoopbackOnly())
        s.SetSendInterface(itf.index);
    if (kind == ESocket::Bootp) {
        const int on = 1;
        s.SetSockOpt(SO_BROADCAST, &on, sizeof on);
        // Hear only the host's link; needs CAP_NET_RAW, so without it every link is heard.
        if (!itf.name.empty())
            s.SetSockOpt(SO_BINDTODEVICE, itf.name.c_str(), socklen_t(itf.name.size()));
    }
    return {};
}

bool SendRunDatagram(CAsyncSocket& s, const RunInterface& itf, const uint8_t* data,
                     std::size_t length, uint32_t ip, uint16_t port) {
    if (!s.IsOpen())
        return false;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = ip;
    to.sin_port = htons(port);
    if (ip == IP_BROADCAST && itf.index && !CAsyncSocket::IsLoopbackOnly()) {
        // Out of the host's interface, from the host's address, whatever the routes say.
        const unsigned nRouted = s.GetSendInterface();
        s.SetSendInterface(itf.index, itf.hostIp);
        const int n =
            s.SendTo(data, int(length), reinterpret_cast<const sockaddr*>(&to), sizeof to);
        s.SetSendInterface(nRouted);
        if (n != SOCKET_ERROR)
            return true;
    }
    return s.SendTo(data, int(length), reinterpret_cast<const sockaddr*>(&to), sizeof to) !=
           SOCKET_ERROR;
}

} // namespace qvl::firmware
