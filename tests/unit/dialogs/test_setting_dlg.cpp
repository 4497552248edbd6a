/*
 * Checks how the settings dialog reads its three number fields when the user leaves it by OK,
 * Cancel or the close box. The table test types one bad value into a fresh dialog per row and
 * compares the prompt, whether the dialog stays open, and the members afterwards. The other two
 * tests cover a bad field between two good ones, and values carried from one modal opening to the
 * next. Message boxes are collected by a recorder that is created before the dialog, and a modal
 * opening is driven by a responder that must be queued before DoModal is called.
 */
#include "dialog_test_support.h"

#include "dialogs/setting_dlg.h"
#include "res/resource.h"

#include <gtest/gtest.h>

namespace {

// One row holds the text typed into one control, the button pressed and the state expected
// afterwards. The other two fields keep their starting values of 10, 15 and 10, so a row's numbers
// differ from these just where the typed number was taken over.
struct SettingCase {
    int id;
    const char* text;
    Press press;
    const char* message;
    bool bStaysOpen;
    int nSearch, nReboot, nRestore; // members afterwards
};

// Out of range holds the dialog open by either button and keeps the number read; a field
// that is not a number keeps the old value, so Cancel closes after its prompt but OK does not.
const SettingCase SETTING_CASES[] = {
    {IDC_EDIT_SEARCH_PERIOD, "4", Press::Ok, "Please enter an integer between 5 and 1000.", true, 4,
     15, 10},
    {IDC_EDIT_SEARCH_PERIOD, "4", Press::Cancel, "Please enter an integer between 5 and 1000.",
     true, 4, 15, 10},
    {IDC_EDIT_SEARCH_PERIOD, "4", Press::CloseBox, "Please enter an integer between 5 and 1000.",
     true, 4, 15, 10},
    {IDC_EDIT_REBOOT_PERIOD, "5", Press::Cancel, "Please enter an integer between 10 and 1000.",
     true, 10, 5, 10},
    {IDC_EDIT_RESTORE_PERIOD, "1001", Press::Cancel, "Please enter an integer between 10 and 1000.",
     true, 10, 15, 1001},
    {IDC_EDIT_SEARCH_PERIOD, "abc", Press::Ok, "Please enter an integer.", true, 10, 15, 10},
    {IDC_EDIT_SEARCH_PERIOD, "abc", Press::Cancel, "Please enter an integer.", false, 10, 15, 10},
    {IDC_EDIT_REBOOT_PERIOD, "", Press::Cancel, "Please enter an integer.", false, 10, 15, 10},
};

TEST(SettingDlg, InvalidFieldPromptsOnceAndDecidesWhetherTheDialogCloses) {
    for (const SettingCase& c : SETTING_CASES) {
        SCOPED_TRACE(testing::Message()
                     << "control " << c.id << " = \"" << c.text << "\", " << PressName(c.press));
        // The recorder and the dialog are new for each row, so the single box expected below
        // belongs to this row and the members start from their defaults.
        CMessageBoxRecorder boxes;
        CSettingDlg dlg;
        ASSERT_TRUE(dlg.Create());
        dlg.SetDlgItemText(c.id, QString::fromUtf8(c.text));
        PressButton(dlg, c.press);

        // Fatal on purpose, because the next lines index the first call.
        ASSERT_EQ(boxes.Calls().size(), 1u) << Texts(boxes).toStdString();
        EXPECT_EQ(boxes.Calls()[0].text.toStdString(), c.message);
        EXPECT_EQ(boxes.Calls()[0].type & MB_ICONMASK, MB_ICONEXCLAMATION);
        EXPECT_EQ(dlg.IsOpen(), c.bStaysOpen);
        // A dialog that stays open must put the user back into the bad field with its text
        // selected, ready to be typed over. In the table a dialog closes just by Cancel, so the
        // other branch expects IDCANCEL.
        if (c.bStaysOpen) {
            EXPECT_TRUE(dlg.GetDlgItem(c.id).HasFocus());
            EXPECT_TRUE(dlg.GetDlgItem(c.id).HasSelectedAll());
        } else {
            EXPECT_EQ(dlg.GetModalResult(), IDCANCEL);
        }
        EXPECT_EQ(dlg.m_nSearchPeriod, c.nSearch);
        EXPECT_EQ(dlg.m_nRebootPeriod, c.nReboot);
        EXPECT_EQ(dlg.m_nRestorePeriod, c.nRestore);
    }
}

TEST(SettingDlg, ReadingStopsAtTheFirstInvalidFieldInExchangeOrder) {
    CMessageBoxRecorder boxes;
    CSettingDlg dlg;
    ASSERT_TRUE(dlg.Create());
    // Order is 1062, 1063, 1009: the search period before the bad field is taken, the
    // restore period after it is not.
    dlg.SetDlgItemText(IDC_EDIT_SEARCH_PERIOD, QStringLiteral("50"));
    dlg.SetDlgItemText(IDC_EDIT_REBOOT_PERIOD, QStringLiteral("x"));
    dlg.SetDlgItemText(IDC_EDIT_RESTORE_PERIOD, QStringLiteral("99"));
    dlg.OnOK();

    EXPECT_EQ(Texts(boxes).toStdString(), "Please enter an integer.");
    EXPECT_TRUE(dlg.IsOpen());
    EXPECT_TRUE(dlg.GetDlgItem(IDC_EDIT_REBOOT_PERIOD).HasFocus());
    EXPECT_EQ(dlg.m_nSearchPeriod, 50);
    // 15 is the value from before, since "x" gave no number. The restore period stays 10 although
    // 99 lies in its range, because reading had already stopped.
    EXPECT_EQ(dlg.m_nRebootPeriod, 15);
    EXPECT_EQ(dlg.m_nRestorePeriod, 10);
}

TEST(SettingDlg, ValuesAcceptedByCancelAreKeptAndShownAtTheNextOpening) {
    CMessageBoxRecorder boxes;
    CSettingDlg dlg;
    PushModalResponder([](CDialog& d) {
        EXPECT_EQ(d.GetDlgItemText(IDC_EDIT_SEARCH_PERIOD).toStdString(), "10");
        EXPECT_EQ(d.GetDlgItemText(IDC_EDIT_REBOOT_PERIOD).toStdString(), "15");
        EXPECT_EQ(d.GetDlgItemText(IDC_EDIT_RESTORE_PERIOD).toStdString(), "10");
        // 5 and 1000 are the ends of the allowed ranges and must pass without a prompt.
        d.SetDlgItemText(IDC_EDIT_SEARCH_PERIOD, QStringLiteral("5"));
        d.SetDlgItemText(IDC_EDIT_REBOOT_PERIOD, QStringLiteral("1000"));
        // Blanks around the number are accepted: " 250 " is read as 250 and shown as "250" at the
        // second opening.
        d.SetDlgItemText(IDC_EDIT_RESTORE_PERIOD, QStringLiteral(" 250 "));
        d.GetDlgItem(IDCANCEL).Click();
    });
    // The result is IDCANCEL, yet the members below have changed: Cancel reads the fields as OK
    // does.
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    EXPECT_EQ(dlg.m_nSearchPeriod, 5);
    EXPECT_EQ(dlg.m_nRebootPeriod, 1000);
    EXPECT_EQ(dlg.m_nRestorePeriod, 250);

    PushModalResponder([](CDialog& d) {
        EXPECT_EQ(d.GetDlgItemText(IDC_EDIT_SEARCH_PERIOD).toStdString(), "5");
        EXPECT_EQ(d.GetDlgItemText(IDC_EDIT_REBOOT_PERIOD).toStdString(), "1000");
        EXPECT_EQ(d.GetDlgItemText(IDC_EDIT_RESTORE_PERIOD).toStdString(), "250");
        d.GetDlgItem(IDOK).Click();
    });
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_TRUE(boxes.Calls().empty()) << Texts(boxes).toStdString();
    // Both responders must have been used up; one left over would act in a later modal dialog.
    EXPECT_EQ(PendingModalResponders(), 0);
}

} // namespace
