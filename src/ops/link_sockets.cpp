#include "ops/link_sockets.h"

#include "protocol/message.h"

namespace qvl::ops {

unsigned SendInterfaceIndex(const QString& adapterName) {
    return CAsyncSocket::IsLoopbackOnly() ? 0 : AdapterIndex(adapterName);
}

std::vector<unsigned> SearchInterfaces(const std::vector<AdapterInfo>& adapters) {
    std::vector<unsigned> interfaces;
    for (const AdapterInfo& a : adapters)
        if (const unsigned index = SendInterfaceIndex(a.name))
            interfaces.push_back(index);
    if (interfaces.empty())
        interfaces.push_back(0);
    return interfaces;
}

std::vector<uint32_t> GroupInterfaces(const std::vector<AdapterInfo>& adapters,
                                      const std::vector<unsigned>& interfaces) {
    std::vector<uint32_t> addresses;
    if (!interfaces.empty() && interfaces[0] != 0)
        for (const AdapterInfo& a : adapters)
            addresses.push_back(InetAddr(a.ipAddress));
    return addresses;
}

bool JoinSearchGroup(CMulticastSocket& socket, int ttl, int loopback, const QString& group,
                     const std::vector<AdapterInfo>& adapters) {
    socket.SetGroupInterfaces(GroupInterfaces(adapters, SearchInterfaces(adapters)));
    return socket.JoinMulticastGroup(ttl, loopback, group, protocol::PORT_HOST_MULTICAST);
}

} // namespace qvl::ops
