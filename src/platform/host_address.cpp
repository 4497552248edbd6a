#include "platform/host_address.h"

#include "platform/async_socket.h"
#include "protocol/ipv4_text.h"

#include <QFile>

#include <algorithm>
#include <arpa/inet.h>
#include <bit>
#include <ifaddrs.h>
#include <net/if.h>

namespace {

HostAddressHooks s_hooks;

QString DottedOf(const sockaddr* address) {
    // getifaddrs may leave an interface's netmask null; it becomes an empty string here.
    if (address == nullptr || address->sa_family != AF_INET)
        return QString();
    return InetNtoa(reinterpret_cast<const sockaddr_in*>(address)->sin_addr.s_addr);
}

// The interfaces that hold an IPv4 default route, from the kernel's routing table.
std::vector<QString> DefaultRouteInterfaces() {
    std::vector<QString> names;
    QFile file(QStringLiteral("/proc/net/route"));
    // Without the table no adapter is marked as default route, and DefaultAdapter settles for the
    // first usable one.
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
        // The list has an entry per address, of other families too, and an interface without an
        // address has a null ifa_addr.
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
    // The adapters hold their own copies of the names and addresses, so the list can go.
    freeifaddrs(list);
    return true;
}

} // namespace

// The test for 127 also rejects a loopback address set on an ordinary interface. An address or
// mask that does not parse rules the adapter out.
bool CanCarryReplies(const AdapterInfo& a) {
    const auto address = qvl::protocol::ParseDottedQuadValue(a.ipAddress.toStdString());
    return a.up && a.running && !a.loopback && address && (*address >> 24) != 127 &&
           *address != 0 && qvl::protocol::ParseDottedQuadValue(a.ipMask.toStdString());
}

int PrefixLength(const QString& mask) {
    const auto value = qvl::protocol::ParseDottedQuadValue(mask.toStdString());
    if (!value)
        return -1;
    // Contiguous: the zeros after the ones, read as a number, are one less than a power of 2.
    const uint32_t hostBits = ~*value;
    if ((hostBits & (hostBits + 1)) != 0)
        return -1;
    return std::popcount(*value);
}

QString AdapterLabel(const AdapterInfo& a) {
    const int prefix = PrefixLength(a.ipMask);
    return a.name + QLatin1Char(' ') + a.ipAddress +
           (prefix >= 0 ? QLatin1Char('/') + QString::number(prefix) : QString());
}

std::vector<AdapterInfo> UsableAdapters(const std::vector<AdapterInfo>& adapters) {
    std::vector<AdapterInfo> usable;
    for (const AdapterInfo& a : adapters)
        if (CanCarryReplies(a))
            usable.push_back(a);
    return usable;
}

unsigned AdapterIndex(const QString& name) {
    // 0 also comes back for an unknown name. No interface has that index, and AdapterNameOf turns
    // it into an empty string.
    return name.isEmpty() ? 0 : if_nametoindex(name.toLocal8Bit().constData());
}

QString AdapterNameOf(unsigned ifIndex) {
    char name[IF_NAMESIZE] = {};
    if (ifIndex == 0 || if_indextoname(ifIndex, name) == nullptr)
        return QString();
    return QString::fromLocal8Bit(name);
}

QString AdapterHolding(const QString& ip) {
    if (ip.isEmpty())
        return QString();
    if (s_hooks.adapters) {
        std::vector<AdapterInfo> adapters;
        s_hooks.adapters(adapters);
        for (const AdapterInfo& a : adapters)
            if (a.ipAddress == ip)
                return a.name;
        return QString();
    }
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return QString();
    QString name;
    for (const ifaddrs* p = list; p != nullptr && name.isEmpty(); p = p->ifa_next)
        if (DottedOf(p->ifa_addr) == ip)
            name = QString::fromLocal8Bit(p->ifa_name);
    freeifaddrs(list);
    return name;
}

namespace {

// A usable adapter with a default route wins over an earlier one without. The result points into
// adapters, so it holds only while that vector is unchanged; it is null when nothing is usable.
const AdapterInfo* DefaultAdapter(const std::vector<AdapterInfo>& adapters) {
    const AdapterInfo* pChosen = nullptr;
    for (const AdapterInfo& a : adapters) {
        if (!CanCarryReplies(a))
            continue;
        if (a.defaultRoute)
            return &a;
        if (pChosen == nullptr)
            pChosen = &a;
    }
    return pChosen;
}

} // namespace

AdapterChoice ResolveAdapterChoice(const std::vector<AdapterInfo>& adapters, const QString& saved) {
    AdapterChoice choice;
    const std::vector<AdapterInfo> usable = UsableAdapters(adapters);
    if (usable.empty()) {
        // Falling back is reported only if something had been saved; the choice then holds no
        // adapter.
        choice.fellBack = !saved.isEmpty();
        return choice;
    }
    if (saved == ALL_ADAPTERS) {
        choice.kind = AdapterChoice::ALL;
        choice.adapters = usable;
        return choice;
    }
    if (!saved.isEmpty()) {
        const auto it = std::find_if(usable.begin(), usable.end(),
                                     [&](const AdapterInfo& a) { return a.name == saved; });
        if (it != usable.end()) {
            choice.kind = AdapterChoice::ONE;
            choice.adapters = {*it};
            return choice;
        }
        // The saved adapter is gone or cannot carry replies now, so the default one stands in for
        // it.
        choice.fellBack = true;
    }
    choice.kind = AdapterChoice::ONE;
    // Never null here: usable is not empty, and DefaultAdapter applies the same test to the same
    // list.
    choice.adapters = {*DefaultAdapter(adapters)};
    return choice;
}

bool GetAdaptersInfo(std::vector<AdapterInfo>& adapters) {
    // ReadSystemAdapters skips names already in the vector, so old entries would hide fresh ones.
    adapters.clear();
    if (s_hooks.adapters)
        return s_hooks.adapters(adapters);
    if (CAsyncSocket::IsLoopbackOnly()) {
        AdapterInfo lo{QStringLiteral("lo"), QStringLiteral("127.0.0.1"),
                       QStringLiteral("255.0.0.0")};
        // This flag makes CanCarryReplies refuse the entry, which is why GetHostAddress returns
        // the loopback address without choosing from the list.
        lo.loopback = true;
        adapters.push_back(lo);
        return true;
    }
    return ReadSystemAdapters(adapters);
}

HostAddress ChooseHostAddress(const std::vector<AdapterInfo>& adapters) {
    const AdapterInfo* pChosen = DefaultAdapter(adapters);
    if (pChosen == nullptr)
        return {};
    return {pChosen->ipAddress, pChosen->ipMask};
}

HostAddress GetHostAddress(bool* adaptersRead) {
    // Set beforehand because the hostAddress hook returns without reading any list.
    if (adaptersRead)
        *adaptersRead = true;
    if (s_hooks.hostAddress)
        return s_hooks.hostAddress();
    std::vector<AdapterInfo> adapters;
    // A failed system read and a list with no usable adapter both end in an empty address; only
    // this result tells them apart.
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

// Replaces both hooks together; one left empty hands its part back to the normal path.
void SetHostAddressHooks(HostAddressHooks hooks) {
    s_hooks = std::move(hooks);
}
