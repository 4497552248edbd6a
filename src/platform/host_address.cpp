#include "platform/host_address.h"

#include "platform/async_socket.h"
#include "protocol/ipv4_text.h"

#include <QFile>

#include <algorithm>
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>

namespace {

HostAddressHooks s_hooks;

QString DottedOf(const sockaddr* address) {
    if (address == nullptr || address->sa_family != AF_INET)
        return QString();
    return InetNtoa(reinterpret_cast<const sockaddr_in*>(address)->sin_addr.s_addr);
}

// The interfaces that hold an IPv4 default route, from the kernel's routing table.
std::vector<QString> DefaultRouteInterfaces() {
    std::vector<QString> names;
    QFile file(QStringLiteral("/proc/net/route"));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return names;
    file.readLine(); // the heading
    while (!file.atEnd()) {
        // Iface Destination Gateway Flags RefCnt Use Metric Mask ...
        const QList<QByteArray> fields = file.readLine().simplified().split(' ');
        constexpr unsigned RTF_UP_FLAG = 0x1;
        bool ok = false;
        if (fields.size() >= 8 && fields[1] == "00000000" && fields[7] == "00000000" &&
            (fields[3].toUInt(&ok, 16) & RTF_UP_FLAG) && ok)
            names.push_back(QString::fromLocal8Bit(fields[0]));
    }
    return names;
}

bool ReadSystemAdapters(std::vector<AdapterInfo>& adapters) {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return false;
    const std::vector<QString> routed = DefaultRouteInterfaces();
    for (const ifaddrs* p = list; p != nullptr; p = p->ifa_next) {
        if (p->ifa_addr == nullptr || p->ifa_addr->sa_family != AF_INET || !(p->ifa_flags & IFF_UP))
            continue;
        QString name = QString::fromLocal8Bit(p->ifa_name);
        // Only the first IPv4 address of an interface, as the adapter list of old gave it.
        if (std::any_of(adapters.begin(), adapters.end(),
                        [&](const AdapterInfo& a) { return a.name == name; }))
            continue;
        AdapterInfo a{name, DottedOf(p->ifa_addr), DottedOf(p->ifa_netmask)};
        a.up = true;
        a.running = (p->ifa_flags & IFF_RUNNING) != 0;
        a.loopback = (p->ifa_flags & IFF_LOOPBACK) != 0;
        a.defaultRoute = std::find(routed.begin(), routed.end(), name) != routed.end();
        adapters.push_back(std::move(a));
    }
    freeifaddrs(list);
    return true;
}

bool CanCarryReplies(const AdapterInfo& a) {
    const auto address = qvl::protocol::ParseDottedQuadValue(a.ipAddress.toStdString());
    return a.up && a.running && !a.loopback && address && (*address >> 24) != 127 &&
           *address != 0 && qvl::protocol::ParseDottedQuadValue(a.ipMask.toStdString());
}

} // namespace

bool GetAdaptersInfo(std::vector<AdapterInfo>& adapters) {
    adapters.clear();
    if (s_hooks.adapters)
        return s_hooks.adapters(adapters);
    if (CAsyncSocket::IsLoopbackOnly()) {
        AdapterInfo lo{QStringLiteral("lo"), QStringLiteral("127.0.0.1"),
                       QStringLiteral("255.0.0.0")};
        lo.loopback = true;
        adapters.push_back(lo);
        return true;
    }
    return ReadSystemAdapters(adapters);
}

HostAddress ChooseHostAddress(const std::vector<AdapterInfo>& adapters) {
    const AdapterInfo* pChosen = nullptr;
    for (const AdapterInfo& a : adapters) {
        if (!CanCarryReplies(a))
            continue;
        if (a.defaultRoute) {
            pChosen = &a;
            break;
        }
        if (pChosen == nullptr)
            pChosen = &a;
    }
    if (pChosen == nullptr)
        return {};
    return {pChosen->ipAddress, pChosen->ipMask};
}

HostAddress GetHostAddress(bool* adaptersRead) {
    if (adaptersRead)
        *adaptersRead = true;
    if (s_hooks.hostAddress)
        return s_hooks.hostAddress();
    std::vector<AdapterInfo> adapters;
    const bool bRead = GetAdaptersInfo(adapters);
    if (adaptersRead)
        *adaptersRead = bRead;
    // Loopback-only mode: the demo's devices and the program share lo.
    if (CAsyncSocket::IsLoopbackOnly() && !s_hooks.adapters)
        return {QStringLiteral("127.0.0.1"), QStringLiteral("255.0.0.0")};
    return ChooseHostAddress(adapters);
}

QString DefaultBroadcastAddress() {
    return CAsyncSocket::IsLoopbackOnly() ? QStringLiteral("127.255.255.255")
                                          : QStringLiteral("255.255.255.255");
}

void SetHostAddressHooks(HostAddressHooks hooks) {
    s_hooks = std::move(hooks);
}
