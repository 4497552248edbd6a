// The setup, restore and reboot sequences against scripted devices on a fake clock: what goes
// out to which device and when, what the window is told, and the window's tick counts.
#include "ops/sequence_engine.h"

#include "protocol/message.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace qvl::ops;
using namespace qvl::protocol;

namespace {

constexpr int64_t STEP_MS = 10;
constexpr int64_t BOUND_MS = 120000;
constexpr int REPLY_DELAY_MS = 5;

// How a scripted device answers.
enum class EPoll { Idle, Busy, Silent };
struct Script {
    EPoll poll = EPoll::Idle;
    bool bAcks = true; // acknowledges a setup or reset
    uint8_t macLast = 0;
};

std::vector<uint8_t> Reply(uint8_t type, uint8_t macLast, uint8_t state = 0) {
    std::vector<uint8_t> bytes(212, 0);
    std::copy(PROTOCOL_TAG, PROTOCOL_TAG + 8, bytes.begin());
    bytes[8] = type;
    bytes[ID_MAC_OFFSET + 5] = macLast;
    bytes[CONNECTION_STATE_OFFSET] = state;
    return bytes;
}

// "Q0@1000": a query to device 0 at 1000 ms; R reset, B reboot, S setup.
std::string SendText(const Send& s, int64_t at) {
    const char kinds[] = {'Q', 'S', 'R', 'B'};
    return kinds[int(s.request)] + std::to_string(s.nDevice) + "@" + std::to_string(at);
}

struct Trace {
    std::vector<std::string> sends;
    std::vector<DeviceEvent> events;
    std::vector<DeviceMessage> messages;
    int64_t nSearchAgainMs = -1;
    int64_t nClearListMs = -1;
    int64_t nEndMs = -1;
    int64_t nSettledMs = -1;
    bool bButtons = false;

    std::vector<EDeviceEvent> EventsOf(int device) const {
        std::vector<EDeviceEvent> out;
        for (const DeviceEvent& e : events)
            if (e.nDevice == device)
                out.push_back(e.event);
        return out;
    }
};

// Drives the engine by its own schedule, 10 ms at a time, the devices answering 5 ms after
// each request as their script says.
Trace Drive(EOperation operation, const std::vector<Script>& scripts,
            std::vector<SequenceDevice> devices = {}, Periods periods = {}) {
    if (devices.empty())
        devices.resize(scripts.size());
    CSequenceEngine engine(operation, periods);
    Trace run;
    struct Pending {
        int64_t at;
        int device;
        std::vector<uint8_t> bytes;
    };
    std::vector<Pending> pending;
    auto take = [&](const SequenceUpdate& u, int64_t now) {
        for (const Send& s : u.sends) {
            run.sends.push_back(SendText(s, now));
            const Script& d = scripts[std::size_t(s.nDevice)];
            if (s.request == ERequest::Query && d.poll != EPoll::Silent)
                pending.push_back({now + REPLY_DELAY_MS, s.nDevice,
                                   Reply(MSG_DEVICE_INFO, d.macLast, d.poll == EPoll::Busy)});
            if ((s.request == ERequest::Reset || s.request == ERequest::Setup) && d.bAcks)
                pending.push_back(
                    {now + REPLY_DELAY_MS, s.nDevice,
                     Reply(s.request == ERequest::Reset ? MSG_RESET_ACK : MSG_SETUP_ACK,
                           d.macLast)});
        }
        run.events.insert(run.events.end(), u.events.begin(), u.events.end());
        run.messages.insert(run.messages.end(), u.messages.begin(), u.messages.end());
        run.bButtons = run.bButtons || u.bEnableButtons;
        if (u.bSearchAgain)
            run.nSearchAgainMs = now;
        if (u.bClearList)
            run.nClearListMs = now;
    };
    take(engine.Start(0, devices), 0);
    for (int64_t now = REPLY_DELAY_MS; now <= BOUND_MS; now += REPLY_DELAY_MS) {
        for (auto it = pending.begin(); it != pending.end();) {
            if (it->at <= now) {
                engine.OnReply(it->device, it->bytes.data(), int(it->bytes.size()));
                it = pending.erase(it);
            } else {
                ++it;
            }
        }
        if (now % STEP_MS == 0)
            take(engine.OnTick(now), now);
        if (run.nSettledMs < 0 && engine.Settled())
            run.nSettledMs = now;
        if (engine.Ended()) {
            run.nEndMs = now;
            break;
        }
    }
    return run;
}

using Sends = std::vector<std::string>;

} // namespace

TEST(ResetSequence, IdleDevicesArePolledResetAndAcknowledgedOneByOne) {
    const Trace run = Drive(EOperation::Reset, {{}, {}, {}});
    // Timer 7 ticks every 10 ms, the poll and the acknowledgement every 100 ms.
    EXPECT_EQ(run.sends, (Sends{"Q0@10", "R0@110", "Q1@210", "R1@310", "Q2@410", "R2@510"}));
    EXPECT_TRUE(run.messages.empty());
    EXPECT_EQ(run.nSettledMs, 610);
    // Timer 7 hands over once no device remains and one acknowledged (the first did), at its
    // tick after the last reset went out; the new search P_b + 3 ticks of 1 s later.
    EXPECT_EQ(run.nSearchAgainMs, 510 + 19 * 1000);
    for (int d = 0; d < 3; ++d)
        EXPECT_EQ(run.EventsOf(d), (std::vector{EDeviceEvent::Idle, EDeviceEvent::RequestSent,
                                                EDeviceEvent::Acked}));
}

TEST(ResetSequence, AfterASilentDeviceTheNextIsResetWithoutAPoll) {
    const Trace run = Drive(EOperation::Reset, {{EPoll::Silent}, {}, {}});
    // The poll is given up at its 11th tick; device 1 is reset at once, device 2 polled after
    // device 1's acknowledgement.
    EXPECT_EQ(run.sends, (Sends{"Q0@10", "R1@1110", "Q2@1210", "R2@1310"}));
    EXPECT_EQ(run.EventsOf(0), (std::vector{EDeviceEvent::NoAnswer}));
    EXPECT_EQ(run.EventsOf(1), (std::vector{EDeviceEvent::RequestSent, EDeviceEvent::Acked}));
    EXPECT_TRUE(run.messages.empty());
    EXPECT_GT(run.nSearchAgainMs, 0);
}

TEST(ResetSequence, ADeviceItsFrontEndCannotNameWithoutAPollIsPolled) {
    std::vector<SequenceDevice> devices(2);
    devices[1].bKnown = false;
    const Trace run = Drive(EOperation::Reset, {{EPoll::Silent}, {}}, devices);
    EXPECT_EQ(run.sends, (Sends{"Q0@10", "Q1@1110", "R1@1210"}));
}

TEST(ResetSequence, TheLastDeviceSilentIsReportedAndAnEarlierAckStillSearchesAgain) {
    const Trace run = Drive(EOperation::Reset, {{}, {EPoll::Silent}});
    EXPECT_EQ(run.sends, (Sends{"Q0@10", "R0@110", "Q1@210"}));
    ASSERT_EQ(run.messages.size(), 1u);
    EXPECT_EQ(run.messages[0].nDevice, 1);
    EXPECT_EQ(run.messages[0].message, EMessage::Disconnected);
    EXPECT_TRUE(run.bButtons);
    // Given up at 1310, when timer 7 hands over; the search P_b + 2 ticks later.
    EXPECT_EQ(run.nSearchAgainMs, 1310 + 18 * 1000);
}

TEST(ResetSequence, NoAcknowledgementAtAllEndsWithTheFailureAndNoSearch) {
    const Trace run = Drive(EOperation::Reset, {{EPoll::Idle, false}});
    EXPECT_EQ(run.sends, (Sends{"Q0@10", "R0@110"}));
    ASSERT_EQ(run.messages.size(), 1u);
    EXPECT_EQ(run.messages[0].message, EMessage::ResetsFailed);
    // P_r x 10 + 1 ticks of 100 ms, given up at the next. Timer 7 runs on, as the window's
    // does, waiting for an acknowledgement that no device is left to send.
    EXPECT_EQ(run.nSettledMs, 110 + 102 * 100);
    EXPECT_EQ(run.nEndMs, -1);
    EXPECT_EQ(run.nSearchAgainMs, -1);
    EXPECT_EQ(run.EventsOf(0).back(), EDeviceEvent::AckMissing);
}

TEST(ResetSequence, ABusyDeviceLetsTheNextPollStartWhileItsAckIsAwaited) {
    const Trace run = Drive(EOperation::Reset, {{EPoll::Busy}, {}});
    ASSERT_GE(run.sends.size(), 3u);
    EXPECT_EQ(run.sends[1], "R0@110");
    // Polled at timer 7's tick of the same moment.
    EXPECT_EQ(run.sends[2], "Q1@110");
}

TEST(ResetSequence, AnotherMacAtTheAddressIsNotSentAnything) {
    std::vector<SequenceDevice> devices(2);
    devices[0].mac = std::array<uint8_t, 6>{0, 0, 0, 0, 0, 7};
    const Trace run = Drive(EOperation::Reset, {{EPoll::Idle, true, 9}, {}}, devices);
    EXPECT_EQ(run.EventsOf(0), (std::vector{EDeviceEvent::Mismatch}));
    // Found out at the first tick after the reply; then it counts as passed.
    EXPECT_EQ(run.sends, (Sends{"Q0@10", "R1@110"}));
}

TEST(RebootSequence, OneDeviceWaitsTheRebootPeriodThenPausesThenSearchesAgain) {
    const Trace run = Drive(EOperation::Reboot, {{}});
    // Timer 9 polls at its first tick, the request goes at the poll's first tick after the
    // reply and starts timer 8, which counts 15 ticks and clears the list at its 16th.
    EXPECT_EQ(run.sends, (Sends{"Q0@1000", "B0@1100"}));
    EXPECT_EQ(run.nSettledMs, 1100);
    EXPECT_EQ(run.nClearListMs, 1100 + 16 * 1000);
    EXPECT_EQ(run.nSearchAgainMs, run.nClearListMs + 1200);
    EXPECT_TRUE(run.messages.empty());
}

TEST(RebootSequence, DevicesArePolledOnePerSecondAndASilentOneIsPassed) {
    const Trace run = Drive(EOperation::Reboot, {{}, {EPoll::Silent}, {}});
    EXPECT_EQ(run.sends, (Sends{"Q0@1000", "B0@1100", "Q1@2000", "Q2@4000", "B2@4100"}));
    EXPECT_EQ(run.EventsOf(1), (std::vector{EDeviceEvent::NoAnswer}));
    EXPECT_TRUE(run.messages.empty());
    // Timer 8 latched 2 devices remaining at its first tick: P_b + 2 ticks, then the 18th.
    EXPECT_EQ(run.nClearListMs, 1100 + 18 * 1000);
}

TEST(RebootSequence, NoDeviceAnsweringEndsWithTheLastOnesMessage) {
    const Trace run = Drive(EOperation::Reboot, {{EPoll::Silent}, {EPoll::Silent}});
    EXPECT_EQ(run.sends, (Sends{"Q0@1000", "Q1@3000"}));
    ASSERT_EQ(run.messages.size(), 1u);
    EXPECT_EQ(run.messages[0].nDevice, 1);
    EXPECT_EQ(run.messages[0].message, EMessage::Disconnected);
    EXPECT_EQ(run.nSearchAgainMs, -1);
}

TEST(SetupSequence, PollSetupAcknowledgementAndTheSearchAfterTheRebootPeriod) {
    struct Case {
        const char* name;
        Script script;
        Sends sends;
        int64_t nSearchAgainMs;
        std::vector<EMessage> messages;
    };
    const Case cases[] = {
        // The acknowledgement at the setup wait's first tick; the search at timer 12's 17th.
        {"acknowledged", {}, {"Q0@0", "S0@100"}, 110 + 17 * 1000, {}},
        // The poll given up at its 11th tick.
        {"silent", {EPoll::Silent}, {"Q0@0"}, -1, {EMessage::Disconnected}},
        // The acknowledgement given up at the 102nd tick of 10 ms.
        {"no acknowledgement",
         {EPoll::Idle, false},
         {"Q0@0", "S0@100"},
         -1,
         {EMessage::SetsFailed}},
    };
    for (const Case& c : cases) {
        const Trace run = Drive(EOperation::Setup, {c.script});
        EXPECT_EQ(run.sends, c.sends) << c.name;
        EXPECT_EQ(run.nSearchAgainMs, c.nSearchAgainMs) << c.name;
        std::vector<EMessage> messages;
        for (const DeviceMessage& m : run.messages)
            messages.push_back(m.message);
        EXPECT_EQ(messages, c.messages) << c.name;
    }
    EXPECT_EQ(Drive(EOperation::Setup, {{EPoll::Silent}}).nEndMs, 1100);
    EXPECT_EQ(Drive(EOperation::Setup, {{EPoll::Idle, false}}).nEndMs, 100 + 102 * 10);
}

TEST(SequenceEngine, TheWindowsTimerTicksCountAndOnlyTheDeviceAskedIsHeard) {
    // Driven tick by tick as the window's timers would: the poll is given up at the first
    // tick after P_s ticks, and a reply from another device than the one asked is not taken.
    CSequenceEngine engine(EOperation::Setup);
    SequenceUpdate u = engine.Start(0, {SequenceDevice{}}, 1);
    ASSERT_EQ(u.timers.size(), 1u);
    EXPECT_EQ(u.timers[0].timer, ETimer::StatusPoll);
    EXPECT_EQ(u.timers[0].nPeriodMs, 100);
    const std::vector<uint8_t> reply = Reply(MSG_DEVICE_INFO, 1);
    engine.OnReply(1, reply.data(), int(reply.size()));
    for (int tick = 1; tick <= 10; ++tick) {
        u = engine.OnTimer(tick * 100, ETimer::StatusPoll);
        EXPECT_TRUE(u.messages.empty()) << tick;
    }
    // A timer that is not running does nothing.
    EXPECT_TRUE(engine.OnTimer(1050, ETimer::SetupAck).timers.empty());
    u = engine.OnTimer(1100, ETimer::StatusPoll);
    ASSERT_EQ(u.messages.size(), 1u);
    EXPECT_EQ(u.messages[0].message, EMessage::Disconnected);
    EXPECT_EQ(u.progress, 1000);
    EXPECT_TRUE(u.bStatusIdle);
    EXPECT_TRUE(engine.Ended());
}

TEST(SequenceEngine, AShortStatusReplyReadsItsStateAsTheWindowsSlotDoes) {
    // Tagged and typed, but ending before the connection state: the byte there is the
    // slot's 0xCC, so the device counts as busy, never as what lies beyond the reply.
    CSequenceEngine engine(EOperation::Setup);
    engine.Start(0, {SequenceDevice{}}, 1);
    std::vector<uint8_t> reply = Reply(MSG_DEVICE_INFO, 1);
    reply.resize(20);
    engine.OnReply(0, reply.data(), int(reply.size()));
    const SequenceUpdate u = engine.OnTimer(100, ETimer::StatusPoll);
    ASSERT_EQ(u.events.size(), 2u);
    EXPECT_EQ(u.events[0].event, EDeviceEvent::Busy);
    EXPECT_EQ(u.events[0].reply, reply);
}
