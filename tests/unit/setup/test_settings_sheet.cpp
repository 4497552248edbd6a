// Save and Load from the setup sheet itself: its password gate, its item texts and its table
// of what a Load takes.
#include "unit/protocol/config_check_cases.h"
#include "unit/setup/setup_test_support.h"

#include "platform/dialog.h"
#include "platform/file_dialog.h"
#include "platform/message_box.h"
#include "protocol/config_checks.h"
#include "protocol/config_items.h"
#include "protocol/config_record.h"
#include "res/resource.h"
#include "setup/device_setup_main.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

#include <functional>
#include <string>

using namespace qvltest;
using qvltest::ConfigCheckCase;
using qvltest::ConfigCheckCases;
using namespace qvl::protocol;

namespace {

// Line k (1-based) of a file, with its line end.
std::string Line(const std::string& file, int k) {
    std::size_t start = 0;
    for (int n = 1; n < k; ++n)
        start = file.find('\n', start) + 1;
    const std::size_t end = file.find('\n', start);
    return file.substr(start, end == std::string::npos ? std::string::npos : end + 1 - start);
}

class SettingsSheetTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        m_owner.m_pSheet = &m_sheet;
        SetDevicePassword(m_owner.m_byReply.data(), PASSWORD);
        ClearModalResponders();
        ClearFileDialogAnswers();
    }
    void TearDown() override {
        ClearModalResponders();
        ClearFileDialogAnswers();
    }

    // Opens the sheet, runs act on it, then closes it with Esc.
    void WithSheet(const std::function<void(CDeviceSetupMain&)>& act) {
        PushModalResponder([act](CDialog& dlg) {
            auto& sheet = static_cast<CDeviceSetupMain&>(dlg);
            act(sheet);
            if (sheet.IsOpen())
                sheet.OnCancel();
        });
        m_sheet.DoModal();
    }
    // Save (button 2) or Load (12321) with the password typed and the file chosen.
    static void Press(CDeviceSetupMain& sheet, int button, const QString& password,
                      const QString& path) {
        PushModalResponder([password](CDialog& dlg) {
            dlg.SetDlgItemText(1011, password);
            dlg.GetDlgItem(IDOK).Click();
        });
        QueueFileDialogAnswer(path);
        sheet.GetDlgItem(button).Click();
        EXPECT_TRUE(sheet.IsOpen());
    }
    QString Path(const char* name) const { return m_dir.filePath(name); }

    static constexpr uint16_t PASSWORD = 1234;
    QTemporaryDir m_dir;
    CMessageBoxRecorder m_boxes;
    CSheetOwner m_owner;
    CDeviceSetupMain m_sheet{&m_owner};
};

TEST_F(SettingsSheetTest, SaveLoadSaveThroughThePasswordGate) {
    const QString first = Path("first.log");
    std::string bytes;
    WithSheet([&](CDeviceSetupMain& sheet) {
        // A wrong password: no dialog, no file.
        Press(sheet, IDCANCEL, "4321", first);
        EXPECT_EQ(m_boxes.Count("Password Error !!"), 1);
        EXPECT_FALSE(QFile::exists(first));
        ClearFileDialogAnswers();

        m_boxes.Clear();
        Press(sheet, IDCANCEL, "1234", first);
        EXPECT_EQ(m_boxes.Count("File saved."), 1);
    });
    bytes = ReadAll(first);
    EXPECT_EQ(Line(bytes, 1), "PLANT7                   // ( 1) Device name\r\n");
    EXPECT_EQ(Line(bytes, 2), "00-0A-1B-C2-FF-05        // ( 2) MAC address\r\n");
    EXPECT_EQ(Line(bytes, 20), std::string(25, ' ') + "// (20) Connection timeout (min)\r\n");
    EXPECT_EQ(Line(bytes, 28), std::string(25, ' ') + "// (28) PASSWORD (1000~9999)\r\n");
    EXPECT_EQ(Line(bytes, 74), "1234                     // (74) Safe On Output   \r\n");
    EXPECT_EQ(Line(bytes, 91), "115" + std::string(21, ' '));

    // Another device in the sheet; Load gives it the file's values, and its Save the same file.
    std::vector<uint8_t>& reply = m_owner.m_byReply;
    std::memcpy(reply.data() + 10, "OTHER\0", 6);
    SetBaudRate(reply.data(), 1);
    SetIpv4(reply.data(), ConfigDatagram::STATIC_IP, 0x0A000005);
    SetOutputWord(reply.data(), ConfigDatagram::POWER_ON_OUTPUT, 0x0f0f);
    SetChannel(reply.data(), 15, 7);
    m_boxes.Clear();
    WithSheet([&](CDeviceSetupMain& sheet) {
        EXPECT_EQ(sheet.GetConfigItemText(0), "OTHER");
        Press(sheet, ID_APPLY_NOW, "1234", first);
        EXPECT_TRUE(m_boxes.Calls().empty()) << m_boxes.Calls().front().text.toStdString();
        EXPECT_EQ(sheet.m_pageNetwork.GetDlgItemText(1011), "PLANT7");
        EXPECT_EQ(sheet.m_pageNetwork.GetDlgItemText(1018), "192.168.0.50");
        EXPECT_EQ(sheet.m_pageSerial.GetDlgItemText(1029), "1234");
        EXPECT_FALSE(sheet.m_pageNetwork.GetDlgItem(1013).IsWindowEnabled());
        Press(sheet, IDCANCEL, "1234", Path("second.log"));
    });
    EXPECT_EQ(ReadAll(Path("second.log")), bytes);
}

TEST_F(SettingsSheetTest, LoadKeepsThePasswordsAndWhatItDoesNotTake) {
    const QString path = Path("device.log");
    WithSheet([&](CDeviceSetupMain& sheet) { Press(sheet, IDCANCEL, "1234", path); });
    std::string bytes = ReadAll(path);
    // Numbers in lines 20 and 28, an empty line 3 (the mode), a malformed static IP in line 6.
    auto replace = [&](int k, const std::string& value) {
        const std::string old = Line(bytes, k);
        std::string line = value + std::string(24 - value.size(), ' ') + old.substr(24);
        bytes.replace(bytes.find(old), old.size(), line);
    };
    replace(20, "9999");
    replace(28, "9999");
    replace(3, "");
    replace(6, "192.168.0.300");
    ASSERT_TRUE(WriteAll(path, bytes));

    m_boxes.Clear();
    WithSheet([&](CDeviceSetupMain& sheet) {
        sheet.m_pageNetwork.GetDlgItem(1048).Click(); // Client/Slave
        ASSERT_EQ(sheet.GetConfigItemText(2), "1");
        Press(sheet, ID_APPLY_NOW, "1234", path);
        ASSERT_EQ(m_boxes.Calls().size(), 1u);
        EXPECT_EQ(m_boxes.Calls()[0].text,
                  "Item is empty!!\nLine 3\n\nNot an IP address of four numbers 0 to 255, left "
                  "as it was:\nLine 6");
        EXPECT_EQ(sheet.GetConfigItemText(2), "1"); // the mode radios as they were
        EXPECT_EQ(sheet.m_pageNetwork.GetDlgItemText(1018), "192.168.0.50");
        EXPECT_EQ(sheet.m_pageNetwork.m_wDevicePassword, PASSWORD);
        EXPECT_EQ(sheet.GetConfigItemText(19), "28513");

        // The next Save asks for the same password as before the load.
        m_boxes.Clear();
        Press(sheet, IDCANCEL, "9999", Path("refused.log"));
        EXPECT_EQ(m_boxes.Count("Password Error !!"), 1);
        ClearFileDialogAnswers();
        m_boxes.Clear();
        Press(sheet, IDCANCEL, "1234", Path("taken.log"));
        EXPECT_EQ(m_boxes.Count("File saved."), 1);
    });
    EXPECT_FALSE(QFile::exists(Path("refused.log")));
}

// A number out of its range in a file is not loaded: the Load's notice names its line and
// what the item accepts, and the channel keeps its value. Put into the page that is not shown
// another way, it stops Submit with that page's prompt, on that page, before anything is
// encoded.
TEST_F(SettingsSheetTest, SubmitChecksThePageThatIsNotShownToo) {
    const QString path = Path("device.log");
    WithSheet([&](CDeviceSetupMain& sheet) { Press(sheet, IDCANCEL, "1234", path); });
    std::string bytes = ReadAll(path);
    bytes.replace(bytes.rfind(Line(bytes, 91)), std::string::npos, "70000" + std::string(19, ' '));
    ASSERT_TRUE(WriteAll(path, bytes));

    m_boxes.Clear();
    WithSheet([&](CDeviceSetupMain& sheet) {
        Press(sheet, ID_APPLY_NOW, "1234", path);
        ASSERT_EQ(m_boxes.Calls().size(), 1u);
        EXPECT_EQ(m_boxes.Calls()[0].text,
                  "Not a value the setting offers, left as it was:\nLine 91, digital input "
                  "channel 16 value: a number from 0 to 65535");
        EXPECT_EQ(sheet.GetConfigItemText(90), "115");
        ASSERT_EQ(sheet.GetActiveIndex(), 0);

        m_boxes.Clear();
        ASSERT_EQ(sheet.SetConfigItemText("70000", 90), 1);
        // Were the range not checked, the password step would ask: let it be cancelled.
        PushModalResponder([](CDialog& dlg) { dlg.GetDlgItem(IDCANCEL).Click(); });
        sheet.GetDlgItem(IDOK).Click();
        ClearModalResponders();
        EXPECT_TRUE(sheet.IsOpen());
        ASSERT_EQ(m_boxes.Calls().size(), 1u);
        EXPECT_EQ(m_boxes.Calls()[0].text, "Please enter an integer between 0 and 65535.");
        EXPECT_EQ(sheet.GetActiveIndex(), 1);
        EXPECT_TRUE(std::all_of(std::begin(sheet.m_bySetupRequest),
                                std::end(sheet.m_bySetupRequest),
                                [](uint8_t b) { return b == 0; }));
    });
}

// A device that reports a value outside a list is shown and saved as it reports it, and its
// file loads back into it without a word; into a device with a value of the list, that line is
// refused.
TEST_F(SettingsSheetTest, AValueTheDeviceReportsLoadsBackIntoIt) {
    SetBaudRate(m_owner.m_byReply.data(), 15);
    const QString path = Path("device.log");
    WithSheet([&](CDeviceSetupMain& sheet) {
        EXPECT_EQ(sheet.GetConfigItemText(ITEM_BAUD_RATE), "-1");
        Press(sheet, IDCANCEL, "1234", path);
    });
    EXPECT_EQ(Line(ReadAll(path), 22).substr(0, 3), "-1 ");
    m_boxes.Clear();
    WithSheet([&](CDeviceSetupMain& sheet) { Press(sheet, ID_APPLY_NOW, "1234", path); });
    EXPECT_TRUE(m_boxes.Calls().empty());

    SetBaudRate(m_owner.m_byReply.data(), 5);
    m_boxes.Clear();
    WithSheet([&](CDeviceSetupMain& sheet) {
        Press(sheet, ID_APPLY_NOW, "1234", path);
        EXPECT_EQ(sheet.GetConfigItemText(ITEM_BAUD_RATE), "5");
    });
    ASSERT_EQ(m_boxes.Calls().size(), 1u);
    EXPECT_TRUE(m_boxes.Calls()[0].text.contains("Line 22, baud rate: 0 to 8 (0 921600"));
}

// The whole-configuration check's table through Load: a refused line is named in the notice
// with its item and leaves the control as it was; an accepted one is taken without a word.
TEST_F(SettingsSheetTest, LoadHoldsEachLineToWhatItsControlAccepts) {
    const QString saved = Path("device.log");
    WithSheet([&](CDeviceSetupMain& sheet) { Press(sheet, IDCANCEL, "1234", saved); });
    const std::string bytes = ReadAll(saved);
    for (const ConfigCheckCase& c : ConfigCheckCases()) {
        SCOPED_TRACE(testing::Message() << "line " << c.item + 1 << " '" << c.value << "'");
        std::string edited = bytes;
        const std::string old = Line(edited, c.item + 1);
        edited.replace(edited.find(old), old.size(),
                       c.value + std::string(24 - std::strlen(c.value), ' ') + old.substr(24));
        const QString path = Path("edited.log");
        ASSERT_TRUE(WriteAll(path, edited));
        m_boxes.Clear();
        WithSheet([&](CDeviceSetupMain& sheet) {
            const std::string before = sheet.GetConfigItemText(c.item);
            Press(sheet, ID_APPLY_NOW, "1234", path);
            const std::string after = sheet.GetConfigItemText(c.item);
            if (c.accepted) {
                EXPECT_TRUE(m_boxes.Calls().empty()) << m_boxes.Calls()[0].text.toStdString();
                EXPECT_TRUE(SameItemValue(c.item, after, c.value)) << after;
                return;
            }
            ASSERT_EQ(m_boxes.Calls().size(), 1u);
            const QString text = m_boxes.Calls()[0].text;
            EXPECT_TRUE(text.startsWith("Not a value the setting offers, left as it was:\nLine " +
                                        QString::number(c.item + 1) + ", " +
                                        QString::fromLatin1(FindConfigItem(c.item)->m_strMeaning)))
                << text.toStdString();
            EXPECT_EQ(after, before);
        });
    }
}

} // namespace
