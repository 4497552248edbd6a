// The setup sheet end to end on one device's reply: the hand-over, Submit with its checks and
// the password step, the password gate of Save and Load, and the relabelled buttons.
#include "unit/protocol/config_check_cases.h"
#include "unit/setup/setup_test_support.h"

#include "platform/file_dialog.h"
#include "platform/message_box.h"
#include "protocol/config_record.h"
#include "res/resource.h"
#include "setup/device_setup_main.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include <array>
#include <functional>

using namespace qvltest;
using namespace qvl::protocol;

namespace {

const QString TEXT_NAME =
    QStringLiteral("Device name must LESS THAN 11 LETTERS\n2. NO SPACES between the letters.");
const QString TEXT_PORT =
    QStringLiteral("Port number(s) should greater than 100 or smaller than 65535.");
const QString TEXT_PASSWORD = QStringLiteral("Password Error !!");

// Joins the texts of all recorded boxes into one line for failure messages. It gives an empty
// string when no box was shown.
QString Texts(const CMessageBoxRecorder& boxes) {
    QStringList texts;
    for (const MessageBoxCall& call : boxes.Calls())
        texts << call.text;
    return texts.join(QStringLiteral(" | "));
}

// Each test gets its own owner, sheet and box recorder. Modal responders and file dialog answers
// are set through free functions and live outside the fixture, so they are cleared around the
// tests to keep one test's leftovers from answering the dialogs of the next.
class SetupSheetTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Owner and sheet point at each other. The sheet got its owner when it was constructed,
        // and this sets the way back, which must be there before the sheet is run.
        m_owner.m_pSheet = &m_sheet;
        ClearModalResponders();
    }
    void TearDown() override {
        ClearModalResponders();
        ClearFileDialogAnswers();
    }

    // Runs the sheet modally; act works on the open sheet and must end it or leave it open
    // (then the sheet is closed with Esc and the result says so).
    int Run(const std::function<void(CDeviceSetupMain&)>& act) {
        // Reset here because several tests run the same sheet many times and read the flag after
        // each run.
        m_bLeftOpen = false;
        // The responder has to be queued before DoModal, which does not return until the sheet has
        // ended. The function is captured by value, so the responder holds its own copy.
        PushModalResponder([this, act](CDialog& dlg) {
            // The cast holds because this responder answers the sheet itself. A dialog opened from
            // the sheet needs its own responder, pushed from within act, as AnswerPassword does.
            auto& sheet = static_cast<CDeviceSetupMain&>(dlg);
            act(sheet);
            // An accepted Submit has already ended the sheet here, and its result must stand. Only
            // a sheet still open is cancelled, so a refused Submit shows up as IDCANCEL together
            // with m_bLeftOpen.
            if (sheet.IsOpen()) {
                m_bLeftOpen = true;
                sheet.OnCancel(); // Esc
            }
        });
        return m_sheet.DoModal();
    }

    // Clicks the real button, so the whole route from the click to the checks is tested. The
    // signature fits Run, which lets a test write Run(Submit).
    static void Submit(CDeviceSetupMain& sheet) { sheet.GetDlgItem(IDOK).Click(); }
    static void Type(CDialog& page, int id, const QString& text) { page.SetDlgItemText(id, text); }

    // The Check Password dialog's next run: the text typed and OK, or Cancel when empty.
    void AnswerPassword(const QString& text) {
        PushModalResponder([this, text](CDialog& dlg) {
            // Counted when the dialog really runs, not when the answer is queued, so the number
            // tells how many times the sheet asked.
            ++m_nPasswordDialogs;
            EXPECT_EQ(dlg.GetTemplate().id, 142);
            // The field is expected to open with 28513 in every run, also when the device reports
            // another password such as 1234.
            EXPECT_EQ(dlg.GetDlgItemText(1011), QStringLiteral("28513"));
            // An empty text stands for Cancel and returns before anything is typed, so this helper
            // cannot press OK on an empty password.
            if (text.isEmpty()) {
                dlg.GetDlgItem(IDCANCEL).Click();
                return;
            }
            dlg.SetDlgItemText(1011, text);
            dlg.GetDlgItem(IDOK).Click();
        });
    }

    // Copies the 212 request bytes out of the sheet, so the result stays the same if the sheet is
    // run again.
    std::vector<uint8_t> Request() const {
        return {m_sheet.m_bySetupRequest, m_sheet.m_bySetupRequest + 212};
    }
    bool RequestIsEmpty() const { return Request() == std::vector<uint8_t>(212, 0); }

    CMessageBoxRecorder m_boxes;
    CSheetOwner m_owner;
    // Declared after m_owner, so the sheet is built later and destroyed earlier than the owner
    // whose address it holds.
    CDeviceSetupMain m_sheet{&m_owner};
    bool m_bLeftOpen = false;
    int m_nPasswordDialogs = 0;
};

} // namespace

TEST_F(SetupSheetTest, OpensWithRelabelledButtonsOnTheDecodedDevice) {
    m_owner.m_nRow = 4;
    const int result = Run([&](CDeviceSetupMain& sheet) {
        EXPECT_EQ(sheet.GetDlgItemText(IDOK), QStringLiteral("Submit"));
        // The standard Cancel button carries Save and Apply carries Load. A click on IDCANCEL is
        // therefore no way to close the sheet, which is why Run calls OnCancel instead.
        EXPECT_EQ(sheet.GetDlgItemText(IDCANCEL), QStringLiteral("Save"));
        EXPECT_EQ(sheet.GetDlgItemText(ID_APPLY_NOW), QStringLiteral("Load"));
        EXPECT_TRUE(sheet.GetDlgItem(ID_APPLY_NOW).IsWindowEnabled());
        EXPECT_FALSE(sheet.GetDlgItem(IDHELP).IsWindowVisible());
        EXPECT_EQ(sheet.GetActiveIndex(), 0);
        EXPECT_EQ(sheet.m_pageNetwork.GetDlgItemText(1011), QStringLiteral("PLANT7"));
        EXPECT_EQ(sheet.m_pageNetwork.GetDlgItemText(1012), QStringLiteral("00-0A-1B-C2-FF-05"));
        EXPECT_FALSE(sheet.m_pageNetwork.GetDlgItem(1013).IsWindowEnabled());
        EXPECT_EQ(sheet.m_pageSerial.GetDlgItemText(1029), QStringLiteral("1234"));
        EXPECT_EQ(sheet.m_pageSerial.GetDlgItemText(1033), QStringLiteral("f1"));
        EXPECT_EQ(sheet.m_pageSerial.GetDlgItemText(1032), QStringLiteral("a0b"));
        // Items 71 and 72 give the same texts as controls 1033 and 1032 of the serial page.
        EXPECT_EQ(sheet.GetConfigItemText(71), "f1");
        EXPECT_EQ(sheet.GetConfigItemText(72), "a0b");
        EXPECT_EQ(sheet.GetConfigItemText(26), "3");
        EXPECT_EQ(sheet.GetConfigItemText(27), "28513");
        EXPECT_EQ(sheet.GetConfigItemText(28), "1221");
        EXPECT_EQ(sheet.GetConfigItemText(2), "0");
        EXPECT_EQ(sheet.GetConfigItemText(65), "");
        // Apply stays Load whatever the pages report; Esc and the close box do not save.
        sheet.m_pageNetwork.SetModified(false);
        EXPECT_TRUE(sheet.GetDlgItem(ID_APPLY_NOW).IsWindowEnabled());
    });
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_TRUE(m_bLeftOpen);
    EXPECT_EQ(m_owner.m_nHandOvers, 1);
    EXPECT_TRUE(m_boxes.Calls().empty());
    EXPECT_EQ(0, std::memcmp(m_sheet.m_byLastReply, m_owner.m_byReply.data(), 70));

    // The close box closes the sheet without asking for a password.
    PushModalResponder([](CDialog& dlg) { dlg.GetDialogWidget()->close(); });
    // The same sheet object is run a second time, without Run, so that closing the widget is the
    // only thing that can end it.
    EXPECT_EQ(m_sheet.DoModal(), IDCANCEL);
    EXPECT_EQ(m_nPasswordDialogs, 0);
}

TEST_F(SetupSheetTest, FirstOpeningSubmitsTheDecodedSerialValuesOfATypeTwoDevice) {
    // The counter is global and keeps its value from earlier tests in the same process, so a first
    // opening has to be set up by hand.
    g_nSerialPageActivations = 0; // a new program run
    m_owner.m_byReply = ConfigReply(2);
    const uint8_t* reply = m_owner.m_byReply.data();
    EXPECT_EQ(Run(Submit), IDOK);
    const std::vector<uint8_t> r = Request();
    EXPECT_EQ(r[66], reply[66]);
    EXPECT_EQ(r[67], reply[67]);
    // The mask 0xB8 keeps bits 7, 5, 4 and 3 and clears bit 6 and the lowest three. A reply byte
    // of 0xFF would thus go out as 0xB8.
    EXPECT_EQ(r[142], reply[142] & 0xB8); // device type and bit 6 are not sent
    EXPECT_EQ(r[143], reply[143]);
    // Bytes 150, 151, 154 and 155 are not compared here. The next loop goes on from 156 up to 187.
    for (int b : {144, 145, 146, 147, 148, 149, 152, 153})
        EXPECT_EQ(r[size_t(b)], reply[b]) << "byte " << b;
    for (int b = 156; b < 188; ++b)
        EXPECT_EQ(r[size_t(b)], reply[b]) << "byte " << b;
}

TEST_F(SetupSheetTest, AnUnchangedSubmitGivesTheDeviceBackWhatItReported) {
    // Bytes of the name that only a single-byte mapping carries back.
    const uint8_t name[] = {'C', 'a', 'f', 0xE9, 0xFF, 0};
    std::memcpy(m_owner.m_byReply.data() + 10, name, sizeof name);
    EXPECT_EQ(Run(Submit), IDOK);
    const std::vector<uint8_t> r = Request();
    const uint8_t* reply = m_owner.m_byReply.data();
    // The request begins with its own ten bytes, eight letters followed by 2 and 1, so these are
    // compared with a constant and not with the reply.
    EXPECT_EQ(0, std::memcmp(r.data(), "QEV-CXXX\x02\x01", 10));
    for (int b = 10; b < 188; ++b) {
        // Equality with the reply is not claimed for the bytes skipped here. Byte 142, for
        // example, loses the device type and bit 6 on the way out.
        if (b == 9 || b == 33 || (b >= 44 && b <= 47) || b == 69 || (b >= 130 && b <= 142))
            continue;
        EXPECT_EQ(r[size_t(b)], reply[b]) << "byte " << b;
    }
    // The reply's values end at byte 187 in this comparison. The last 24 bytes of the request must
    // be zero.
    for (int b = 188; b < 212; ++b)
        EXPECT_EQ(r[size_t(b)], 0) << "byte " << b;
}

TEST_F(SetupSheetTest, NamesWithABlankOrCharactersTheDeviceCannotHoldAreRefused) {
    // The four names fail for different reasons: a blank, a character above 0xFF that has no
    // single byte, a tab, and U+0085, which would fit into one byte but is a control character.
    for (const QString& name : {QStringLiteral("AB CD"), QString::fromUtf8("\u03A9mega"),
                                QStringLiteral("A\tB"), QString::fromUtf8("x\u0085")}) {
        SCOPED_TRACE(name.toStdString());
        m_boxes.Clear();
        // The 0xAA filling makes the later check for zeros mean something: it separates a request
        // that was wiped from one that Submit never touched.
        std::memset(m_sheet.m_bySetupRequest, 0xAA, 212); // an earlier request
        EXPECT_EQ(Run([&](CDeviceSetupMain& sheet) {
                      Type(sheet.m_pageNetwork, 1011, name);
                      Submit(sheet);
                  }),
                  IDCANCEL);
        EXPECT_TRUE(m_bLeftOpen);
        // This must be ASSERT, since the lines below index the first call and an empty list has
        // none.
        ASSERT_EQ(m_boxes.Calls().size(), 1u);
        EXPECT_EQ(m_boxes.Calls()[0].text, TEXT_NAME);
        EXPECT_EQ(m_boxes.Calls()[0].caption, QStringLiteral("Error Info"));
        // Only the icon bits are compared, so the buttons of the box are left open by this test.
        EXPECT_EQ(m_boxes.Calls()[0].type & MB_ICONMASK, MB_ICONERROR);
        EXPECT_TRUE(RequestIsEmpty());
    }
    // A name of Latin-1 letters goes out as their single bytes.
    EXPECT_EQ(Run([&](CDeviceSetupMain& sheet) {
                  Type(sheet.m_pageNetwork, 1011, QString::fromUtf8("Z\u00FCrich"));
                  Submit(sheet);
              }),
              IDOK);
    // Eight bytes are compared: six letters, the written zero and the literal's own closing zero.
    // In UTF-8 the second letter would take two bytes and shift the rest.
    EXPECT_EQ(0, std::memcmp(m_sheet.m_bySetupRequest + 10, "Z\xFCrich\0", 8));
}

TEST_F(SetupSheetTest, PortsMustLieBetween100And65535) {
    struct Case {
        const char* dataPort;
        const char* clientPort;
        bool refused;
    };
    // Both limits are themselves valid: 100 and 65535 pass, while 99 is refused in either field.
    // Two bad ports still give a single message.
    const Case cases[] = {{"99", "5000", true},
                          {"100", "5000", false},
                          {"65535", "65535", false},
                          {"5000", "99", true},
                          {"99", "99", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.dataPort << " / " << c.clientPort);
        m_boxes.Clear();
        std::memset(m_sheet.m_bySetupRequest, 0xAA, 212); // an earlier request
        const int result = Run([&](CDeviceSetupMain& sheet) {
            Type(sheet.m_pageNetwork, 1014, QString::fromLatin1(c.dataPort));
            Type(sheet.m_pageNetwork, 1033, QString::fromLatin1(c.clientPort));
            Submit(sheet);
        });
        EXPECT_EQ(result, c.refused ? IDCANCEL : IDOK);
        EXPECT_EQ(m_boxes.Count(TEXT_PORT), c.refused ? 1 : 0);
        // The total is checked beside the count of the port text, so a box with any other text
        // fails the test too.
        EXPECT_EQ(int(m_boxes.Calls().size()), c.refused ? 1 : 0);
        if (c.refused) {
            EXPECT_EQ(m_boxes.Calls()[0].caption, QStringLiteral("Searching Result"));
            EXPECT_TRUE(RequestIsEmpty());
        } else {
            // The data port is sent with its high byte first: 100 becomes 0 and 100, and 65535
            // becomes 255 and 255.
            EXPECT_EQ(m_sheet.m_bySetupRequest[42] * 256 + m_sheet.m_bySetupRequest[43],
                      std::atoi(c.dataPort));
        }
    }
}

TEST_F(SetupSheetTest, AFieldOutOfItsRangeIsRefusedByThePageBeforeAnythingIsEncoded) {
    // 1014 and 1033 are the two port fields and 1035 takes the new password. 65536 is the first
    // number that no longer fits into two bytes.
    for (int id : {1014, 1033, 1035}) {
        SCOPED_TRACE(id);
        m_boxes.Clear();
        std::memset(m_sheet.m_bySetupRequest, 0xAA, 212); // an earlier request
        // A marker that could not come from the page, whose field takes 0 to 65535. If the
        // password step ran, the marker would be at risk of being overwritten.
        g_nNewPassword = -7;
        EXPECT_EQ(Run([&](CDeviceSetupMain& sheet) {
                      Type(sheet.m_pageNetwork, id, QStringLiteral("65536"));
                      Submit(sheet);
                  }),
                  IDCANCEL);
        ASSERT_EQ(m_boxes.Calls().size(), 1u) << Texts(m_boxes).toStdString();
        // The text is the range message and not TEXT_PORT, which shows that the page's own check
        // comes ahead of the sheet's port check.
        EXPECT_EQ(m_boxes.Calls()[0].text,
                  QStringLiteral("Please enter an integer between 0 and 65535."));
        EXPECT_TRUE(RequestIsEmpty());
        EXPECT_EQ(g_nNewPassword, -7); // the password step never saw it
    }
}

TEST_F(SetupSheetTest, AddressesThatAreNotFourDecimalPartsAreRefusedNamingTheField) {
    struct Case {
        int id;
        const char* text;
        bool dhcp;
        const char* field; // nullptr: accepted
    };
    // An empty text is accepted for the gateway, and for the listening IP once DHCP is on; with
    // DHCP off, the listening IP and the netmask need an address. A missing or fifth part, a part
    // above 255 and a trailing blank are refused.
    const Case cases[] = {
        {1015, "255.255.255.300", false, "Netmask"},
        {1018, "192.168.0.300", false, "Listening IP"},
        {1018, "", false, "Listening IP"},
        {1015, "", false, "Netmask"},
        {1018, "", true, nullptr},
        {1016, "", false, nullptr},
        {1016, "10.1", false, "Gateway"},
        {1017, "1.2.3.4.5", false, "DNS Server"},
        {1032, "192.168.0.9 ", false, "Client/Slave IP Address (UID row 1)"},
        {1061, "10.0.0", false, "Client/Slave IP Address (UID row 4)"},
        // Hidden while DHCP is off, and sent all the same.
        {1013, "1.2.3", false, "Listening IP (DHCP)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.id << " '" << c.text << "'");
        m_boxes.Clear();
        std::memset(m_sheet.m_bySetupRequest, 0xAA, 212); // an earlier request
        // Stays -1 when no message appears, which is how the accepted cases are told apart.
        int nActiveAtMessage = -1;
        SetMessageBoxResponder([&](const MessageBoxCall& call) {
            m_boxes.QueueAnswer(IDOK);
            // The page index is read while the message is up, because the sheet is already closed
            // when Run returns.
            nActiveAtMessage = m_sheet.GetActiveIndex();
            // For an accepted case the prefix is empty and matches any text. An unexpected message
            // is caught by the page index below instead.
            EXPECT_TRUE(call.text.startsWith(QString::fromLatin1(c.field ? c.field : "")));
            return IDOK;
        });
        const int result = Run([&](CDeviceSetupMain& sheet) {
            if (c.dhcp) {
                auto* list =
                    qobject_cast<QComboBox*>(sheet.m_pageNetwork.GetDlgItem(1019).widget());
                list->setCurrentIndex(1);
                // Qt sends activated only for a choice made by the user, not for setCurrentIndex,
                // so the signal is raised by hand to let the page react to the DHCP choice.
                emit list->activated(1);
            }
            Type(sheet.m_pageNetwork, c.id, QString::fromLatin1(c.text));
            sheet.SetActivePage(1); // the field's page comes back with the message
            Submit(sheet);
        });
        // The responder holds references to variables of this pass, so it must be removed before
        // the pass ends.
        SetMessageBoxResponder({});
        if (!c.field) {
            EXPECT_EQ(result, IDOK);
            EXPECT_EQ(nActiveAtMessage, -1);
            continue;
        }
        EXPECT_EQ(result, IDCANCEL);
        EXPECT_EQ(nActiveAtMessage, 0);
        EXPECT_TRUE(RequestIsEmpty());
    }
}

TEST_F(SetupSheetTest, ThePasswordStepAsksOnlyForADevicesPassword) {
    struct Case {
        uint16_t device;
        const char* newPassword;
        const char* answer; // nullptr: no dialog expected; "": Cancel
        // A wrong or cancelled answer ends the sheet with 0. That differs from IDCANCEL, which
        // Run's Esc gives when the sheet was left open.
        int result;
        uint16_t sent; // bytes 22..23, and the password the sheet holds afterwards
    };
    // With 28513 on the device no dialog comes, and a typed 0 still sends 28513. With 1234 on the
    // device the dialog comes: after the right answer a typed 28513 sends the old 1234, while a
    // typed 4321 sends 4321.
    const Case cases[] = {
        {28513, "28513", nullptr, IDOK, 28513}, {28513, "0", nullptr, IDOK, 28513},
        {28513, "555", nullptr, IDOK, 555},     {1234, "28513", "1234", IDOK, 1234},
        {1234, "28513", "999", 0, 1234},        {1234, "28513", "", 0, 1234},
        {1234, "4321", "1234", IDOK, 4321},
    };
    for (const Case& c : cases) {
        // Cases are named by their place in the table: passwords stay out of test reports.
        SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
        m_boxes.Clear();
        m_nPasswordDialogs = 0;
        // Must precede Run, because the sheet takes over the owner's reply when it opens.
        SetDevicePassword(m_owner.m_byReply.data(), c.device);
        const int result = Run([&](CDeviceSetupMain& sheet) {
            Type(sheet.m_pageNetwork, 1035, QString::fromLatin1(c.newPassword));
            // An answer is queued only where a dialog is expected. The check for pending
            // responders below then proves that it was used.
            if (c.answer)
                AnswerPassword(QString::fromLatin1(c.answer));
            Submit(sheet);
        });
        EXPECT_EQ(result, c.result);
        EXPECT_FALSE(m_bLeftOpen);
        EXPECT_EQ(m_nPasswordDialogs, c.answer ? 1 : 0);
        EXPECT_EQ(PendingModalResponders(), 0);
        // EXPECT_EQ would print both values on failure. EXPECT_TRUE prints only the expression,
        // which keeps the passwords out of the report.
        EXPECT_TRUE(m_sheet.m_pageNetwork.m_wDevicePassword == c.sent);
        if (c.result == IDOK) {
            // The password travels high byte first, so 1234 is sent as 4 and 210.
            EXPECT_TRUE(m_sheet.m_bySetupRequest[22] * 256 + m_sheet.m_bySetupRequest[23] ==
                        c.sent);
            EXPECT_TRUE(m_boxes.Calls().empty());
        } else {
            ASSERT_EQ(m_boxes.Calls().size(), 1u);
            EXPECT_EQ(m_boxes.Calls()[0].text, TEXT_PASSWORD);
            EXPECT_EQ(m_boxes.Calls()[0].caption, QStringLiteral("Password Check Error"));
        }
    }
}

TEST_F(SetupSheetTest, SaveAndLoadAskForThePasswordAndKeepTheSheetOpen) {
    struct Case {
        uint16_t device;
        const char* answer; // "" cancels
        bool refused;
    };
    // Unlike Submit, these buttons ask even when the device has 28513. Cancelling is no error here
    // and shows no message, whereas a cancelled password step in Submit does.
    const Case cases[] = {
        {28513, "", false},    {28513, "28513", false}, {28513, "1", true},
        {1234, "28513", true}, {1234, "1234", false},
    };
    for (int button : {IDCANCEL, ID_APPLY_NOW}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "button " << button << ", case " << (&c - cases));
            m_boxes.Clear();
            m_nPasswordDialogs = 0;
            SetDevicePassword(m_owner.m_byReply.data(), c.device);
            // Cancels the file dialog that may follow a right password. A refused case leaves the
            // answer unused, so it is cleared after the run.
            QueueFileDialogAnswer(std::nullopt);
            Run([&](CDeviceSetupMain& sheet) {
                AnswerPassword(QString::fromLatin1(c.answer));
                sheet.GetDlgItem(button).Click();
                EXPECT_TRUE(sheet.IsOpen());
                EXPECT_TRUE(sheet.GetDlgItem(ID_APPLY_NOW).IsWindowEnabled());
            });
            ClearFileDialogAnswers();
            EXPECT_TRUE(m_bLeftOpen);
            EXPECT_EQ(m_nPasswordDialogs, 1);
            EXPECT_EQ(m_boxes.Count(TEXT_PASSWORD), c.refused ? 1 : 0);
            if (!c.refused) {
                EXPECT_TRUE(m_boxes.Calls().empty());
            }
        }
    }
}

TEST_F(SetupSheetTest, ItemTextsGoBackIntoThePagesAsALoadGivesThem) {
    Run([&](CDeviceSetupMain& sheet) {
        EXPECT_EQ(sheet.SetConfigItemText("", 0), 0);
        EXPECT_EQ(sheet.SetConfigItemText("", 1), 1);
        EXPECT_EQ(sheet.SetConfigItemText("", 26), 0);
        // A return of 1 does not mean that the value was taken: item 26 reports 1 for "5" and
        // still reads "3" afterwards.
        EXPECT_EQ(sheet.SetConfigItemText("5", 26), 1);
        EXPECT_EQ(sheet.GetConfigItemText(26), "3"); // the list keeps its selection
        EXPECT_EQ(sheet.SetConfigItemText("4321", 27), 1);
        EXPECT_EQ(sheet.SetConfigItemText("4321", 19), 1);
        // Both password items, 27 and 19, accept a text and return 1, yet the password held by the
        // sheet does not change.
        EXPECT_EQ(sheet.m_pageNetwork.m_wDevicePassword, 28513);
        EXPECT_EQ(sheet.GetConfigItemText(19), "28513");
        EXPECT_EQ(sheet.SetConfigItemText("NEWNAME", 0), 1);
        EXPECT_EQ(sheet.GetConfigItemText(0), "NEWNAME");
        EXPECT_EQ(sheet.SetConfigItemText("1", 2), 1);
        EXPECT_EQ(sheet.GetConfigItemText(2), "1");
        // Setting item 3 to "1" turns DHCP on in the sheet and makes control 1013 visible. The
        // control still stays disabled, as the last line of this run checks.
        EXPECT_EQ(sheet.SetConfigItemText("1", 3), 1);
        EXPECT_EQ(sheet.m_bDhcpDecoded, 1);
        EXPECT_TRUE(sheet.m_pageNetwork.GetDlgItem(1013).IsWindowVisible());
        EXPECT_EQ(sheet.SetConfigItemText("10.9.8.7", 51), 1);
        EXPECT_EQ(sheet.GetConfigItemText(51), "10.9.8.7");
        EXPECT_EQ(sheet.SetConfigItemText("abcd", 73), 1);
        EXPECT_EQ(sheet.GetConfigItemText(73), "abcd");
        // Item 71 reports success but keeps "f1", while item 73 just above does take its new text.
        EXPECT_EQ(sheet.SetConfigItemText("7", 71), 1);
        EXPECT_EQ(sheet.GetConfigItemText(71), "f1");
        EXPECT_EQ(sheet.SetConfigItemText("300", 90), 1);
        EXPECT_EQ(sheet.GetConfigItemText(90), "300");
        EXPECT_EQ(sheet.SetConfigItemText("8", 21), 1);
        EXPECT_EQ(sheet.GetConfigItemText(21), "8");
        EXPECT_FALSE(sheet.m_pageNetwork.GetDlgItem(1013).IsWindowEnabled());
    });
}

TEST_F(SetupSheetTest, TheModeReadsAsServerOnlyWhenServerMasterIsSelected) {
    struct Case {
        int server, client; // the radios' check states
        const char* text;
    };
    const Case cases[] = {{1, 0, "0"}, {0, 1, "1"}, {0, 0, "1"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.server << c.client);
        Run([&](CDeviceSetupMain& sheet) {
            // Both check states are set directly, so the state with neither radio selected can be
            // tested as well. It reads as "1", the same as client.
            sheet.m_pageNetwork.GetDlgItem(1047).SetCheck(c.server);
            sheet.m_pageNetwork.GetDlgItem(1048).SetCheck(c.client);
            EXPECT_EQ(sheet.GetConfigItemText(2), c.text);
        });
    }
}

// The whole-configuration check's table through Submit, for values that reached the pages
// another way than the controls: nothing outside what the sheet accepts is encoded. The radio
// pair and the check boxes can only read as 0 or 1, so theirs go out as one of those.
TEST_F(SetupSheetTest, SubmitEncodesNothingOutsideWhatTheSheetAccepts) {
    for (const ConfigCheckCase& c : ConfigCheckCases()) {
        SCOPED_TRACE(testing::Message() << "item " << c.item << " '" << c.value << "'");
        m_boxes.Clear();
        std::memset(m_sheet.m_bySetupRequest, 0xAA, 212); // an earlier request
        std::string strShown;
        const int result = Run([&](CDeviceSetupMain& sheet) {
            ASSERT_EQ(sheet.SetConfigItemText(c.value, c.item), 1);
            strShown = sheet.GetConfigItemText(c.item);
            Submit(sheet);
        });
        if (c.accepted) {
            EXPECT_EQ(result, IDOK) << Texts(m_boxes).toStdString();
            continue;
        }
        const bool bTwoStates =
            c.item == ITEM_MODE || (c.item >= ITEM_UDP && c.item <= ITEM_MULTICAST);
        if (bTwoStates && result == IDOK) {
            EXPECT_TRUE(strShown == "0" || strShown == "1") << strShown;
            continue;
        }
        EXPECT_NE(result, IDOK);
        EXPECT_FALSE(m_boxes.Calls().empty());
        EXPECT_TRUE(RequestIsEmpty());
    }
}
