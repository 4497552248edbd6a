#include "platform/host_address.h"

#include "platform/async_socket.h"

#include <algorithm>
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <unistd.h>

namespace {

HostAddressHooks s_hooks;

bool IsLoopbackText(const QString& address) {
    uint32_t networkOrder = 0;
    return InetAton(address, networkOrder) && (ntohl(networkOrder) >> 24) == 127;
}

QString DottedOf(const sockaddr* address) {
    if (address == nullptr || address->sa_family != AF_INET)
        return QString();
    return InetNtoa(reinterpret_cast<const sockaddr_in*>(address)->sin_addr.s_addr);
}

bool ReadSystemAdapters(std::vector<AdapterInfo>& adapters) {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return false;
    for (const ifaddrs* p = list; p != nullptr; p = p->ifa_next) {
        if (p->ifa_addr == nullptr || p->ifa_addr->sa_family != AF_INET || !(p->ifa_flags & IFF_UP))
            continue;
        QString name = QString::fromLocal8Bit(p->ifa_name);
        // Only the first IPv4 address of an interface, as the adapter list of old gave it.
        if (std::any_of(adapters.begin(), adapters.end(),
                        [&](const AdapterInfo& a) { return a.name == name; }))
            continue;
        adapters.push_back({name, DottedOf(p->ifa_addr), DottedOf(p->ifa_netmask)});
    }
    freeifaddrs(list);
    return true;
}

// The first IPv4 address this host's name resolves to, or empty.
QString ResolveHostName() {
    char name[256] = {};
    if (gethostname(name, 255) != 0)
        return QString();
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* result = nullptr;
    if (getaddrinfo(name, nullptr, &hints, &result) != 0 || result == nullptr)
        return QString();
    QString first = DottedOf(result->ai_addr);
    freeaddrinfo(result);
    return first;
}

} // namespace

bool GetAdaptersInfo(std::vector<AdapterInfo>& adapters) {
    adapters.clear();
    if (s_hooks.adapters)
        return s_hooks.adapters(adapters);
    if (CAsyncSocket::IsLoopbackOnly()) {
        adapters.push_back(
            {QStringLiteral("lo"), QStringLiteral("127.0.0.1"), QStringLiteral("255.0.0.0")});
        return true;
    }
    return ReadSystemAdapters(adapters);
}

QString ChooseHostIPv4(const QString& resolved, const std::vector<AdapterInfo>& adapters) {
    // The name often resolves to 127.0.1.1, or to an address this network namespace does not
    // have; replies could never reach such an address.
    if (!resolved.isEmpty() && !IsLoopbackText(resolved) &&
        std::any_of(adapters.begin(), adapters.end(),
                    [&](const AdapterInfo& a) { return a.ipAddress == resolved; }))
        return resolved;
    for (const AdapterInfo& a : adapters) {
        uint32_t networkOrder = 0;
        if (InetAton(a.ipAddress, networkOrder) && !IsLoopbackText(a.ipAddress))
            return a.ipAddress;
    }
    return QString();
}

QString GetHostIPv4() {
    if (s_hooks.hostIPv4)
        return s_hooks.hostIPv4();
    if (CAsyncSocket::IsLoopbackOnly())
        return QStringLiteral("127.0.0.1");
    std::vector<AdapterInfo> adapters;
    if (!GetAdaptersInfo(adapters))
        adapters.clear();
    return ChooseHostIPv4(ResolveHostName(), adapters);
}

QString DefaultBroadcastAddress() {
    return CAsyncSocket::IsLoopbackOnly() ? QStringLiteral("127.255.255.255")
                                          : QStringLiteral("255.255.255.255");
}

void SetHostAddressHooks(HostAddressHooks hooks) {
    s_hooks = std::move(hooks);
}
