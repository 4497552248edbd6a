/*
 * Drives the firmware upgrade dialog through its fields and buttons and checks the message boxes,
 * the result, the dialog's members and the bytes of fwupdate.dat. Opening the dialog reads path
 * and address from that file, and an accepted OK writes them back. The upgrade period is not in
 * the file: it lives in the dialog object and carries over when the same object is opened again.
 * The dialog is created without a modal loop, so a press that leaves it open returns to the test,
 * which then destroys the window itself.
 */
#include "upgrade_test_support.h"

#include "../dialogs/dialog_test_support.h"
#include "platform/file_dialog.h"
#include "res/resource.h"
#include "res/resources.h"
#include "upgrade/upgrade_dlg.h"

#include <QAccessible>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>

namespace {

const char* const READ_ERROR = "Couldn't find the fwupdate.dat file for reading data!!";
const char* const WRITE_ERROR = "Couldn't find the fwupdate.dat file for writing data!!";

// The configuration home and the box recorder are declared before the dialog, so they exist first
// and outlive it.
class UpgradeDlgTest : public ::testing::Test {
protected:
    // The browse icon is loaded from a ":/res" path, so the resources are registered before a
    // dialog is created.
    void SetUp() override { InitQvlResources(); }
    void TearDown() override { ClearFileDialogAnswers(); }

    // Opens the dialog (no modal loop), with a device checked or not.
    void Open(bool bNoDeviceChecked = true) {
        // Set before Create, since the address field is enabled or disabled while the dialog
        // opens.
        m_dlg.m_bNoDeviceChecked = bNoDeviceChecked ? 1 : 0;
        // A failing ASSERT in a helper leaves only the helper. The test itself would run on and
        // fail at its own checks.
        ASSERT_TRUE(m_dlg.Create());
    }
    QString Text(int id) { return m_dlg.GetDlgItemText(id); }
    QString Address() { return Text(IDC_IP_BOOT_LOADER); }

    CConfigHome m_home;
    CMessageBoxRecorder m_boxes;
    CUpgradeDlg m_dlg;
};

TEST(UpgradeTemplate, BrowseIconIsInTheResources) {
    InitQvlResources();
    const QImage icon(QStringLiteral(":/res/icon140.png"));
    ASSERT_FALSE(icon.isNull());
    EXPECT_EQ(icon.size(), QSize(32, 32));
    EXPECT_TRUE(icon.hasAlphaChannel());
}

TEST(UpgradeTemplate, ControlsTextsAndFrame) {
    const DialogTemplate& t = UpgradeDialogTemplate();
    EXPECT_EQ(t.id, IDD_UPGRADE);
    EXPECT_EQ(t.caption.toStdString(), "Firmware Upgrade");
    EXPECT_EQ(t.fontFace.toStdString(), "System");
    EXPECT_EQ(t.fontPointSize, 10);
    EXPECT_EQ(t.cx, 253);
    EXPECT_EQ(t.cy, 153);
    // The flags listed are the ones that must be present, not the full set: an entry of 0 passes
    // whatever flags the control has.
    const struct {
        int id;
        ControlKind kind;
        const char* text;
        unsigned flags;
    } controls[] = {
        {IDOK, ControlKind::DefPushButton, "Upgrade Firmware", ctlflag::Multiline},
        {IDCANCEL, ControlKind::PushButton, "Cancel", 0},
        {IDC_IP_BOOT_LOADER, ControlKind::IpAddress, "", 0},
        {IDC_EDIT_FIRMWARE_PATH, ControlKind::Edit, "", 0},
        {IDC_BUTTON_BROWSE, ControlKind::PushButton, "", 0},
        {IDC_ICON_BROWSE, ControlKind::Bitmap, ":/res/icon140.png", ctlflag::Hidden},
        {IDC_EDIT_UPGRADE_PERIOD, ControlKind::Edit, "", ctlflag::Number},
    };
    for (const auto& c : controls) {
        SCOPED_TRACE(c.id);
        const ControlTemplate* ctl = t.Find(c.id);
        ASSERT_NE(ctl, nullptr);
        EXPECT_EQ(ctl->kind, c.kind);
        EXPECT_EQ(ctl->text.toStdString(), c.text);
        EXPECT_EQ(ctl->flags & c.flags, c.flags);
        // Inside the dialog.
        EXPECT_GE(ctl->x, 0);
        EXPECT_GE(ctl->y, 0);
        EXPECT_LE(ctl->x + ctl->cx, t.cx);
        EXPECT_LE(ctl->y + ctl->cy, t.cy);
    }
    // The labels share the id IDC_STATIC, so a search by id cannot tell them apart. Joining them
    // in template order checks their number, order, wording and hidden state in one comparison.
    QStringList statics;
    for (const ControlTemplate& c : t.controls)
        if (c.id == IDC_STATIC)
            statics << c.text + ((c.flags & ctlflag::Hidden) ? QStringLiteral(" (hidden)") : "");
    EXPECT_EQ(statics.join(QLatin1Char('|')).toStdString(),
              "Production Firmware Path|IP Address for Boot Loader|Timer|Upgrade Period |"
              "(sec / device)|Firmware Upgrade Notes|"
              "1. Set a proper IP address with the same segment as the IP address of your PC|"
              "2. Select a correct Velmor firmware code|3. Disable Windows Firewall|"
              "4. Enable only one network card on your PC|Web address (hidden)");
}

TEST_F(UpgradeDlgTest, FirstOpeningWithoutTheFile) {
    Open();
    ASSERT_EQ(m_boxes.Calls().size(), 1u) << Texts(m_boxes).toStdString();
    EXPECT_EQ(m_boxes.Calls()[0].text.toStdString(), READ_ERROR);
    EXPECT_EQ(m_boxes.Calls()[0].caption.toStdString(), "ERROR");
    EXPECT_EQ(m_boxes.Calls()[0].type & MB_TYPEMASK, MB_OK);
    EXPECT_TRUE(m_dlg.IsOpen());
    EXPECT_EQ(Text(IDC_EDIT_FIRMWARE_PATH), QString());
    // Without a file the address is blank, which is a different state from 0.0.0.0.
    EXPECT_TRUE(m_dlg.GetDlgItem(IDC_IP_BOOT_LOADER).IsBlank());
    EXPECT_TRUE(m_dlg.GetDlgItem(IDC_IP_BOOT_LOADER).IsWindowEnabled());
    // 10 is the period a new dialog object starts with. It is also the lowest value the dialog
    // accepts.
    EXPECT_EQ(Text(IDC_EDIT_UPGRADE_PERIOD), QStringLiteral("10"));
    EXPECT_FALSE(m_dlg.GetDlgItem(IDC_ICON_BROWSE).IsWindowVisible());
    auto* pBrowse = qobject_cast<QPushButton*>(m_dlg.GetDlgItem(IDC_BUTTON_BROWSE).widget());
    ASSERT_NE(pBrowse, nullptr);
    EXPECT_FALSE(pBrowse->icon().isNull()) << "icon 140 on the browse button";
    EXPECT_TRUE(m_dlg.GetDlgItem(IDC_EDIT_FIRMWARE_PATH).HasFocus());
}

TEST_F(UpgradeDlgTest, OpeningShowsTheFileAsWritten) {
    const struct {
        QByteArray bytes;
        const char* path;
        const char* address;
    } cases[] = {
        {"/fw/a.bin\r\n192.168.0.50\r\n", "/fw/a.bin", "192.168.0.50"},
        {"/fw/a.bin\n192.168.0.50\n", "/fw/a.bin", "192.168.0.50"},
        {"/fw/a.bin\r\n192.168.0.50", "/fw/a.bin", "192.168.0.50"}, // no line end
        {"C:/fw/a.bin\r\n1.2.3.4\r\n", "C:/fw/a.bin", "1.2.3.4"},   // native: no "\" put in
        {"/fw/a.bin\r\nabc\r\n", "/fw/a.bin", "255.255.255.255"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes.toStdString());
        // Written before Open, because the dialog reads the file while it is being created.
        m_home.Write(c.bytes);
        m_boxes.Clear();
        Open();
        EXPECT_TRUE(m_boxes.Calls().empty()) << Texts(m_boxes).toStdString();
        EXPECT_EQ(Text(IDC_EDIT_FIRMWARE_PATH).toStdString(), c.path);
        EXPECT_EQ(m_dlg.m_strFirmwarePath.toStdString(), c.path);
        EXPECT_EQ(Address().toStdString(), c.address);
        // Closes the window so that the next pass creates it anew and reads the next file.
        m_dlg.DestroyWindow();
    }
}

TEST_F(UpgradeDlgTest, BlankAddressIsSavedAsZerosAndEveryAcceptedPathSurvives) {
    const QString strE = QString::fromUtf8("\xc3\xa9"); // two bytes in UTF-8
    // The limit is tested from below in both units: one slash and 127 letters make 128 bytes, and
    // four characters plus 62 letters of two bytes each make 4 + 124 = 128 bytes.
    const QString paths[] = {
        QStringLiteral("/fw/a.bin"),
        QStringLiteral("/") + QString(127, QLatin1Char('a')), // 128
        QStringLiteral("/") + QString(126, QLatin1Char('b')), // 127
        QStringLiteral("/fw/") + strE.repeated(62),           // 128 bytes, 66 characters
        QStringLiteral("/fw/with space/and\\backslash.bin"),
    };
    for (const QString& strPath : paths) {
        SCOPED_TRACE(strPath.toStdString());
        Open();
        m_dlg.SetDlgItemText(IDC_EDIT_FIRMWARE_PATH, strPath);
        m_dlg.GetDlgItem(IDC_IP_BOOT_LOADER).ClearAddress();
        m_boxes.Clear();
        PressButton(m_dlg, Press::Ok);
        EXPECT_TRUE(m_boxes.Calls().empty()) << Texts(m_boxes).toStdString();
        // The dialog must really be closed here, as the same object is opened again below.
        ASSERT_FALSE(m_dlg.IsOpen());
        EXPECT_EQ(m_dlg.GetModalResult(), IDOK);
        EXPECT_EQ(m_home.Read(), strPath.toUtf8() + "\r\n0.0.0.0\r\n");

        Open();
        EXPECT_EQ(m_dlg.m_strFirmwarePath, strPath);
        // A blank address does not come back as blank: it was saved as zeros and is shown as
        // 0.0.0.0.
        EXPECT_EQ(Address(), QStringLiteral("0.0.0.0"));
        m_dlg.DestroyWindow();
    }
}

TEST_F(UpgradeDlgTest, PathLimitCountsTheBytesOfTheBootFileField) {
    const QString strE = QString::fromUtf8("\xc3\xa9");
    // The second path has only 67 characters but 4 + 124 + 1 = 129 bytes. Its refusal shows that
    // bytes are counted, although the message speaks of characters.
    const QString tooLong[] = {
        QStringLiteral("/") + QString(128, QLatin1Char('a')),             // 129 characters
        QStringLiteral("/fw/") + strE.repeated(62) + QStringLiteral("x"), // 129 bytes, 67 chars
    };
    for (const QString& strPath : tooLong) {
        SCOPED_TRACE(strPath.toStdString());
        // A known content is stored first, so the comparison at the end of the pass proves that a
        // refused OK writes nothing.
        m_home.Write("/fw/old.bin\r\n1.2.3.4\r\n");
        Open();
        m_dlg.SetDlgItemText(IDC_EDIT_FIRMWARE_PATH, strPath);
        // Drops whatever Open has reported, so the text compared below comes from the press alone.
        m_boxes.Clear();
        PressButton(m_dlg, Press::Ok);
        EXPECT_EQ(Texts(m_boxes).toStdString(), "Please enter no more than 128 characters.");
        EXPECT_TRUE(m_dlg.IsOpen());
        EXPECT_TRUE(m_dlg.GetDlgItem(IDC_EDIT_FIRMWARE_PATH).HasFocus());
        EXPECT_EQ(m_home.Read(), QByteArray("/fw/old.bin\r\n1.2.3.4\r\n"));
        m_dlg.DestroyWindow();
    }
}

TEST_F(UpgradeDlgTest, WithADeviceCheckedTheStoredAddressIsShownDisabledAndKept) {
    m_home.Write("/fw/a.bin\r\n10.1.2.3\r\n");
    // Passing false stands for a checked device, which disables the address field.
    Open(false);
    CControl address = m_dlg.GetDlgItem(IDC_IP_BOOT_LOADER);
    EXPECT_FALSE(address.IsWindowEnabled());
    EXPECT_EQ(Address(), QStringLiteral("10.1.2.3"));
    m_dlg.SetDlgItemText(IDC_EDIT_FIRMWARE_PATH, QStringLiteral("/fw/b.bin"));
    PressButton(m_dlg, Press::Ok);
    EXPECT_EQ(m_dlg.GetModalResult(), IDOK);
    // OK rewrites the whole file. The disabled field still supplies its address, so only the path
    // changes.
    EXPECT_EQ(m_home.Read(), QByteArray("/fw/b.bin\r\n10.1.2.3\r\n"));
}

TEST_F(UpgradeDlgTest, PeriodOutOfRangeHoldsTheDialogOpenByEitherButton) {
    m_home.Write("/fw/a.bin\r\n10.1.2.3\r\n");
    const struct {
        const char* text;
        Press press;
        const char* message; // "" for none
        bool bOpen;
        // The number is stored before its range is checked, so a refused 5 or 1001 stays in the
        // member. An empty field gives no number and leaves the 10 from before.
        int nPeriod;
    } cases[] = {
        {"5", Press::Cancel, "Please enter an integer between 10 and 1000.", true, 5},
        {"5", Press::Ok, "Please enter an integer between 10 and 1000.", true, 5},
        {"1001", Press::CloseBox, "Please enter an integer between 10 and 1000.", true, 1001},
        {"", Press::Ok, "Please enter an integer.", true, 10},
        {"20", Press::Cancel, "", false, 20},
        {"1000", Press::Ok, "", false, 1000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.text << " " << PressName(c.press));
        // Refused values stay in the dialog object, so each pass starts again from a valid period
        // that the opened dialog can show.
        m_dlg.m_nUpgradePeriod = 10;
        Open();
        m_dlg.SetDlgItemText(IDC_EDIT_UPGRADE_PERIOD, QString::fromLatin1(c.text));
        m_boxes.Clear();
        PressButton(m_dlg, c.press);
        // With no box recorded Texts gives an empty string, which matches the "" of the accepted
        // cases.
        EXPECT_EQ(Texts(m_boxes).toStdString(), c.message);
        EXPECT_EQ(m_dlg.IsOpen(), c.bOpen);
        EXPECT_EQ(m_dlg.m_nUpgradePeriod, c.nPeriod);
        if (c.bOpen) {
            EXPECT_TRUE(m_dlg.GetDlgItem(IDC_EDIT_UPGRADE_PERIOD).HasFocus());
        }
        // Refused passes leave the window open, and the next pass could not start from a fresh
        // opening without this.
        m_dlg.DestroyWindow();
    }
}

TEST_F(UpgradeDlgTest, CancelKeepsThePeriodInMemoryAndLeavesTheFileAlone) {
    m_home.Write("/fw/a.bin\r\n10.1.2.3\r\n");
    Open();
    // All three fields are changed, but only the period outlasts Cancel. A period within range is
    // needed here, since Cancel would otherwise be refused.
    m_dlg.SetDlgItemText(IDC_EDIT_UPGRADE_PERIOD, QStringLiteral("20"));
    m_dlg.SetDlgItemText(IDC_EDIT_FIRMWARE_PATH, QStringLiteral("/fw/typed.bin"));
    m_dlg.SetDlgItemText(IDC_IP_BOOT_LOADER, QStringLiteral("9.9.9.9"));
    PressButton(m_dlg, Press::Cancel);
    ASSERT_FALSE(m_dlg.IsOpen());
    EXPECT_EQ(m_dlg.GetModalResult(), IDCANCEL);
    EXPECT_EQ(m_home.Read(), QByteArray("/fw/a.bin\r\n10.1.2.3\r\n"));

    // The same object is opened again: the period comes from its member, path and address from the
    // unchanged file.
    Open();
    EXPECT_EQ(Text(IDC_EDIT_UPGRADE_PERIOD), QStringLiteral("20"));
    // The path comes from the file again.
    EXPECT_EQ(Text(IDC_EDIT_FIRMWARE_PATH), QStringLiteral("/fw/a.bin"));
    EXPECT_EQ(Address(), QStringLiteral("10.1.2.3"));
}

TEST_F(UpgradeDlgTest, AFileThatCannotBeWrittenIsReportedAndTheDialogStillCloses) {
    QFile blocker(m_home.Home() + QStringLiteral("/qvl")); // a file where the folder belongs
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    Open();
    m_dlg.SetDlgItemText(IDC_EDIT_FIRMWARE_PATH, QStringLiteral("/fw/a.bin"));
    // Opening has already complained that the file cannot be read. Clearing the recorder leaves
    // the write error as the only box to check.
    m_boxes.Clear();
    PressButton(m_dlg, Press::Ok);
    ASSERT_EQ(m_boxes.Calls().size(), 1u);
    EXPECT_EQ(m_boxes.Calls()[0].text.toStdString(), WRITE_ERROR);
    EXPECT_EQ(m_boxes.Calls()[0].caption.toStdString(), "ERROR");
    EXPECT_FALSE(m_dlg.IsOpen());
    // A failed write does not undo OK: the result is still IDOK, and the path typed stays in the
    // member for the caller.
    EXPECT_EQ(m_dlg.GetModalResult(), IDOK);
    EXPECT_EQ(m_dlg.m_strFirmwarePath, QStringLiteral("/fw/a.bin"));
}

TEST_F(UpgradeDlgTest, BrowseTakesTheChosenPathAndPutsTheStoredPeriodBack) {
    m_home.Write("/fw/a.bin\r\n10.1.2.3\r\n");
    Open();
    // Typed into the field only. The stored period is still 10, and the difference shows below
    // which of the two the dialog puts back.
    m_dlg.SetDlgItemText(IDC_EDIT_UPGRADE_PERIOD, QStringLiteral("55"));
    // The answer must be queued before the click, because the file dialog is asked for during it.
    // An empty optional means cancelled.
    QueueFileDialogAnswer(std::nullopt);
    m_dlg.GetDlgItem(IDC_BUTTON_BROWSE).Click();
    EXPECT_EQ(Text(IDC_EDIT_FIRMWARE_PATH), QStringLiteral("/fw/a.bin"));
    EXPECT_EQ(Text(IDC_EDIT_UPGRADE_PERIOD), QStringLiteral("55")) << "cancelled: nothing changes";

    QueueFileDialogAnswer(QStringLiteral("/home/u/images/new image.bin"));
    m_dlg.GetDlgItem(IDC_BUTTON_BROWSE).Click();
    EXPECT_EQ(Text(IDC_EDIT_FIRMWARE_PATH), QStringLiteral("/home/u/images/new image.bin"));
    // Taking over a chosen file refills the field from the stored period, so the typed 55 gives
    // way to 10.
    EXPECT_EQ(Text(IDC_EDIT_UPGRADE_PERIOD), QStringLiteral("10"));
    const FileDialogRequest& request = LastFileDialogRequest();
    EXPECT_FALSE(request.save);
    // The filter is a description and its pattern, each closed by a bar.
    EXPECT_EQ(request.filter.toStdString(), "Binary files(*.bin)|*.bin|");
    EXPECT_EQ(request.defaultName, QString());
    EXPECT_TRUE(m_boxes.Calls().empty()) << Texts(m_boxes).toStdString();
}

TEST_F(UpgradeDlgTest, EveryControlHasTheNameAScreenReaderNeeds) {
    Open();
    // The browse button shows an icon and has no text in the template, so its name must be set
    // separately. An empty description here means that there must be none.
    const struct {
        int id;
        const char* name;
        const char* description;
    } controls[] = {
        {IDC_EDIT_FIRMWARE_PATH, "Production Firmware Path", ""},
        {IDC_BUTTON_BROWSE, "Browse", "Browse for the production firmware file"},
        {IDC_IP_BOOT_LOADER, "IP Address for Boot Loader", ""},
        {IDC_EDIT_UPGRADE_PERIOD, "Upgrade Period", "(sec / device)"},
        {IDOK, "Upgrade Firmware", ""},
        {IDCANCEL, "Cancel", ""},
    };
    for (const auto& c : controls) {
        SCOPED_TRACE(c.id);
        // The query needs an existing widget, so the dialog has to be open, though it does not
        // have to run modally.
        QAccessibleInterface* pAccess =
            QAccessible::queryAccessibleInterface(m_dlg.GetDlgItem(c.id).widget());
        ASSERT_NE(pAccess, nullptr);
        EXPECT_EQ(pAccess->text(QAccessible::Name).toStdString(), c.name);
        EXPECT_EQ(pAccess->text(QAccessible::Description).toStdString(), c.description);
    }
}

} // namespace
