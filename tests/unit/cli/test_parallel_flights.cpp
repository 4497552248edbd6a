// Several devices on one socket: which datagram is whose, how many are in flight, and the
// run's exit code from its devices'.
#include "cli/cli_link.h"
#include "cli/commands/device_sequence.h"
#include "cli/commands/parallel_apply.h"
#include "protocol/message.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

using namespace qvlctl;
using namespace qvl::protocol;

namespace {

Datagram Reply(const char* sender, unsigned port, int length, uint8_t macLast) {
    Datagram d;
    d.m_byBytes.fill(0xCC);
    d.m_nLength = length;
    d.m_strSender = QLatin1String(sender);
    d.m_nSenderPort = port;
    const uint8_t mac[6] = {0x00, 0x1A, 0x2B, 0x00, 0x00, macLast};
    if (length >= int(ID_MAC_OFFSET + 6))
        std::memcpy(d.m_byBytes.data() + ID_MAC_OFFSET, mac, 6);
    return d;
}

TEST(ParallelReplies, AReplyIsTheDevicesByAddressPortAndMac) {
    const uint8_t mac5[6] = {0x00, 0x1A, 0x2B, 0x00, 0x00, 0x05};
    struct Case {
        Datagram datagram;
        const uint8_t* mac;
        bool bTheirs;
    } cases[] = {
        {Reply("10.77.1.5", PORT_DEVICE_UNICAST, 212, 5), mac5, true},
        {Reply("10.77.1.5", PORT_DEVICE_UNICAST, 212, 6), nullptr, true},   // no MAC asked
        {Reply("10.77.1.5", PORT_DEVICE_UNICAST, 212, 6), mac5, false},     // another device
        {Reply("10.77.1.6", PORT_DEVICE_UNICAST, 212, 5), mac5, false},     // another address
        {Reply("10.77.1.5", PORT_DEVICE_UNICAST + 1, 212, 5), mac5, false}, // another port
        {Reply("10.77.1.5", PORT_DEVICE_UNICAST, int(ID_MAC_OFFSET + 5), 6), mac5, true}, // short
        {Reply("10.77.1.50", PORT_DEVICE_UNICAST, 212, 5), mac5, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsReplyFrom(c.datagram, QStringLiteral("10.77.1.5"), c.mac), c.bTheirs)
            << c.datagram.m_strSender.toStdString() << ":" << c.datagram.m_nSenderPort << " "
            << c.datagram.m_nLength;
}

TEST(ParallelReplies, TheRunsExitCodeIsTheWorstOfItsDevices) {
    struct Case {
        std::vector<int> codes;
        int nExit;
    } cases[] = {
        {{EXIT_DONE, EXIT_DONE}, EXIT_DONE},
        {{EXIT_NO_ANSWER, EXIT_NO_ANSWER}, EXIT_NO_ANSWER}, // nothing answered
        {{EXIT_DONE, EXIT_NO_ANSWER}, EXIT_DEVICE},         // one silent among others
        {{EXIT_DEVICE, EXIT_USAGE, EXIT_DONE}, EXIT_USAGE}, // one refused
        {{EXIT_USAGE, EXIT_NETWORK, EXIT_NO_ANSWER}, EXIT_NETWORK},
        {{EXIT_DONE, EXIT_DEVICE}, EXIT_DEVICE},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RunExitCode(c.codes), c.nExit) << ::testing::PrintToString(c.codes);
}

// A device that is done a while after it starts, and the record of the run.
struct FlightLog {
    std::vector<int> started, settled;
    int nInFlight = 0, nMostInFlight = 0;
    std::vector<QString> addressesInFlight;
    bool bSharedAddress = false;
};

class CTimedFlight : public CFlight {
public:
    CTimedFlight(FlightLog& run, int n, const QString& address, int durationMs)
        : m_run(run), m_n(n), m_address(address), m_nDurationMs(durationMs) {}
    bool Start(int64_t nowMs) override {
        m_nDue = nowMs + m_nDurationMs;
        m_run.started.push_back(m_n);
        m_run.bSharedAddress |= std::count(m_run.addressesInFlight.begin(),
                                           m_run.addressesInFlight.end(), m_address) > 0;
        m_run.addressesInFlight.push_back(m_address);
        m_run.nMostInFlight = std::max(m_run.nMostInFlight, ++m_run.nInFlight);
        return true;
    }
    bool OnTick(int64_t nowMs) override {
        if (nowMs >= m_nDue && !m_bDone) {
            m_bDone = true;
            m_run.settled.push_back(m_n);
            --m_run.nInFlight;
            m_run.addressesInFlight.erase(std::find(m_run.addressesInFlight.begin(),
                                                    m_run.addressesInFlight.end(), m_address));
        }
        return true;
    }
    int64_t NextDeadlineMs() const override { return m_bDone ? -1 : m_nDue; }
    bool Settled() const override { return m_bDone; }
    bool Take(const Datagram&) override { return true; }

private:
    FlightLog& m_run;
    int m_n;
    QString m_address;
    int m_nDurationMs;
    int64_t m_nDue = 0;
    bool m_bDone = false;
};

TEST(ParallelFlights, ABoundedNumberInFlightNoTwoAtOneAddressASlowOneHoldsNobodyUp) {
    int argc = 0;
    QCoreApplication app(argc, nullptr);
    LinkAdapter adapter;
    CDeviceLink link(adapter); // never opened: these devices send nothing
    // Device 0 takes far longer than the rest together (a silent device's waits); devices 3
    // and 4 share an address.
    const std::vector<QString> addresses = {QStringLiteral("10.0.0.1"), QStringLiteral("10.0.0.2"),
                                            QStringLiteral("10.0.0.3"), QStringLiteral("10.0.0.4"),
                                            QStringLiteral("10.0.0.4"), QStringLiteral("10.0.0.6"),
                                            QStringLiteral("10.0.0.7")};
    FlightLog run;
    DriveFlights(
        link, addresses.size(), 3, [&](std::size_t i) { return addresses[i]; },
        [&](std::size_t i) -> std::unique_ptr<CFlight> {
            return std::make_unique<CTimedFlight>(run, int(i), addresses[i], i == 0 ? 3000 : 20);
        },
        60000);
    EXPECT_EQ(run.started, (std::vector<int>{0, 1, 2, 3, 4, 5, 6}));
    ASSERT_EQ(run.settled.size(), addresses.size());
    EXPECT_EQ(run.settled.back(), 0); // the others went on past it
    EXPECT_EQ(run.nMostInFlight, 3);
    EXPECT_FALSE(run.bSharedAddress);
}

} // namespace
