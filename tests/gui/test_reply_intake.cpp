// Reply intake: what each parser shows in the device list and stores in the device table.
#include "main_dlg_fixture.h"

#include <QLabel>

#include <functional>

using namespace qvltest;

namespace {

// COLORREF keeps red in its low byte, so 0xC0C0E8 is red E8, green C0, blue C0, a pale red.
// 0xDCDCDC has three equal parts and is a light grey.
constexpr COLORREF REPLY_BK = 0xC0C0E8;
constexpr COLORREF CONNECTED_BK = 0xDCDCDC;

// Column 0 is left out, so the vector runs one behind the list: element 0 is column 1 and element
// 1 is column 2, the device name.
std::vector<QString> RowTexts(CDeviceListCtrl& list, int row) {
    std::vector<QString> texts;
    for (int c = 1; c <= 8; ++c)
        texts.push_back(list.GetItemText(row, c));
    return texts;
}

} // namespace

TEST_F(MainDlgTest, SearchReplyFieldsAsTheListShowsThem) {
    struct Case {
        const char* what;
        std::function<void(Reply&)> change;
        int column;
        QString expected;
    };
    const std::vector<Case> cases = {
        {"name all 0xCC", [](Reply& r) { r.name.assign(11, 0xCC); }, 2, "QEV-C3XXX1"},
        {"name begins with 0",
         [](Reply& r) {
             r.name = {0, 'A', 'B'};
         },
         2, "QEV-C3XXX1"},
        {"0xCC inside a name is left out",
         [](Reply& r) {
             r.name = {'A', 0xCC, 'B'};
         },
         2, "AB"},
        {"11 characters, byte 21 not part of it",
         [](Reply& r) { r.name = {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K', 'Z'}; }, 2,
         "ABCDEFGHIJK"},
        {"MAC", [](Reply& r) { r.mac = {0x00, 0x0A, 0xFF, 0x10, 0x01, 0xB2}; }, 3,
         "00-0A-FF-10-01-B2"},
        {"DHCP on", [](Reply& r) { r.flags = 0xC0; }, 4, "Enable"},
        {"Slave", [](Reply& r) { r.flags = 0xC0; }, 7, "Slave"},
        {"Slave port from 52..53", [](Reply& r) { r.flags = 0xC0; }, 6, "8080"},
        {"DHCP off", [](Reply& r) { r.flags = 0x00; }, 4, "Disable"},
        {"Master", [](Reply& r) { r.flags = 0x00; }, 7, "Master"},
        {"Master port from 42..43", [](Reply& r) { r.flags = 0x00; }, 6, "4000"},
        {"port is unsigned", [](Reply& r) { r.masterPort = 0xFFFE; }, 6, "65534"},
        {"IP",
         [](Reply& r) {
             r.ip = {10, 0, 255, 7};
         },
         5, "10.0.255.7"},
        {"state 0", [](Reply& r) { r.state = 0; }, 8, "Idle"},
        {"state 1", [](Reply& r) { r.state = 1; }, 8, "Connected"},
        {"state 2", [](Reply& r) { r.state = 2; }, 8, "Unknown"},
        {"type in the low four bits", [](Reply& r) { r.type = 0x31; }, 1, "1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        List().DeleteRows(rowstate::Any);
        Probe().m_nRowCount = 0;
        Probe().EmptyDeviceTable();
        Reply reply;
        c.change(reply);
        const std::vector<uint8_t> bytes = reply.Bytes();
        ASSERT_EQ(Dlg().ParseSearchReply(bytes.data(), int(bytes.size())), int(bytes.size()));
        EXPECT_EQ(List().GetItemText(0, c.column), c.expected);
    }
}

TEST_F(MainDlgTest, SearchReplyFillsTheNextRowAndStoresTheDatagram) {
    ListDevicesAt({50});
    Reply second = ReplyAt(51);
    second.state = 1;
    const std::vector<uint8_t> bytes = second.Bytes();
    ASSERT_EQ(Dlg().ParseSearchReply(bytes.data(), int(bytes.size())), 212);

    EXPECT_EQ(Probe().m_nRowCount, 2);
    EXPECT_EQ(List().GetItemCount(), 2);
    EXPECT_EQ(List().GetItemText(1, 1), QStringLiteral("2"));
    EXPECT_EQ(List().GetItemText(1, 5), QStringLiteral("192.168.0.51"));
    EXPECT_EQ(Probe().m_nReplyLen[1], 212);
    EXPECT_EQ(std::memcmp(Probe().m_byReply[1], bytes.data(), bytes.size()), 0);
    EXPECT_EQ(Probe().m_byReply[1][212], 0xCC);
    // An idle device keeps the reply colour, a connected one is grey; the text colour stays.
    for (int c = 0; c < 9; ++c) {
        EXPECT_EQ(List().GetCellBkColor(0, c), REPLY_BK) << c;
        EXPECT_EQ(List().GetCellBkColor(1, c), CONNECTED_BK) << c;
    }
    EXPECT_EQ(List().GetCellTextColor(0, 2), List().GetCellTextColor(1, 2));

    // Not a device information: nothing is taken.
    Reply ack = ReplyAt(52, 3);
    const std::vector<uint8_t> ackBytes = ack.Bytes();
    EXPECT_EQ(Dlg().ParseSearchReply(ackBytes.data(), 212), -1);
    EXPECT_EQ(Dlg().ParseSearchReply(bytes.data(), -1), -1);
    EXPECT_EQ(Probe().m_nRowCount, 2);
    EXPECT_EQ(List().GetItemCount(), 2);
}

TEST_F(MainDlgTest, NineByteReplyShowsTheFillBytes) {
    Dlg().DeviceSearchReq();
    Reply reply;
    reply.length = 9;
    FeedRing(*Probe().m_pBroadcastSocket, reply.Bytes());
    Tick(TIMER_BROADCAST_SEARCH);
    ASSERT_EQ(List().GetItemCount(), 1);
    EXPECT_EQ(RowTexts(List(), 0),
              (std::vector<QString>{"1", "QEV-C3XXX1", "CC-CC-CC-CC-CC-CC", "Enable",
                                    "204.204.204.204", "52428", "Slave", "Unknown"}));
    EXPECT_EQ(Probe().m_nReplyLen[0], 9);
}

TEST_F(MainDlgTest, ASlotThatIsNoSearchReplyIsPassedOver) {
    Dlg().DeviceSearchReq();
    CBroadcastSocket& ring = *Probe().m_pBroadcastSocket;
    FeedRing(ring, ReplyAt(50, 3).Bytes()); // an acknowledgement, not a search reply
    FeedRing(ring, ReplyAt(51).Bytes());
    FeedRing(ring, ReplyAt(52, 2).Bytes());
    FeedRing(ring, ReplyAt(53).Bytes());
    // One slot per tick: the stray ones cost a tick each, the replies become rows 0 and 1.
    Tick(TIMER_BROADCAST_SEARCH, 1);
    EXPECT_EQ(List().GetItemCount(), 0);
    Tick(TIMER_BROADCAST_SEARCH, 1);
    ASSERT_EQ(List().GetItemCount(), 1);
    EXPECT_EQ(List().GetItemText(0, 5), QStringLiteral("192.168.0.51"));
    Tick(TIMER_BROADCAST_SEARCH, 2);
    ASSERT_EQ(List().GetItemCount(), 2);
    EXPECT_EQ(List().GetItemText(1, 1), QStringLiteral("2"));
    EXPECT_EQ(List().GetItemText(1, 5), QStringLiteral("192.168.0.53"));
    Tick(TIMER_BROADCAST_SEARCH, 101);
    EXPECT_FALSE(Running(TIMER_BROADCAST_SEARCH));
    EXPECT_EQ(m_boxes.Count(QStringLiteral("No device has found.")), 0);
}

TEST_F(MainDlgTest, OnlyStrayDatagramsEndTheSearchWithNoDevice) {
    Probe().m_dlgSearch.m_nSearchMethod = 0;
    Dlg().DeviceSearchReq();
    FeedRing(*Probe().m_pMulticastSocket, ReplyAt(50, 3).Bytes());
    Tick(TIMER_MULTICAST_SEARCH, 102);
    EXPECT_EQ(List().GetItemCount(), 0);
    EXPECT_FALSE(Running(TIMER_MULTICAST_SEARCH));
    EXPECT_EQ(m_boxes.Count(QStringLiteral("No device has found.")), 1);
}

TEST_F(MainDlgTest, ARefusedDatagramInTheWriteSlotIsNotLookedAt) {
    Dlg().DeviceSearchReq();
    CBroadcastSocket& ring = *Probe().m_pBroadcastSocket;
    // The socket refuses an untagged datagram: its slot keeps a length but is not taken.
    std::memset(ring.WriteSlot(), 'x', 9);
    ring.Store(9, 0);
    ASSERT_EQ(ring.Length(0), 9);
    Tick(TIMER_BROADCAST_SEARCH, 3);
    FeedRing(ring, ReplyAt(51).Bytes());
    Tick(TIMER_BROADCAST_SEARCH, 1);
    ASSERT_EQ(List().GetItemCount(), 1);
    EXPECT_EQ(List().GetItemText(0, 5), QStringLiteral("192.168.0.51"));
}

TEST_F(MainDlgTest, StatusReplyGreysAConnectedDeviceOnly) {
    ListDevicesAt({50});
    List().SetCheck(0, true);
    Probe().m_nSelectedRow = 0;
    const std::vector<QString> before = RowTexts(List(), 0);

    Reply idle = ReplyAt(50);
    FeedUnicast(idle.Bytes());
    Probe().m_pUnicastSocket->ClearReceived();
    EXPECT_EQ(Dlg().ParseStatusReply(Probe().m_pUnicastSocket->Buffer(), 212), -1);
    FeedUnicast(idle.Bytes());
    EXPECT_EQ(Dlg().ParseStatusReply(Probe().m_pUnicastSocket->Buffer(), 212), 1);
    EXPECT_EQ(RowTexts(List(), 0), before);
    EXPECT_EQ(List().GetCheck(0), 1);
    EXPECT_EQ(List().GetCellBkColor(0, 3), REPLY_BK);

    Reply connected = ReplyAt(50);
    connected.state = 1;
    connected.name = {'O', 'T', 'H', 'E', 'R'};
    FeedUnicast(connected.Bytes());
    EXPECT_EQ(Dlg().ParseStatusReply(Probe().m_pUnicastSocket->Buffer(), 212), 0);
    EXPECT_EQ(List().GetItemText(0, 8), QStringLiteral("Connected"));
    EXPECT_EQ(List().GetItemText(0, 2), before[1]); // the reply is not shown or stored
    EXPECT_EQ(List().GetCheck(0), 0);
    EXPECT_EQ(List().GetCellBkColor(0, 3), CONNECTED_BK);
    EXPECT_EQ(List().GetCellTextColor(0, 3), COLORREF(0));
    EXPECT_EQ(Probe().m_byReply[0][10], 'D');

    Reply odd = ReplyAt(50);
    odd.state = 7;
    FeedUnicast(odd.Bytes());
    EXPECT_EQ(Dlg().ParseStatusReply(Probe().m_pUnicastSocket->Buffer(), 212), 0);
    EXPECT_EQ(List().GetItemText(0, 8), QStringLiteral("Unknown"));
}

TEST_F(MainDlgTest, SetupReplyAndResetAckRefreshTheRowInTheirColours) {
    ListDevicesAt({50, 51});
    struct Case {
        const char* what;
        uint8_t type;
        COLORREF text;
        QString emptyName;
    };
    const Case cases[] = {
        {"setup reply", 3, 0x00B000, ""},
        {"reset acknowledgement", 9, 0x0000B0, "QEV-C3XXX2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        List().SetCheck(1, true);
        Probe().m_nSelectedRow = 1;
        Reply reply = ReplyAt(77, c.type);
        reply.name = {0};
        FeedUnicast(reply.Bytes());
        const uint8_t* pSlot = Probe().m_pUnicastSocket->Buffer();
        const int r =
            c.type == 3 ? Dlg().ParseSetupReply(pSlot, 212) : Dlg().ParseAckReply(pSlot, 212, 9);
        ASSERT_EQ(r, 212);
        EXPECT_EQ(List().GetItemCount(), 2);
        EXPECT_EQ(List().GetItemText(1, 2), c.emptyName);
        EXPECT_EQ(List().GetItemText(1, 5), QStringLiteral("192.168.0.77"));
        EXPECT_EQ(List().GetCheck(1), 0);
        EXPECT_EQ(List().GetCellTextColor(1, 4), c.text);
        EXPECT_EQ(List().GetCellBkColor(1, 4), REPLY_BK);
        EXPECT_EQ(Probe().m_byReply[1][37], 77);
        EXPECT_EQ(List().GetItemText(0, 5), QStringLiteral("192.168.0.50"));
    }

    // The wrong type, or nothing received, changes nothing.
    FeedUnicast(ReplyAt(99, 1).Bytes());
    EXPECT_EQ(Dlg().ParseSetupReply(Probe().m_pUnicastSocket->Buffer(), 212), -1);
    EXPECT_EQ(Dlg().ParseAckReply(Probe().m_pUnicastSocket->Buffer(), 212, 9), -1);
    FeedUnicast(ReplyAt(99, 9).Bytes());
    Probe().m_pUnicastSocket->ClearReceived();
    EXPECT_EQ(Dlg().ParseAckReply(Probe().m_pUnicastSocket->Buffer(), 212, 9), -1);
    EXPECT_EQ(List().GetItemText(1, 5), QStringLiteral("192.168.0.77"));
}

TEST_F(MainDlgTest, ARowTheListDoesNotShowColoursNothing) {
    ListDevicesAt({50, 51});
    // Every cell's colours, to see that none changed.
    auto colours = [this] {
        std::vector<COLORREF> all;
        for (int row = 0; row < 2; ++row)
            for (int c = 0; c < 9; ++c) {
                all.push_back(List().GetCellBkColor(row, c));
                all.push_back(List().GetCellTextColor(row, c));
            }
        return all;
    };
    const std::vector<COLORREF> before = colours();
    auto expectRowsUntouched = [&] { EXPECT_EQ(colours(), before); };
    Reply connected = ReplyAt(50);
    connected.state = 1;
    for (int s : {-1, 5, 1000}) {
        SCOPED_TRACE(s);
        Probe().m_nSelectedRow = s;
        FeedUnicast(connected.Bytes());
        EXPECT_EQ(Dlg().ParseStatusReply(Probe().m_pUnicastSocket->Buffer(), 212), 0);
        expectRowsUntouched();
    }

    // Slot 5 exists in the table, though not in the list: the acknowledgement is stored.
    Probe().m_nSelectedRow = 5;
    FeedUnicast(ReplyAt(55, 9).Bytes());
    EXPECT_EQ(Dlg().ParseAckReply(Probe().m_pUnicastSocket->Buffer(), 212, 9), 212);
    EXPECT_EQ(Probe().m_byReply[5][37], 55);
    expectRowsUntouched();

    // A setup poll that gets no answer marks no other row disconnected.
    Probe().m_nSelectedRow = 1000;
    Probe().StartSequence(qvl::ops::EOperation::Setup, {1000});
    Tick(TIMER_STATUS_POLL, 11);
    EXPECT_FALSE(Running(TIMER_STATUS_POLL));
    expectRowsUntouched();
    EXPECT_EQ(List().GetItemText(0, 8), QStringLiteral("Idle"));
}

TEST_F(MainDlgTest, ShortAckKeepsThePreviousReplysOtherBytes) {
    ListDevicesAt({50});
    Probe().m_nSelectedRow = 0;
    Reply ack = ReplyAt(60, 9);
    ack.length = 12; // tag, type and the first name bytes only
    ack.name = {'N', 'E'};
    std::vector<uint8_t> bytes = ack.Bytes();
    FeedUnicast(bytes);
    ASSERT_EQ(Dlg().ParseAckReply(Probe().m_pUnicastSocket->Buffer(), 12, 9), 12);
    EXPECT_EQ(List().GetItemText(0, 5), QStringLiteral("192.168.0.50"));
    EXPECT_EQ(List().GetItemText(0, 2), QStringLiteral("NEV1"));
    EXPECT_EQ(Probe().m_nReplyLen[0], 12);
}

TEST_F(MainDlgTest, A257thReplyIsNotTakenAndTheSearchStillEnds) {
    Dlg().DeviceSearchReq();
    CBroadcastSocket& ring = *Probe().m_pBroadcastSocket;
    for (int i = 0; i < 256; ++i) {
        FeedRing(ring, ReplyAt(uint8_t(i)).Bytes());
        Tick(TIMER_BROADCAST_SEARCH);
    }
    ASSERT_EQ(Probe().m_nRowCount, 256);
    ASSERT_EQ(List().GetItemCount(), 256);

    // The ring wraps: the 257th datagram lands in slot 0.
    Reply extra = ReplyAt(1);
    extra.name = {'X'};
    FeedRing(ring, extra.Bytes());
    EXPECT_EQ(ring.WriteIndex(), 1);
    const std::vector<uint8_t> bytes = extra.Bytes();
    EXPECT_EQ(Dlg().ParseSearchReply(bytes.data(), 212), -1);
    Tick(TIMER_BROADCAST_SEARCH, 101);

    EXPECT_FALSE(Running(TIMER_BROADCAST_SEARCH));
    EXPECT_EQ(Probe().m_nRowCount, 256);
    EXPECT_EQ(List().GetItemCount(), 256);
    EXPECT_EQ(List().GetItemText(0, 2), QStringLiteral("DEV1"));
    EXPECT_EQ(Probe().m_byReply[0][10], 'D');
    EXPECT_EQ(List().GetItemText(255, 1), QStringLiteral("256"));
    EXPECT_EQ(EnabledButtons(), AllButtons());
    EXPECT_TRUE(m_boxes.Calls().empty());
}

// 300 devices answer one search: the list keeps 256, and the line under the adapter box says
// how many more answered, by MAC, whether the replies came faster than the list takes them
// (the ring wraps over ones not read yet) or one per tick.
TEST_F(MainDlgTest, DevicesBeyondTheTableAreCountedByMac) {
    auto device = [](int i) {
        Reply r = ReplyAt(uint8_t(i));
        r.mac[4] = uint8_t(i >> 8);
        r.mac[5] = uint8_t(i);
        return r.Bytes();
    };
    for (const bool bBurst : {true, false}) {
        SCOPED_TRACE(bBurst ? "all at once" : "one per tick");
        List().DeleteRows(rowstate::Any);
        Dlg().DeviceSearchReq();
        CBroadcastSocket& ring = *Probe().m_pBroadcastSocket;
        for (int i = 0; i < 300; ++i) {
            FeedRing(ring, device(i));
            if (!bBurst)
                Tick(TIMER_BROADCAST_SEARCH);
        }
        if (bBurst)
            Tick(TIMER_BROADCAST_SEARCH, DEVICE_SLOTS);
        // Repeats, of a listed device and of one beyond the table, and a stray acknowledgement.
        FeedRing(ring, device(299));
        FeedRing(ring, device(0));
        FeedRing(ring, ReplyAt(7, 9).Bytes());
        Tick(TIMER_BROADCAST_SEARCH, 400);
        ASSERT_FALSE(Running(TIMER_BROADCAST_SEARCH));
        EXPECT_EQ(List().GetItemCount(), 256);
        EXPECT_EQ(Probe().m_pAdapterNote->text(),
                  QStringLiteral("256 listed; 44 more devices answered"));
        EXPECT_EQ(EnabledButtons(), AllButtons());
        EXPECT_TRUE(m_boxes.Calls().empty());
    }

    // One more than the table holds; a search that fits says where it looked, as before.
    List().DeleteRows(rowstate::Any);
    Dlg().DeviceSearchReq();
    for (int i = 0; i < 257; ++i)
        FeedRing(*Probe().m_pBroadcastSocket, device(i));
    Tick(TIMER_BROADCAST_SEARCH, 400);
    EXPECT_EQ(Probe().m_pAdapterNote->text(), QStringLiteral("256 listed; 1 more device answered"));
    List().DeleteRows(rowstate::Any);
    Dlg().DeviceSearchReq();
    FeedRing(*Probe().m_pBroadcastSocket, device(1));
    Tick(TIMER_BROADCAST_SEARCH, 400);
    EXPECT_TRUE(Probe().m_pAdapterNote->text().startsWith(QStringLiteral("1 found on ")))
        << Probe().m_pAdapterNote->text().toStdString();
}
