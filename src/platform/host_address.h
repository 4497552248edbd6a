#pragma once
// This host's IPv4 address and the netmask of the interface that carries it.

#include <QString>

#include <functional>
#include <vector>

struct AdapterInfo {
    QString name;      // interface name
    QString ipAddress; // its first IPv4 address, dotted
    QString ipMask;    // that address's netmask, dotted
};

// The interfaces that are up and have an IPv4 address, loopback included, in the system's
// order. Returns false when the list cannot be read.
bool GetAdaptersInfo(std::vector<AdapterInfo>& adapters);

// The host's address: the first address its name resolves to when that address is
// configured on an interface that is up and is not loopback; otherwise the first
// non-loopback IPv4 address of an interface that is up. Empty when there is none.
QString GetHostIPv4();

// The choice behind GetHostIPv4, given the first address the host name resolves to (may be
// empty) and the adapters; an adapter whose address is in 127.0.0.0/8 counts as loopback.
QString ChooseHostIPv4(const QString& resolved, const std::vector<AdapterInfo>& adapters);

// In loopback-only mode (CAsyncSocket::IsLoopbackOnly) the host is 127.0.0.1 on lo alone.

// The address a broadcast search goes to unless the user types another: the limited
// broadcast 255.255.255.255, or in loopback-only mode the loopback broadcast
// 127.255.255.255, which the safety net lets through and a simulator on loopback hears.
QString DefaultBroadcastAddress();

// Tests replace the system with a fixed picture.
struct HostAddressHooks {
    std::function<QString()> hostIPv4;
    std::function<bool(std::vector<AdapterInfo>&)> adapters;
};
void SetHostAddressHooks(HostAddressHooks hooks); // default-constructed: the real system
