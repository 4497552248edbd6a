// This host's address and netmask: the choice on fixed pictures, the hooks, and the real
// system inside a network namespace of the test's own.
#include "platform/async_socket.h"
#include "platform/host_address.h"
#include "support/private_netns.h"

#include <gtest/gtest.h>

namespace {

AdapterInfo Adapter(const char* name, const char* ip, const char* mask = "255.255.255.0") {
    return {QString::fromLatin1(name), QString::fromLatin1(ip), QString::fromLatin1(mask)};
}

TEST(HostAddressTest, ChoosesAConfiguredAddressOrFallsBack) {
    const std::vector<AdapterInfo> lan = {Adapter("lo", "127.0.0.1", "255.0.0.0"),
                                          Adapter("eth0", "192.168.0.10"),
                                          Adapter("eth1", "10.1.2.77")};
    const struct {
        const char* resolved;
        std::vector<AdapterInfo> adapters;
        const char* chosen;
    } cases[] = {
        {"10.1.2.77", lan, "10.1.2.77"}, // the name's address is here: it wins
        {"192.168.0.10", lan, "192.168.0.10"},
        {"127.0.1.1", lan, "192.168.0.10"}, // a Debian host name: loopback, fall back
        {"127.0.0.1", lan, "192.168.0.10"},
        {"172.16.0.4", lan, "192.168.0.10"}, // an address of another namespace or host
        {"", lan, "192.168.0.10"},           // the name does not resolve
        {"10.1.2.77", {Adapter("lo", "127.0.0.1", "255.0.0.0")}, ""},
        {"", {}, ""},
        {"", {Adapter("odd", ""), Adapter("eth0", "10.0.0.2")}, "10.0.0.2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.resolved);
        EXPECT_EQ(ChooseHostIPv4(QString::fromLatin1(c.resolved), c.adapters),
                  QString::fromLatin1(c.chosen));
    }
}

TEST(HostAddressTest, HooksReplaceTheSystemUntilReset) {
    SetHostAddressHooks({[] { return QStringLiteral("10.9.8.7"); },
                         [](std::vector<AdapterInfo>& adapters) {
                             adapters.push_back(Adapter("lab0", "10.9.8.7", "255.255.0.0"));
                             return true;
                         }});
    EXPECT_EQ(GetHostIPv4(), QStringLiteral("10.9.8.7"));
    std::vector<AdapterInfo> adapters = {Adapter("stale", "1.1.1.1")};
    ASSERT_TRUE(GetAdaptersInfo(adapters));
    ASSERT_EQ(adapters.size(), 1u);
    EXPECT_EQ(adapters[0].name, QStringLiteral("lab0"));
    EXPECT_EQ(adapters[0].ipMask, QStringLiteral("255.255.0.0"));

    SetHostAddressHooks({{}, [](std::vector<AdapterInfo>&) { return false; }});
    EXPECT_FALSE(GetAdaptersInfo(adapters));
    SetHostAddressHooks({});
}

TEST(HostAddressTest, LoopbackOnlyModeSeesLoopbackAlone) {
    const bool bWas = CAsyncSocket::IsLoopbackOnly();
    CAsyncSocket::SetLoopbackOnly(true);
    EXPECT_EQ(GetHostIPv4(), QStringLiteral("127.0.0.1"));
    std::vector<AdapterInfo> adapters;
    ASSERT_TRUE(GetAdaptersInfo(adapters));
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

    // Whatever the host name resolves to, only the namespace's own address can carry replies.
    EXPECT_EQ(GetHostIPv4(), QString::fromLatin1(PRIVATE_NETNS_ADDRESS));
    CAsyncSocket::SetLoopbackOnly(bWas);
}

} // namespace
