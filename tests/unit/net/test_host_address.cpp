// This host's address and netmask: the choice on fixed pictures, the hooks, and the real
// system inside a network namespace of the test's own.
#include "platform/async_socket.h"
#include "platform/host_address.h"
#include "support/private_netns.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

// Checks how this host's address and netmask are chosen from a list of network interfaces, and how
// a remembered adapter name is resolved against such a list. The builder functions make table
// rows, and those that change a flag work on a copy, so they can be nested. ChooseHostAddress and
// ResolveAdapterChoice get fixed tables, while GetHostAddress and GetAdaptersInfo go through a
// hook, loopback-only mode or the real system. Hooks and mode are process-wide, so the tests that
// set them reset them at their end.
AdapterInfo Adapter(const char* name, const char* ip, const char* mask = "255.255.255.0") {
    // The initializer is positional: name, address and mask must stay the first three fields of
    // AdapterInfo, in this order. The flags keep their defaults.
    return {QString::fromLatin1(name), QString::fromLatin1(ip), QString::fromLatin1(mask)};
}
AdapterInfo Loopback() {
    AdapterInfo a = Adapter("lo", "127.0.0.1", "255.0.0.0");
    a.loopback = true;
    return a;
}
AdapterInfo Routed(AdapterInfo a) {
    a.defaultRoute = true;
    return a;
}
AdapterInfo Unplugged(AdapterInfo a) {
    a.running = false;
    return a;
}

// The order: the default route's interface, then the first up and running one; never
// loopback; the mask always from the interface whose address is taken.
TEST(HostAddressTest, DefaultRouteFirstThenUpAndRunningNeverLoopback) {
    const struct {
        const char* what;
        std::vector<AdapterInfo> adapters;
        const char* ip;
        const char* mask;
    } cases[] = {
        {"default route wins over an earlier running interface",
         {Loopback(), Adapter("br0", "172.17.0.1", "255.255.0.0"),
          Routed(Adapter("eth0", "192.168.0.10", "255.255.255.0"))},
         "192.168.0.10",
         "255.255.255.0"},
        {"no default route: the first up and running one",
         {Loopback(), Unplugged(Adapter("eth0", "10.0.0.5", "255.0.0.0")),
          Adapter("wlan0", "192.168.1.7", "255.255.254.0"), Adapter("tun0", "10.8.0.2")},
         "192.168.1.7",
         "255.255.254.0"},
        {"an unplugged interface with the default route does not win",
         {Routed(Unplugged(Adapter("eth0", "10.0.0.5", "255.0.0.0"))),
          Adapter("eth1", "192.168.5.9", "255.255.255.128")},
         "192.168.5.9",
         "255.255.255.128"},
        {"loopback by flag, even with another address, never counts",
         {[] {
              AdapterInfo a = Routed(Adapter("lo", "10.99.0.1", "255.255.255.255"));
              a.loopback = true;
              return a;
          }(),
          Adapter("eth0", "10.1.2.77", "255.255.0.0")},
         "10.1.2.77",
         "255.255.0.0"},
        {"an address in 127.0.0.0/8 counts as loopback",
         {Routed(Adapter("dummy0", "127.0.1.1", "255.0.0.0")), Adapter("eth0", "10.0.0.2")},
         "10.0.0.2",
         "255.255.255.0"},
        {"an interface without a valid address is passed over",
         {Routed(Adapter("odd", "")), Adapter("eth0", "10.0.0.2", "255.255.0.0")},
         "10.0.0.2",
         "255.255.0.0"},
        {"only loopback and unplugged interfaces: none",
         {Loopback(), Unplugged(Adapter("eth0", "10.0.0.5"))},
         "",
         ""},
        {"nothing at all", {}, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const HostAddress host = ChooseHostAddress(c.adapters);
        EXPECT_EQ(host.ip, QString::fromLatin1(c.ip));
        EXPECT_EQ(host.mask, QString::fromLatin1(c.mask));
    }
}

AdapterInfo Tun(const char* name, const char* ip) {
    // A VPN's tunnel: point to point, up and running like any other.
    return Adapter(name, ip, "255.255.255.255");
}

// Every usable interface for the choice, the default among them, and a remembered name
// that is there, gone, or "All adapters".
TEST(AdapterChoiceTest, EnumerationAndDefaultOnFakeTables) {
    // The default route sits on eth1, behind the equally usable eth0, so a rule that simply took
    // the first usable interface would be caught. The row noaddr is there to be left out.
    const std::vector<AdapterInfo> twoWired = {Loopback(),
                                               Adapter("eth0", "192.168.10.5", "255.255.255.0"),
                                               Routed(Adapter("eth1", "10.20.0.7", "255.255.0.0")),
                                               Tun("tun0", "10.8.0.2"), Adapter("noaddr", "", "")};
    const struct {
        const char* what;
        std::vector<AdapterInfo> table;
        // The remembered choice: an interface name, or * for all adapters.
        const char* saved;
        AdapterChoice::Kind kind;
        std::vector<const char*> names; // the adapters chosen
        // True when a remembered choice cannot be met, even with nothing to fall back to: with
        // loopback alone, both eth0 and * give NONE and true.
        bool fellBack;
    } cases[] = {
        {"default route on the second interface",
         twoWired,
         "",
         AdapterChoice::ONE,
         {"eth1"},
         false},
        {"a remembered interface that is there",
         twoWired,
         "tun0",
         AdapterChoice::ONE,
         {"tun0"},
         false},
        {"a remembered interface that is gone falls back to the default route's",
         twoWired,
         "wlan0",
         AdapterChoice::ONE,
         {"eth1"},
         true},
        {"an interface without IPv4 cannot be chosen",
         twoWired,
         "noaddr",
         AdapterChoice::ONE,
         {"eth1"},
         true},
        {"all adapters: every usable one in order, the tunnel too",
         twoWired,
         "*",
         AdapterChoice::ALL,
         {"eth0", "eth1", "tun0"},
         false},
        {"no default route: the first non-loopback one",
         {Loopback(), Tun("tun0", "10.8.0.2"), Adapter("eth0", "192.168.10.5")},
         "",
         AdapterChoice::ONE,
         {"tun0"},
         false},
        {"loopback only: none", {Loopback()}, "", AdapterChoice::NONE, {}, false},
        {"loopback only, a name remembered: none, and the name is gone",
         {Loopback()},
         "eth0",
         AdapterChoice::NONE,
         {},
         true},
        {"loopback only, all adapters: none", {Loopback()}, "*", AdapterChoice::NONE, {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const AdapterChoice choice = ResolveAdapterChoice(c.table, QString::fromLatin1(c.saved));
        EXPECT_EQ(choice.kind, c.kind);
        EXPECT_EQ(choice.fellBack, c.fellBack);
        std::vector<QString> names;
        for (const AdapterInfo& a : choice.adapters)
            names.push_back(a.name);
        std::vector<QString> expected;
        for (const char* n : c.names)
            expected.push_back(QString::fromLatin1(n));
        // Compares order as well as content, so ALL has to keep the order of the table: eth0,
        // eth1, tun0.
        EXPECT_EQ(names, expected);
    }
    // The default choice and the host address agree.
    EXPECT_EQ(ChooseHostAddress(twoWired).ip, QStringLiteral("10.20.0.7"));
}

TEST(AdapterChoiceTest, LabelsShowTheAddressWithItsPrefix) {
    EXPECT_EQ(AdapterLabel(Adapter("eth0", "192.168.10.5", "255.255.255.0")),
              QStringLiteral("eth0 192.168.10.5/24"));
    EXPECT_EQ(AdapterLabel(Tun("tun0", "10.8.0.2")), QStringLiteral("tun0 10.8.0.2/32"));
    // A mask with a gap in its ones has no prefix length, so the label shows the address alone.
    EXPECT_EQ(AdapterLabel(Adapter("x", "10.0.0.1", "255.0.255.0")), QStringLiteral("x 10.0.0.1"));
    const struct {
        const char* mask;
        int prefix;
    } masks[] = {{"0.0.0.0", 0},          {"128.0.0.0", 1},
                 {"255.255.0.0", 16},     {"255.255.255.254", 31},
                 {"255.255.255.255", 32}, {"255.0.255.0", -1},
                 {"0.255.255.255", -1},   {"", -1},
                 {"255.255.255.256", -1}};
    for (const auto& m : masks)
        EXPECT_EQ(PrefixLength(QString::fromLatin1(m.mask)), m.prefix) << m.mask;
}

TEST(HostAddressTest, HooksReplaceTheSystemUntilReset) {
    SetHostAddressHooks({{}, [](std::vector<AdapterInfo>& adapters) {
                             adapters.push_back(Loopback());
                             adapters.push_back(Adapter("lab0", "10.9.8.7", "255.255.0.0"));
                             return true;
                         }});
    bool bRead = false;
    HostAddress host = GetHostAddress(&bRead);
    EXPECT_TRUE(bRead);
    EXPECT_EQ(host.ip, QStringLiteral("10.9.8.7"));
    EXPECT_EQ(host.mask, QStringLiteral("255.255.0.0"));
    std::vector<AdapterInfo> adapters = {Adapter("stale", "1.1.1.1")};
    ASSERT_TRUE(GetAdaptersInfo(adapters));
    ASSERT_EQ(adapters.size(), 2u);
    EXPECT_EQ(adapters[1].name, QStringLiteral("lab0"));
    EXPECT_EQ(AdapterHolding(QStringLiteral("10.9.8.7")), QStringLiteral("lab0"));
    EXPECT_TRUE(AdapterHolding(QStringLiteral("10.9.8.8")).isEmpty());

    SetHostAddressHooks({{}, [](std::vector<AdapterInfo>&) { return false; }});
    EXPECT_FALSE(GetAdaptersInfo(adapters));
    host = GetHostAddress(&bRead);
    EXPECT_FALSE(bRead);
    EXPECT_TRUE(host.ip.isEmpty());
    SetHostAddressHooks({});
}

TEST(HostAddressTest, LoopbackOnlyModeSeesLoopbackAlone) {
    const bool bWas = CAsyncSocket::IsLoopbackOnly();
    CAsyncSocket::SetLoopbackOnly(true);
    // The ordinary choice never returns loopback and would find nothing in a list holding only lo.
    // In this mode GetHostAddress has to make an exception, so that callers still get an address
    // to work with.
    EXPECT_EQ(GetHostAddress().ip, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(GetHostAddress().mask, QStringLiteral("255.0.0.0"));
    std::vector<AdapterInfo> adapters;
    ASSERT_TRUE(GetAdaptersInfo(adapters));
    // Exactly one row: the machine's other interfaces must not show through in this mode.
    ASSERT_EQ(adapters.size(), 1u);
    EXPECT_EQ(adapters[0].name, QStringLiteral("lo"));
    EXPECT_EQ(adapters[0].ipAddress, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(adapters[0].ipMask, QStringLiteral("255.0.0.0"));
    CAsyncSocket::SetLoopbackOnly(bWas);
}

// The real lookup only runs where it cannot reach a name server of the LAN.
TEST(HostAddressTest, RealSystemInAPrivateNamespace) {
    std::string why;
    if (!EnterPrivateNetworkNamespace(&why))
        GTEST_SKIP() << "no private network namespace: " << why;
    const bool bWas = CAsyncSocket::IsLoopbackOnly();
    CAsyncSocket::SetLoopbackOnly(false);

    std::vector<AdapterInfo> adapters;
    ASSERT_TRUE(GetAdaptersInfo(adapters));
    ASSERT_GE(adapters.size(), 2u);
    EXPECT_EQ(adapters[0].name, QStringLiteral("lo"));
    EXPECT_EQ(adapters[0].ipAddress, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(adapters[0].ipMask, QStringLiteral("255.0.0.0"));
    const auto it = std::find_if(adapters.begin(), adapters.end(), [](const AdapterInfo& a) {
        return a.name == QString::fromLatin1(PRIVATE_NETNS_INTERFACE);
    });
    ASSERT_NE(it, adapters.end());
    EXPECT_EQ(it->ipAddress, QString::fromLatin1(PRIVATE_NETNS_ADDRESS));
    EXPECT_EQ(it->ipMask, QString::fromLatin1(PRIVATE_NETNS_NETMASK));

    EXPECT_TRUE(adapters[0].loopback);
    EXPECT_TRUE(it->running);
    EXPECT_FALSE(it->loopback);

    // Only the namespace's own address can carry replies, with its own mask.
    EXPECT_EQ(GetHostAddress().ip, QString::fromLatin1(PRIVATE_NETNS_ADDRESS));
    EXPECT_EQ(GetHostAddress().mask, QString::fromLatin1(PRIVATE_NETNS_NETMASK));

    // The interface that holds an address, its second address too (the adapter table shows
    // only the first).
    const QString ifname = QString::fromLatin1(PRIVATE_NETNS_INTERFACE);
    EXPECT_EQ(AdapterHolding(QString::fromLatin1(PRIVATE_NETNS_ADDRESS)), ifname);
    EXPECT_EQ(AdapterHolding(QStringLiteral("127.0.0.1")), QStringLiteral("lo"));
    EXPECT_TRUE(AdapterHolding(QStringLiteral("198.51.100.7")).isEmpty());
    const std::string add =
        std::string("PATH=$PATH:/usr/sbin:/sbin ip address add 198.51.100.7/32 dev ") +
        PRIVATE_NETNS_INTERFACE + " 2>/dev/null";
    if (std::system(add.c_str()) == 0) {
        EXPECT_EQ(AdapterHolding(QStringLiteral("198.51.100.7")), ifname);
        std::vector<AdapterInfo> again;
        ASSERT_TRUE(GetAdaptersInfo(again));
        for (const AdapterInfo& a : again)
            EXPECT_NE(a.ipAddress, QStringLiteral("198.51.100.7")) << "not the first address";
    } else {
        ADD_FAILURE() << "could not add a second address in the private namespace";
    }
    CAsyncSocket::SetLoopbackOnly(bWas);
}

} // namespace
