#pragma once
// The three sockets of the device protocol as the window opens them, for both front ends: the
// interface each query leaves by, the adapters the group is joined on, one query out of each
// adapter searched. The sockets themselves are the window's (net/), so their header test,
// own-datagram filter, time-to-live and loopback handling are the same everywhere.

#include "net/broadcast_socket.h"
#include "net/multicast_socket.h"
#include "net/unicast_socket.h"
#include "platform/host_address.h"

#include <QString>

#include <cstdint>
#include <vector>

namespace qvl::ops {

// The interface index a datagram for the adapter's network is sent from. 0 (as routed) when
// everything stays on loopback, where an adapter of a test's fake table must not be looked up
// on the machine.
unsigned SendInterfaceIndex(const QString& adapterName);

// The interfaces a search query goes out of: one per adapter searched, or {0} (as routed)
// when no adapter is known.
std::vector<unsigned> SearchInterfaces(const std::vector<AdapterInfo>& adapters);

// The local addresses (network order) the group is joined on: each adapter's when the query
// leaves by them, else none (the system's choice).
std::vector<uint32_t> GroupInterfaces(const std::vector<AdapterInfo>& adapters,
                                      const std::vector<unsigned>& interfaces);

// The multicast socket opened and joined as the window's search joins it: on the adapters'
// addresses, with the time-to-live and loopback asked. False when the group could not be
// joined (the socket is then open or not as the join left it).
bool JoinSearchGroup(CMulticastSocket& socket, int ttl, int loopback, const QString& group,
                     const std::vector<AdapterInfo>& adapters);

// One datagram out of each interface (CBroadcastSocket or CMulticastSocket). False when one
// of the sends failed.
template <typename TSocket>
bool SendOutOfEach(TSocket& socket, const uint8_t* bytes, int length, const QString& address,
                   unsigned port, const std::vector<unsigned>& interfaces) {
    bool bAll = true;
    for (unsigned index : interfaces) {
        socket.SetSendInterface(index);
        bAll = socket.SendDatagram(bytes, length, address, port) && bAll;
    }
    return bAll;
}

} // namespace qvl::ops
