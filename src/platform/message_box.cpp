/*
 * Asks the user through a modal box and returns the id of the button that answered it.
 * AfxMessageBox fills in the application title and passes on to MessageBox, which lets an
 * installed responder answer and otherwise runs a Qt box. The title and the responder are
 * function-local statics, created at first use, so they work during static initialization too.
 * That matters here, because the notice handler is installed by a static initializer before main
 * runs.
 */
#include "platform/message_box.h"

#include "platform/notice.h"
#include "platform/wnd.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

#include <cstdio>

namespace {

QString& AppTitle() {
    static QString s_strTitle = QStringLiteral("QVL");
    return s_strTitle;
}

MessageBoxResponder& Responder() {
    static MessageBoxResponder s_responder;
    return s_responder;
}

// The answer a box gives when nobody can click it: its first button.
int DefaultAnswer(unsigned type) {
    switch (type & MB_TYPEMASK) {
    case MB_YESNO:
        return IDYES;
    default:
        return IDOK;
    }
}

// The icon is one value in bits 4 to 7, not a set of flags: 0x30 (exclamation) contains the bits
// of both 0x10 and 0x20, so the masked value is compared whole.
QMessageBox::Icon IconFor(unsigned type) {
    switch (type & MB_ICONMASK) {
    case MB_ICONHAND:
        return QMessageBox::Critical;
    case MB_ICONQUESTION:
        return QMessageBox::Question;
    case MB_ICONEXCLAMATION:
        return QMessageBox::Warning;
    case MB_ICONINFORMATION:
        return QMessageBox::Information;
    default:
        return QMessageBox::NoIcon;
    }
}

int RunRealBox(CWnd* owner, const MessageBoxCall& call) {
    // Widgets need a QApplication; with a plain QCoreApplication or none, the text goes to
    // standard error and the default answer is returned.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(call.caption), qPrintable(call.text));
        return DefaultAnswer(call.type);
    }
    QWidget* parent =
        owner && owner->GetWidget() ? owner->GetWidget()->window() : QApplication::activeWindow();
    QMessageBox box(IconFor(call.type), call.caption, call.text, QMessageBox::NoButton, parent);
    // Texts carry device names from the network: never read them as markup.
    box.setTextFormat(Qt::PlainText);

    QMessageBox::StandardButton first = QMessageBox::Ok;
    QMessageBox::StandardButton second = QMessageBox::NoButton;
    switch (call.type & MB_TYPEMASK) {
    case MB_OKCANCEL:
        second = QMessageBox::Cancel;
        break;
    case MB_YESNO:
        first = QMessageBox::Yes;
        second = QMessageBox::No;
        break;
    default:
        break;
    }
    QPushButton* pFirst = box.addButton(first);
    QPushButton* pSecond = second != QMessageBox::NoButton ? box.addButton(second) : nullptr;
    // MB_DEFBUTTON2 counts only with a second button: MB_YESNO | MB_DEFBUTTON2 makes No the
    // default, MB_OK | MB_DEFBUTTON2 stays on OK.
    box.setDefaultButton((call.type & MB_DEFMASK) == MB_DEFBUTTON2 && pSecond ? pSecond : pFirst);
    box.setEscapeButton(pSecond ? pSecond : pFirst);
    box.exec();

    switch (box.standardButton(box.clickedButton())) {
    case QMessageBox::Ok:
        return IDOK;
    case QMessageBox::Cancel:
        return IDCANCEL;
    case QMessageBox::Yes:
        return IDYES;
    case QMessageBox::No:
        return IDNO;
    default:
        // No standard button was clicked: answer as the escape button would.
        return pSecond ? (first == QMessageBox::Yes ? IDNO : IDCANCEL) : IDOK;
    }
}

// Wherever boxes are linked in, the sockets' notices are boxes too, as the window shows them.
const bool s_bNoticesAsBoxes = [] {
    SetNoticeHandler([](const QString& text) { AfxMessageBox(text, MB_OK | MB_ICONEXCLAMATION); });
    return true;
}();

} // namespace

QString AfxGetAppTitle() {
    return AppTitle();
}

void AfxSetAppTitle(const QString& title) {
    AppTitle() = title;
}

int AfxMessageBox(const QString& text, unsigned type) {
    return MessageBox(nullptr, text, AfxGetAppTitle(), type);
}

int MessageBox(CWnd* owner, const QString& text, const QString& caption, unsigned type) {
    MessageBoxCall call{text, caption, type};
    if (Responder())
        return Responder()(call);
    return RunRealBox(owner, call);
}

void SetMessageBoxResponder(MessageBoxResponder responder) {
    Responder() = std::move(responder);
}

CMessageBoxRecorder::CMessageBoxRecorder() {
    // The responder captures this, so the destructor has to take it out before the members are
    // gone.
    SetMessageBoxResponder([this](const MessageBoxCall& call) {
        m_calls.push_back(call);
        if (!m_answers.empty()) {
            // Answers leave in the order they were queued, one for each box.
            int nAnswer = m_answers.front();
            m_answers.erase(m_answers.begin());
            return nAnswer;
        }
        return DefaultAnswer(call.type);
    });
}

CMessageBoxRecorder::~CMessageBoxRecorder() {
    SetMessageBoxResponder({});
}

void CMessageBoxRecorder::QueueAnswer(int result) {
    m_answers.push_back(result);
}

int CMessageBoxRecorder::Count(const QString& text) const {
    int n = 0;
    for (const MessageBoxCall& call : m_calls) {
        if (call.text == text)
            ++n;
    }
    return n;
}
