// Removing a device's neighbour entry: the exact command for a unicast address on the adapter
// that carries the host address, and nothing started for anything else.
#include "platform/command.h"

#include <gtest/gtest.h>

namespace {

// Checks which command is built to drop a neighbour entry, and that it is handed over for starting
// only when it should be. The table-driven test passes these adapters straight to
// NeighbourRemovalCommand and compares argument lists. The fixture tests go through
// RemoveNeighbourEntry instead, with hooks that supply the same adapters and record each command
// rather than run it. Those hooks must be in place before the call and cleared after each test.
const std::vector<AdapterInfo> ADAPTERS = {
    {QStringLiteral("lo"), QStringLiteral("127.0.0.1"), QStringLiteral("255.0.0.0")},
    {QStringLiteral("eth0"), QStringLiteral("192.168.1.10"), QStringLiteral("255.255.255.0")},
    {QStringLiteral("wg0"), QStringLiteral("10.9.0.1"), QStringLiteral("255.255.255.255")},
    {QString(), QStringLiteral("172.16.0.1"), QStringLiteral("255.255.0.0")},
};

QStringList Removal(const QString& device, const QString& ifName) {
    return {QStringLiteral("ip"),  QStringLiteral("neigh"),
            QStringLiteral("del"), device,
            QStringLiteral("dev"), ifName};
}

TEST(NeighbourRemoval, TheCommandNamesTheDeviceAndTheHostAddressesAdapter) {
    struct Case {
        const char* device;
        const char* host;
        QStringList expected;
    };
    const Case cases[] = {
        {"192.168.1.20", "192.168.1.10", Removal("192.168.1.20", "eth0")},
        {"192.168.001.020", "192.168.1.10", Removal("192.168.1.20", "eth0")},
        {"192.168.1.0", "192.168.1.10", Removal("192.168.1.0", "eth0")},
        {"10.77.1.2", "192.168.1.10", Removal("10.77.1.2", "eth0")}, // beyond a router
        {"10.9.0.255", "10.9.0.1", Removal("10.9.0.255", "wg0")},    // /32: no broadcast
        {"127.0.0.2", "127.0.0.1", Removal("127.0.0.2", "lo")},
        {"0.0.0.0", "192.168.1.10", {}},
        {"255.255.255.255", "192.168.1.10", {}},
        {"192.168.1.255", "192.168.1.10", {}}, // the adapter's own broadcast
        {"224.0.0.1", "192.168.1.10", {}},
        {"239.255.255.250", "192.168.1.10", {}},
        {"240.0.0.1", "192.168.1.10", {}},
        {"", "192.168.1.10", {}},
        {"garbage", "192.168.1.10", {}},
        {"192.168.1", "192.168.1.10", {}},
        {"192.168.1.20 dev lo", "192.168.1.10", {}},
        {"-192.168.1.20", "192.168.1.10", {}},
        {"192.168.1.20;reboot", "192.168.1.10", {}},
        {"192.168.1.20", "192.168.2.10", {}}, // no adapter carries the host address
        {"192.168.1.20", "", {}},
        {"172.16.0.9", "172.16.0.1", {}}, // an adapter without a name
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NeighbourRemovalCommand(QString::fromLatin1(c.device),
                                          QString::fromLatin1(c.host), ADAPTERS),
                  c.expected)
            << c.device << " from " << c.host;
    }
}

class NeighbourRemovalRun : public ::testing::Test {
protected:
    void SetUp() override {
        SetCommandRunner([this](const QStringList& argv) {
            m_commands.push_back(argv);
            return m_bStarts;
        });
        HostAddressHooks hooks;
        // The list is filled even when the hook reports failure, so a refusal then can only come
        // from the return value, not from an empty list.
        hooks.adapters = [this](std::vector<AdapterInfo>& adapters) {
            adapters = ADAPTERS;
            return m_bAdaptersRead;
        };
        SetHostAddressHooks(hooks);
    }
    void TearDown() override {
        // Both hooks capture this fixture, which is destroyed after its test; left installed, they
        // would point at a dead object.
        SetCommandRunner({});
        SetHostAddressHooks({});
    }
    std::vector<QStringList> m_commands;
    bool m_bStarts = true;
    bool m_bAdaptersRead = true;
};

TEST_F(NeighbourRemovalRun, StartsTheCommandOnlyForAUnicastDevice) {
    EXPECT_TRUE(
        RemoveNeighbourEntry(QStringLiteral("192.168.1.20"), QStringLiteral("192.168.1.10")));
    ASSERT_EQ(m_commands.size(), 1u);
    EXPECT_EQ(m_commands[0], Removal("192.168.1.20", "eth0"));
    // Forget the accepted command, so the final check sees only what the refused addresses caused.
    m_commands.clear();
    for (const char* refused : {"0.0.0.0", "255.255.255.255", "garbage"})
        EXPECT_FALSE(
            RemoveNeighbourEntry(QString::fromLatin1(refused), QStringLiteral("192.168.1.10")))
            << refused;
    EXPECT_TRUE(m_commands.empty());
}

TEST_F(NeighbourRemovalRun, FailureIsReportedAndNothingElseHappens) {
    m_bAdaptersRead = false;
    EXPECT_FALSE(
        RemoveNeighbourEntry(QStringLiteral("192.168.1.20"), QStringLiteral("192.168.1.10")));
    EXPECT_TRUE(m_commands.empty()) << "no adapter list, no interface to name";
    m_bAdaptersRead = true;
    m_bStarts = false;
    EXPECT_FALSE(
        RemoveNeighbourEntry(QStringLiteral("192.168.1.20"), QStringLiteral("192.168.1.10")));
    // The earlier attempt recorded nothing, so this one entry is the command that failed to start,
    // tried once and not repeated.
    EXPECT_EQ(m_commands.size(), 1u);
}

} // namespace
