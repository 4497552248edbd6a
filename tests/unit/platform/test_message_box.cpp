// Message boxes: the recorder that answers them in tests, and the real boxes' buttons,
// icons, captions and answers.
#include "platform/message_box.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace {

TEST(MessageBoxRecorder, RecordsAndAnswersFromItsQueueThenByDefault) {
    // While this object is in scope, MessageBox and AfxMessageBox return without showing a window,
    // so the test needs no event loop.
    CMessageBoxRecorder boxes;
    boxes.QueueAnswer(IDCANCEL);
    EXPECT_EQ(MessageBox(nullptr, "first", "Reset", MB_OKCANCEL | MB_ICONQUESTION), IDCANCEL);
    // The single queued answer is used up, so the button set now decides: Yes for MB_YESNO, OK for
    // MB_OKCANCEL.
    EXPECT_EQ(MessageBox(nullptr, "second", "Reboot", MB_YESNO | MB_ICONQUESTION), IDYES);
    EXPECT_EQ(MessageBox(nullptr, "third", "Reboot", MB_OKCANCEL), IDOK);
    EXPECT_EQ(AfxMessageBox("notice"), IDOK);
    EXPECT_EQ(AfxMessageBox("notice"), IDOK);

    // A wrong size ends the test here, because the lines below index into the list.
    ASSERT_EQ(boxes.Calls().size(), 5u);
    EXPECT_EQ(boxes.Calls()[0].caption, "Reset");
    EXPECT_EQ(boxes.Calls()[0].type, MB_OKCANCEL | MB_ICONQUESTION);
    // The standard notice: the application title, a warning icon, OK.
    EXPECT_EQ(boxes.Calls()[3].caption, "QVL");
    EXPECT_EQ(boxes.Calls()[3].type, MB_OK | MB_ICONEXCLAMATION);
    // Counting goes by message text: the two "notice" calls give 2, and a text that was never
    // shown gives 0.
    EXPECT_EQ(boxes.Count("notice"), 2);
    EXPECT_EQ(boxes.Count("none"), 0);
    boxes.Clear();
    EXPECT_TRUE(boxes.Calls().empty());
}

TEST(MessageBoxRecorder, AppTitleIsTheNoticeCaption) {
    CMessageBoxRecorder boxes;
    AfxSetAppTitle("Other");
    AfxMessageBox("x");
    // The title outlives this test, so it goes back before the first assertion that could end the
    // test early. The recorded call must still hold the caption in force when it was made.
    AfxSetAppTitle("QVL");
    ASSERT_EQ(boxes.Calls().size(), 1u);
    EXPECT_EQ(boxes.Calls()[0].caption, "Other");
}

// Looks at the real box once it runs and presses one of its buttons. Gives up after a few
// seconds by closing whatever modal window is up, so a fault fails instead of hanging.
void AnswerRealBox(const std::function<void(QMessageBox&)>& answer, int triesLeft = 500) {
    // MessageBox blocks in its own event loop, so this has to be armed beforehand and look for the
    // box from a timer. The function is captured by value because the later tries outlive this
    // call.
    QTimer::singleShot(10, [answer, triesLeft] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box) {
            answer(*box);
        } else if (triesLeft > 0) {
            AnswerRealBox(answer, triesLeft - 1);
        } else {
            ADD_FAILURE() << "no message box came up";
            if (QWidget* w = QApplication::activeModalWidget())
                w->close();
        }
    });
}

// One row pairs the flags passed to MessageBox with what the real box must show, the button to
// press and the id that must come back.
struct RealBoxCase {
    unsigned type;
    QMessageBox::Icon icon;
    QMessageBox::StandardButtons buttons;
    QMessageBox::StandardButton defaultButton;
    QMessageBox::StandardButton press; // NoButton: Esc
    int result;
};

// Esc is tried on two button sets: with OK alone it still answers IDOK, with OK and Cancel it
// answers IDCANCEL. The last row shows MB_DEFBUTTON2 moving the default from Yes to No.
const RealBoxCase REAL_CASES[] = {
    {MB_OK | MB_ICONEXCLAMATION, QMessageBox::Warning, QMessageBox::Ok, QMessageBox::Ok,
     QMessageBox::Ok, IDOK},
    {MB_OK | MB_ICONHAND, QMessageBox::Critical, QMessageBox::Ok, QMessageBox::Ok,
     QMessageBox::NoButton, IDOK},
    {MB_OKCANCEL | MB_ICONINFORMATION, QMessageBox::Information,
     QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Ok, QMessageBox::Cancel, IDCANCEL},
    {MB_OKCANCEL | MB_ICONQUESTION, QMessageBox::Question, QMessageBox::Ok | QMessageBox::Cancel,
     QMessageBox::Ok, QMessageBox::NoButton, IDCANCEL},
    {MB_YESNO | MB_ICONQUESTION, QMessageBox::Question, QMessageBox::Yes | QMessageBox::No,
     QMessageBox::Yes, QMessageBox::Yes, IDYES},
    {MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2, QMessageBox::Question,
     QMessageBox::Yes | QMessageBox::No, QMessageBox::No, QMessageBox::No, IDNO},
};

TEST(RealMessageBox, ButtonsIconsDefaultsAndAnswers) {
    for (const RealBoxCase& c : REAL_CASES) {
        // A failure in any row prints its flags, which would otherwise be hard to tell apart
        // inside the loop.
        SCOPED_TRACE(c.type);
        // Capturing the row by reference works because MessageBox does not return until the box
        // has been answered, within the same round.
        AnswerRealBox([&c](QMessageBox& box) {
            EXPECT_EQ(box.windowTitle(), "Caption");
            // The tags must come through as typed. Together with the plain text format this shows
            // that message text is not rendered as markup.
            EXPECT_EQ(box.text(), "<b>Device</b> text");
            EXPECT_EQ(box.textFormat(), Qt::PlainText);
            EXPECT_EQ(box.icon(), c.icon);
            EXPECT_EQ(box.standardButtons(), c.buttons);
            // The box hands out its default button as a pointer, which is mapped back to the enum
            // value for the comparison.
            EXPECT_EQ(box.standardButton(box.defaultButton()), c.defaultButton);
            if (c.press == QMessageBox::NoButton) {
                ASSERT_NE(box.escapeButton(), nullptr);
                // Clicking the button that Qt ties to Esc gives the same answer as the key,
                // without needing keyboard focus.
                box.escapeButton()->click();
            } else {
                box.button(c.press)->click();
            }
        });
        EXPECT_EQ(MessageBox(nullptr, "<b>Device</b> text", "Caption", c.type), c.result);
    }
}

} // namespace
