// The two pages of the setup sheet: their controls where the layout puts them, the names
// assistive technology reads, and the rules that enable, disable, show and hide controls.
#include "unit/setup/setup_test_support.h"

#include "platform/message_box.h"
#include "res/resource.h"
#include "setup/device_setup_main.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QWidget>

using namespace qvltest;

namespace {

// One expected control, in dialog units that ExpectPlaced turns into pixels. An id is unique only
// within its page: 1020 is Heart Beat on the network page and Data bits on the serial page, so a
// row has to be checked against the page its table belongs to.
struct Placed {
    int id;
    const char* text; // button text, or the accessible name of an edit or list
    int x, y, cx, cy;
    // The state right after Create on the owner's initial reply, not a fixed property: the device
    // type and mode tests expect other states for several of the same ids.
    bool enabled;
};

// Dialog 132 as laid out, in dialog units (lists: the height includes the dropped list).
const Placed NETWORK_CONTROLS[] = {
    {1011, "Device Name", 82, 7, 91, 14, true},
    {1012, "MAC Address", 82, 25, 91, 14, false},
    {1019, "DHCP", 82, 46, 91, 59, true},
    {1047, "Server/Master", 7, 61, 59, 10, true},
    {1013, "Listening IP", 82, 68, 91, 14, false},
    {1018, "Listening IP", 82, 68, 91, 14, true},
    {1014, "Data listening port", 82, 86, 91, 14, true},
    {1048, "Client/Slave", 7, 102, 62, 10, true},
    {1023, "Module Name", 266, 7, 91, 14, false},
    {1015, "Netmask", 266, 30, 91, 14, true},
    {1016, "Gateway", 266, 49, 91, 14, true},
    {1017, "DNS Server", 266, 67, 91, 14, true},
    {1036, "Transmit Time/Plus", 266, 84, 91, 14, true},
    {1020, "Heart Beat", 266, 103, 42, 59, true},
    {1021, "Maximun Connection", 266, 123, 42, 59, true},
    {1037, "TCP Keep Alive Timer", 266, 141, 42, 59, true},
    {1035, "New Password", 266, 158, 40, 15, true},
    {1022, "Firmware Version", 266, 177, 39, 15, false},
    {1052, "UDP", 191, 205, 30, 10, true},
    {1010, "Auto connect after reboot", 202, 215, 62, 15, true},
    {1053, "TCP", 191, 232, 29, 10, true},
    {1054, "Broadcast", 282, 209, 47, 10, true},
    {1055, "Multicast", 281, 223, 45, 10, true},
};

// Every row is enabled because the layout test opens the sheet with the activation counter at 0,
// before the serial page's rules apply. Once Open sets the counter to 2, the status edits 1032 and
// 1033 are expected disabled for every device type.
const Placed SERIAL_CONTROLS[] = {
    {1024, "Baud rate", 108, 23, 69, 155, true},
    {1020, "Data bits", 108, 46, 69, 85, true},
    {1021, "Parity", 108, 68, 69, 59, true},
    {1023, "Stop bits", 108, 91, 69, 59, true},
    {1022, "Flow Control", 108, 114, 69, 59, true},
    {1031, "Slave ID", 107, 148, 68, 14, true},
    {1026, "Polling  Setting", 107, 180, 68, 59, true},
    {1027, "System Mode", 107, 196, 68, 59, true},
    {1028, "Velmor Checksum Setting", 107, 212, 68, 59, true},
    {1029, "Power On Mode Output", 107, 228, 68, 14, true},
    {1030, "Safe On Mode Output", 107, 242, 68, 14, true},
    {1032, "Digital Output Status", 270, 7, 68, 14, true},
    {1033, "Digital Input Status", 270, 22, 68, 14, true},
};

// Gives the accessible name first and falls back to the caption for radio buttons and check boxes.
// Another kind of control without an accessible name yields an empty string, which matches no
// table row, so a forgotten name fails the test.
QString NameOf(QWidget* w) {
    if (!w->accessibleName().isEmpty())
        return w->accessibleName();
    if (auto* button = qobject_cast<QAbstractButton*>(w))
        return button->text();
    return {};
}

// Compares a single control with its row. The trace adds the control's id to each failure, since
// the callers run this in loops.
void ExpectPlaced(CWnd& page, const Placed& c) {
    SCOPED_TRACE(testing::Message() << "control " << c.id);
    QWidget* w = page.GetDlgItem(c.id).widget();
    // The fatal check leaves this function only, so a missing control is reported without being
    // dereferenced and the caller's loop goes on to the next row.
    ASSERT_NE(w, nullptr);
    // The units come from the page's own font, so the expected pixels follow whatever font the
    // test machine supplies.
    const DialogBaseUnits units = GetDialogBaseUnits(page.GetWidget()->font());
    EXPECT_EQ(w->x(), DluToPixelsX(units, c.x));
    EXPECT_EQ(w->y(), DluToPixelsY(units, c.y));
    EXPECT_EQ(w->width(), DluToPixelsX(units, c.cx));
    // A closed combo box is just as tall as its visible line, so a table height such as 59 for
    // DHCP has nothing to be compared with here.
    if (!qobject_cast<QComboBox*>(w)) {
        EXPECT_EQ(w->height(), DluToPixelsY(units, c.cy));
    }
    EXPECT_EQ(NameOf(w), QString::fromLatin1(c.text));
    EXPECT_EQ(w->isEnabled(), c.enabled);
}

// Reads the entries in list order, so comparing with a literal list checks the order as well as
// the texts. The order matters because code selects by index: the DHCP test picks "Enable" as
// index 1.
QStringList Entries(CWnd& page, int id) {
    QStringList list;
    CControl ctl = page.GetDlgItem(id);
    for (int i = 0; i < ctl.GetCount(); ++i)
        list << ctl.GetLBText(i);
    return list;
}

// Collects the labels placed directly on the page, leaving out those nested inside other widgets.
// Repeated texts are kept, which lets the layout test count the "To" labels.
QStringList Labels(CWnd& page) {
    QStringList labels;
    for (QLabel* label : page.GetWidget()->findChildren<QLabel*>(Qt::FindDirectChildrenOnly))
        labels << label->text();
    return labels;
}

class SetupPagesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The sheet gets its owner in the constructor, but the owner's pointer back has to be set
        // here, before a test creates the window.
        m_owner.m_pSheet = &m_sheet;
        // The counter is a global and outlives the fixture. Without the reset, a test's result
        // would depend on which tests ran before it.
        g_nSerialPageActivations = 0;
    }
    // This also runs after tests that have already destroyed the window themselves, so
    // DestroyWindow has to tolerate a sheet that is not open.
    void TearDown() override { m_sheet.DestroyWindow(); }

    // Opens the sheet without a modal loop on the owner's reply; the serial page's rules apply
    // from its third activation on, as after the first opening of a run.
    void Open(int deviceType, bool clientMode, uint16_t uidRow2Port) {
        using namespace qvl::protocol;
        // The whole reply is replaced first; the mode and port are then written into the new
        // bytes. In the other order both settings would be lost.
        m_owner.m_byReply = ConfigReply(deviceType);
        SetMode(m_owner.m_byReply.data(), clientMode);
        // Rows are counted from 0 here, so index 1 is the second row of the UID table.
        SetUidPort(m_owner.m_byReply.data(), 1, uidRow2Port);
        // Must precede Create, which itself activates the serial page: starting from 2, that
        // activation is the third and the rules take effect.
        g_nSerialPageActivations = 2;
        // A failure here ends Open but not the calling test, which would go on with a sheet that
        // was not created.
        ASSERT_TRUE(m_sheet.Create());
    }

    bool Enabled(CWnd& page, int id) { return page.GetDlgItem(id).IsWindowEnabled(); }
    bool Visible(CWnd& page, int id) { return page.GetDlgItem(id).IsWindowVisible(); }

    CMessageBoxRecorder m_boxes;
    // Declared before the sheet, which is given its address: members are built in this order and
    // destroyed in reverse, so the owner outlives the sheet.
    CSheetOwner m_owner;
    CDeviceSetupMain m_sheet{&m_owner};
};

} // namespace

// Uses Create rather than Open, so the counter stays at 0 and the owner's initial reply decides
// the enabled states.
TEST_F(SetupPagesTest, ControlsSitWhereTheLayoutPutsThemWithTheirNamesAndEntries) {
    ASSERT_TRUE(m_sheet.Create());
    CWnd& net = m_sheet.m_pageNetwork;
    CWnd& serial = m_sheet.m_pageSerial;
    EXPECT_EQ(m_sheet.m_pageNetwork.GetTitle(), QStringLiteral("Network Setting"));
    EXPECT_EQ(m_sheet.m_pageSerial.GetTitle(), QStringLiteral("Serial Port & Modbus Setting"));
    const DialogBaseUnits netUnits = GetDialogBaseUnits(net.GetWidget()->font());
    // Both page sizes are computed with the network page's units, so this also expects the two
    // pages to use the same font metrics.
    EXPECT_EQ(net.GetWidget()->size(),
              QSize(DluToPixelsX(netUnits, 381), DluToPixelsY(netUnits, 263)));
    EXPECT_EQ(serial.GetWidget()->size(),
              QSize(DluToPixelsX(netUnits, 419), DluToPixelsY(netUnits, 277)));

    for (const Placed& c : NETWORK_CONTROLS)
        ExpectPlaced(net, c);
    // The ids of a column are not consecutive, so they are listed by row: starts[1] is 1039, the
    // start edit of row 2.
    const int starts[8] = {1034, 1039, 1040, 1041, 1042, 1043, 1044, 1045};
    const int ends[8] = {1038, 1046, 1049, 1050, 1051, 1056, 1057, 1058};
    const int ips[8] = {1032, 1059, 1060, 1061, 1062, 1063, 1064, 1065};
    const int ports[8] = {1033, 1066, 1067, 1068, 1069, 1070, 1071, 1072};
    for (int r = 0; r < 8; ++r) {
        const int y = 126 + 16 * r;
        // The address and port of the first row sit two units above its range edits, at 124
        // against 126. From row 2 on the four share one y, 142 for row 2.
        const int yAddress = r == 0 ? y - 2 : y;
        // Placed stores a bare pointer, so the names are built in local strings that live past the
        // ExpectPlaced calls.
        const std::string row = std::to_string(r + 1);
        const std::string start = "UID Range row " + row + " start";
        const std::string end = "UID Range row " + row + " end";
        const std::string ip = "Client/Slave IP Address row " + row;
        const std::string port = "Port row " + row;
        ExpectPlaced(net, {starts[r], start.c_str(), 12, y, 21, 14, false});
        ExpectPlaced(net, {ends[r], end.c_str(), 55, y, 18, 14, false});
        // The address edit is the one enabled control in a row here, as the type and mode test
        // expects of server mode, where the ports are disabled too.
        ExpectPlaced(net, {ips[r], ip.c_str(), 76, yAddress, 74, 14, true});
        ExpectPlaced(net, {ports[r], port.c_str(), 152, yAddress, 25, 14, false});
    }
    for (const Placed& c : SERIAL_CONTROLS)
        ExpectPlaced(serial, c);
    for (int k = 1; k <= 16; ++k) {
        const std::string name = "Digital Input CH" + std::to_string(k);
        // Channel 1 is id 1034 at y 37 and channel 16 is id 1049 at y 262, which ends at 276, just
        // inside the page height of 277.
        ExpectPlaced(serial, {1033 + k, name.c_str(), 270, 37 + 15 * (k - 1), 67, 14, true});
    }

    EXPECT_EQ(Entries(net, 1019), QStringList({"Disable", "Enable"}));
    EXPECT_EQ(Entries(net, 1020), QStringList({"Disable", "Enable"}));
    EXPECT_EQ(Entries(net, 1021).size(), 16);
    EXPECT_EQ(Entries(net, 1021).last(), QStringLiteral("16"));
    EXPECT_EQ(Entries(net, 1037), QStringList({"1", "2", "3", "4", "5", "6", "7"}));
    EXPECT_EQ(Entries(serial, 1024), QStringList({"921600", "115200", "57600", "38400", "19200",
                                                  "9600", "4800", "2400", "1200"}));
    EXPECT_EQ(Entries(serial, 1020), QStringList({"5", "6", "7", "8"}));
    EXPECT_EQ(Entries(serial, 1021), QStringList({"Odd", "Even", "None"}));
    EXPECT_EQ(Entries(serial, 1023), QStringList({"1", "1.5", "2"}));
    EXPECT_EQ(Entries(serial, 1022), QStringList({"Xon/Xoff", "Hardware", "None"}));
    EXPECT_EQ(Entries(serial, 1026), QStringList({"High", "Low"}));
    EXPECT_EQ(Entries(serial, 1027), QStringList({"Power On Mode", "Safe On Mode", "Pair Mode"}));
    EXPECT_EQ(Entries(serial, 1028), QStringList({"Disable", "Enable"}));

    const QStringList netLabels = Labels(net);
    for (const char* label : {"Device Name",
                              "MAC Address",
                              "DHCP",
                              "Listening IP",
                              "Data listening port",
                              "UID Range",
                              "Client/Slave IP Address",
                              "Port",
                              "To",
                              "Module Name",
                              "Netmask",
                              "Gateway",
                              "DNS Server",
                              "Transmit Time/Plus",
                              "Heart Beat",
                              "Maximun Connection",
                              "TCP Keep Alive Timer",
                              "New Password",
                              "(0~65535)",
                              "Firmware Version"})
        EXPECT_TRUE(netLabels.contains(QString::fromLatin1(label))) << label;
    // The contains check above is satisfied by a single "To"; the count demands one for each of
    // the eight UID rows.
    EXPECT_EQ(netLabels.count(QStringLiteral("To")), 8);
    // The new password is typed unseen, and the name edit takes the eleven bytes of the field.
    EXPECT_EQ(qobject_cast<QLineEdit*>(net.GetDlgItem(1035).widget())->echoMode(),
              QLineEdit::Password);
    EXPECT_EQ(net.GetDlgItem(1011).GetLimitText(), 11);
}

// Opens the sheet for each of the eight device types in both modes, sixteen openings in total, and
// compares the enabled controls with the type's row.
TEST_F(SetupPagesTest, DeviceTypeAndModeDecideWhatCanBeEdited) {
    // A flag can stand for several controls: serialLists covers the five port lists, slaveId also
    // covers System Mode and the checksum setting, and outputs covers both output edits.
    struct Case {
        int type;
        bool serialLists, slaveId, polling, outputs;
        int channels; // channels 1..n editable
    };
    const Case cases[] = {
        {0, true, false, false, false, 0}, {1, true, false, false, false, 0},
        {2, false, true, false, true, 0},  {3, false, true, true, false, 16},
        {4, false, true, true, true, 4},   {5, false, true, true, true, 8},
        {6, false, true, true, true, 16},  {7, false, true, true, true, 16},
    };
    for (const Case& c : cases) {
        for (bool client : {false, true}) {
            SCOPED_TRACE(testing::Message()
                         << "device type " << c.type << (client ? " client" : " server"));
            // The port is nonzero so that the UID table is not held closed by the rule that
            // UidTableNeedsTheSecondDestinationsPort tests.
            Open(c.type, client, 502);
            CWnd& net = m_sheet.m_pageNetwork;
            CWnd& serial = m_sheet.m_pageSerial;
            EXPECT_EQ(Enabled(net, 1036), c.type < 3);
            // The UID table serves a client-mode device of type 1 with a second destination.
            const bool table = client && c.type == 1;
            // The table is sampled at the first row's start and the last row's end and port, so a
            // loop that stops short of row 8 would show.
            EXPECT_EQ(Enabled(net, 1034), table);
            EXPECT_EQ(Enabled(net, 1058), table);
            EXPECT_EQ(Enabled(net, 1072), table);
            // Addresses and ports follow different rules. For a type 3 device in client mode the
            // first port 1033 is enabled, while the row 8 address 1065 and port 1072 are not.
            EXPECT_EQ(Enabled(net, 1065), !client || table);
            EXPECT_EQ(Enabled(net, 1033), client);
            EXPECT_EQ(Enabled(net, 1014), !client);
            for (int id : {1024, 1020, 1021, 1023, 1022})
                EXPECT_EQ(Enabled(serial, id), c.serialLists) << id;
            EXPECT_EQ(Enabled(serial, 1031), c.slaveId);
            EXPECT_EQ(Enabled(serial, 1027), c.slaveId);
            EXPECT_EQ(Enabled(serial, 1028), c.slaveId);
            EXPECT_EQ(Enabled(serial, 1026), c.polling);
            EXPECT_EQ(Enabled(serial, 1029), c.outputs);
            EXPECT_EQ(Enabled(serial, 1030), c.outputs);
            // For type 4, channels 1 to 4 (ids 1034 to 1037) are editable and 1038 to 1049 are
            // not. Type 3 has all sixteen editable although its outputs are disabled.
            for (int k = 1; k <= 16; ++k)
                EXPECT_EQ(Enabled(serial, 1033 + k), k <= c.channels) << "channel " << k;
            EXPECT_FALSE(Enabled(serial, 1032));
            EXPECT_FALSE(Enabled(serial, 1033));
            // The next round calls Create on the same sheet object, so the window is closed first.
            m_sheet.DestroyWindow();
        }
    }
}

// Type 1 in client mode opens the table when the second port is 502; here the port is 0 and
// nothing else differs, so row 2 must stay closed.
TEST_F(SetupPagesTest, UidTableNeedsTheSecondDestinationsPort) {
    Open(1, true, 0);
    EXPECT_FALSE(Enabled(m_sheet.m_pageNetwork, 1039));
    EXPECT_FALSE(Enabled(m_sheet.m_pageNetwork, 1059));
}

// Reopens one sheet object with different device types, because disabled states kept in the object
// or its pages could carry over from one opening to the next.
TEST_F(SetupPagesTest, AnEarlierDeviceTypeLeavesNothingDisabledInTheNextOpening) {
    Open(2, false, 0);
    EXPECT_FALSE(Enabled(m_sheet.m_pageSerial, 1024));
    m_sheet.DestroyWindow();
    // The next opening activates the serial page once before the type-1 device is decoded.
    m_owner.m_byReply = ConfigReply(1);
    // Create is called directly so that the activation counter runs on from the first opening
    // instead of being set back to 2.
    ASSERT_TRUE(m_sheet.Create());
    EXPECT_TRUE(Enabled(m_sheet.m_pageSerial, 1024));
    EXPECT_FALSE(Enabled(m_sheet.m_pageSerial, 1031));
    m_sheet.DestroyWindow();
    // The same check for the network page: type 3 disables Transmit Time/Plus, and the type 1
    // opening after it must enable it again.
    m_owner.m_byReply = ConfigReply(3);
    ASSERT_TRUE(m_sheet.Create());
    EXPECT_FALSE(Enabled(m_sheet.m_pageNetwork, 1036));
    m_sheet.DestroyWindow();
    m_owner.m_byReply = ConfigReply(1);
    ASSERT_TRUE(m_sheet.Create());
    EXPECT_TRUE(Enabled(m_sheet.m_pageNetwork, 1036));
}

// Follows one sheet through a chain of clicks. Each step starts from the state the previous one
// left, so the steps cannot be reordered.
TEST_F(SetupPagesTest, ExactlyOneTransportAndAtLeastOneManagementTypeStayTicked) {
    Open(1, false, 0);
    CWnd& net = m_sheet.m_pageNetwork;
    auto checked = [&](int id) { return net.GetDlgItem(id).GetCheck() == 1; };
    ASSERT_TRUE(checked(1052));
    ASSERT_FALSE(checked(1053));
    net.GetDlgItem(1010).Click(); // auto connect, allowed with UDP in server mode
    ASSERT_TRUE(checked(1010));

    net.GetDlgItem(1053).Click(); // TCP on
    EXPECT_TRUE(checked(1053));
    EXPECT_FALSE(checked(1052));
    EXPECT_FALSE(checked(1010));
    EXPECT_FALSE(Enabled(net, 1010));
    net.GetDlgItem(1053).Click(); // TCP off: UDP comes back, and with it auto connect
    EXPECT_TRUE(checked(1052));
    EXPECT_TRUE(Enabled(net, 1010));
    // Unticking the ticked transport selects the other one, so a click on either box acts as a
    // switch between the two.
    net.GetDlgItem(1052).Click(); // UDP off: TCP
    EXPECT_TRUE(checked(1053));
    EXPECT_FALSE(Enabled(net, 1010));

    ASSERT_TRUE(checked(1054));
    ASSERT_FALSE(checked(1055));
    net.GetDlgItem(1054).Click(); // Broadcast off: Multicast steps in
    EXPECT_FALSE(checked(1054));
    EXPECT_TRUE(checked(1055));
    net.GetDlgItem(1055).Click();
    EXPECT_TRUE(checked(1054));
    EXPECT_FALSE(checked(1055));

    // In client mode UDP does not bring auto connect back.
    net.GetDlgItem(1048).Click();
    // TCP is still ticked from the earlier UDP click, so this click clears it and UDP returns.
    net.GetDlgItem(1053).Click();
    EXPECT_TRUE(checked(1052));
    EXPECT_FALSE(Enabled(net, 1010));
}

// Edits 1013 and 1018 occupy the same rectangle on the page, so exactly one may be visible. The
// dynamic address stays disabled even while it is shown.
TEST_F(SetupPagesTest, DhcpShowsTheDynamicAddressInPlaceOfTheStaticOne) {
    Open(1, false, 0);
    CWnd& net = m_sheet.m_pageNetwork;
    EXPECT_FALSE(Visible(net, 1013));
    EXPECT_TRUE(Visible(net, 1018));
    auto* list = qobject_cast<QComboBox*>(net.GetDlgItem(1019).widget());
    list->setCurrentIndex(1);
    // Qt sends activated for a user's choice but not for setCurrentIndex, so the test emits it to
    // stand in for the user.
    emit list->activated(1);
    EXPECT_TRUE(Visible(net, 1013));
    EXPECT_FALSE(Enabled(net, 1013));
    EXPECT_FALSE(Visible(net, 1018));
    list->setCurrentIndex(0);
    emit list->activated(0);
    EXPECT_FALSE(Visible(net, 1013));
    EXPECT_TRUE(Visible(net, 1018));
}

// Validation does not depend on a field being enabled: with type 6 in server mode, 1033 and 1036
// are disabled, yet their bad values must still be refused.
TEST_F(SetupPagesTest, FieldsOutOfRangeAreRefusedWithThePagesPrompts) {
    Open(6, false, 0);
    struct Case {
        CWnd* page;
        int id;
        const char* text;
        const char* prompt;
    };
    // Most values lie one step past a limit, such as 65536, 1001, 256, five characters where 4 fit
    // and twelve where 11 fit. The "x" is no number at all and gets a prompt of its own.
    const Case cases[] = {
        {&m_sheet.m_pageNetwork, 1033, "65536", "Please enter an integer between 0 and 65535."},
        {&m_sheet.m_pageNetwork, 1035, "-1", "Please enter an integer between 0 and 65535."},
        {&m_sheet.m_pageNetwork, 1036, "1001", "Please enter an integer between 0 and 1000."},
        {&m_sheet.m_pageNetwork, 1014, "x", "Please enter a positive integer."},
        {&m_sheet.m_pageSerial, 1031, "256", "Please enter an integer between 0 and 255."},
        {&m_sheet.m_pageSerial, 1029, "12345", "Please enter no more than 4 characters."},
        {&m_sheet.m_pageNetwork, 1011, "ABCDEFGHIJKL", "Please enter no more than 11 characters."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        auto& page = static_cast<CDialog&>(*c.page);
        const QString old = page.GetDlgItemText(c.id);
        // Typing is limited for texts; a program-set text is not.
        qobject_cast<QLineEdit*>(page.GetDlgItem(c.id).widget())->setMaxLength(32767);
        page.SetDlgItemText(c.id, QString::fromLatin1(c.text));
        m_boxes.Clear();
        EXPECT_FALSE(page.UpdateData(true));
        // Exactly one box: the transfer has to stop at the first refused field.
        ASSERT_EQ(m_boxes.Calls().size(), 1u);
        EXPECT_EQ(m_boxes.Calls()[0].text, QString::fromLatin1(c.prompt));
        // The old text goes back so that the next case on this page has a single bad field;
        // otherwise this one could be refused first with the wrong prompt.
        page.SetDlgItemText(c.id, old);
    }
}

// A name as long as the device's field (the default name of row 10 and on) is taken as it is.
TEST_F(SetupPagesTest, ANameAsLongAsTheDevicesFieldIsTaken) {
    Open(6, false, 0);
    CDeviceSetupNetworkPage& page = m_sheet.m_pageNetwork;
    // Eleven characters, exactly the limit; the twelve-letter name in the test above is the first
    // length refused.
    page.SetDlgItemText(1011, QStringLiteral("QEV-C3XXX10"));
    m_boxes.Clear();
    EXPECT_TRUE(page.UpdateData(true));
    EXPECT_TRUE(m_boxes.Calls().empty());
    EXPECT_EQ(page.m_strDeviceName, "QEV-C3XXX10");
}

// Every text of both pages fits its control at the designed size, at any scale (ctest runs it
// at 1.5 and 2 too). With QVL_SCREENSHOT_DIR set the two pages are also saved there as images.
TEST_F(SetupPagesTest, NoTextIsClippedAtTheDesignedSize) {
    Open(6, false, 502);
    QWidget* sheet = m_sheet.GetWidget();
    sheet->show();
    for (CWnd* page :
         {static_cast<CWnd*>(&m_sheet.m_pageNetwork), static_cast<CWnd*>(&m_sheet.m_pageSerial)}) {
        for (QWidget* w : page->GetWidget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (auto* label = qobject_cast<QLabel*>(w)) {
                if (label->text().isEmpty() || !label->pixmap().isNull())
                    continue;
                EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->width())
                    << label->text().toStdString();
                EXPECT_LE(label->fontMetrics().height(), label->height())
                    << label->text().toStdString();
            } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
                EXPECT_LE(button->sizeHint().width(), button->width())
                    << button->text().toStdString();
                // The two-line check box is 15 units high, a pixel short of two full lines:
                // only the descent of its lower line ("after reboot" has no descenders).
                const auto lines = button->text().count(QLatin1Char('\n')) + 1;
                const QFontMetrics fm = button->fontMetrics();
                EXPECT_LE(lines * fm.height() - (lines - 1) * fm.descent(), button->height())
                    << button->text().toStdString();
            }
        }
    }
    const QByteArray dir = qgetenv("QVL_SCREENSHOT_DIR");
    if (dir.isEmpty())
        return;
    // At another scale (QT_SCALE_FACTOR) the name says which: screenshot-setup-network-x2.png.
    const QString strScale = qEnvironmentVariable("QT_SCALE_FACTOR");
    const QString strSuffix =
        strScale.isEmpty() || strScale == QLatin1String("1") ? QString() : "-x" + strScale;
    auto* tabs = m_sheet.GetTabControl();
    for (int i = 0; i < 2; ++i) {
        tabs->setCurrentIndex(i);
        const QString path = QString::fromLocal8Bit(dir) +
                             (i == 0 ? QStringLiteral("/screenshot-setup-network")
                                     : QStringLiteral("/screenshot-setup-serial")) +
                             strSuffix + QStringLiteral(".png");
        EXPECT_TRUE(sheet->grab().save(path)) << path.toStdString();
    }
}
