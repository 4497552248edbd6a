#pragma once
// This host's IPv4 address and the netmask of the interface that carries it.

#include <QString>

#include <functional>
#include <vector>

struct AdapterInfo {
    QString name;              // interface name
    QString ipAddress;         // its first IPv4 address, dotted
    QString ipMask;            // that address's netmask, dotted
    bool up = true;            // IFF_UP
    bool running = true;       // IFF_RUNNING: a link is there
    bool loopback = false;     // IFF_LOOPBACK
    bool defaultRoute = false; // the IPv4 default route leaves through it
};

// The interfaces that are up and have an IPv4 address, loopback included, in the system's
// order. Returns false when the list cannot be read.
bool GetAdaptersInfo(std::vector<AdapterInfo>& adapters);

// The length of a contiguous netmask ("255.255.255.0" is 24); -1 for anything else.
int PrefixLength(const QString& mask);
// "eth0 192.168.1.10/24": how the adapter is shown.
QString AdapterLabel(const AdapterInfo& adapter);
// Up and running, not loopback (flag or 127.0.0.0/8), a valid address and mask.
bool CanCarryReplies(const AdapterInfo& adapter);
// The ones that can carry replies, in the table's order.
std::vector<AdapterInfo> UsableAdapters(const std::vector<AdapterInfo>& adapters);
// The interface index the system knows the adapter by; 0 for one it does not know.
unsigned AdapterIndex(const QString& name);
// The name of the interface with that index; empty for none.
QString AdapterNameOf(unsigned ifIndex);
// The interface that holds the IPv4 address (dotted), among all of each interface's
// addresses; empty when none does.
QString AdapterHolding(const QString& ip);

// What a search and the operations work on: one adapter, every usable one, or none.
// The saved choice is an interface name or ALL_ADAPTERS; empty means the default.
inline const QString ALL_ADAPTERS = QStringLiteral("*");
struct AdapterChoice {
    enum Kind { NONE, ONE, ALL };
    Kind kind = NONE;
    std::vector<AdapterInfo> adapters; // ONE: that adapter; ALL: every usable one
    bool fellBack = false;             // the saved interface is gone or cannot carry replies
};
// The saved choice on this table; with the saved interface gone, the default (the default
// route's interface, else the first usable one), fellBack set.
AdapterChoice ResolveAdapterChoice(const std::vector<AdapterInfo>& adapters, const QString& saved);

// An address and the mask of the same interface; both empty when there is none.
struct HostAddress {
    QString ip;
    QString mask;
};

// The interface that can carry the devices' replies: the one that holds the IPv4 default
// route, else the first that is up and running; never loopback (flag or 127.0.0.0/8), never
// one without a valid address. No name lookup: it could block the window.
HostAddress ChooseHostAddress(const std::vector<AdapterInfo>& adapters);

// The choice on this system's interfaces. adaptersRead (optional) tells whether the
// interface list could be read at all.
HostAddress GetHostAddress(bool* adaptersRead = nullptr);

// In loopback-only mode (CAsyncSocket::IsLoopbackOnly) the host is 127.0.0.1 on lo alone.

// The address a broadcast search goes to unless the user types another: the limited
// broadcast 255.255.255.255, or in loopback-only mode the loopback broadcast
// 127.255.255.255, which the safety net lets through and a simulator on loopback hears.
QString DefaultBroadcastAddress();

// Tests replace the system with a fixed picture: the adapter table, and where they want a
// host address the table cannot give (loopback-only mode), the host address itself.
struct HostAddressHooks {
    std::function<HostAddress()> hostAddress;
    std::function<bool(std::vector<AdapterInfo>&)> adapters;
};
void SetHostAddressHooks(HostAddressHooks hooks); // default-constructed: the real system
