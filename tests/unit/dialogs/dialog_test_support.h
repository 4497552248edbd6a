#pragma once
// Driving the small dialogs the way a user does: type into a field, press a button.

#include "platform/async_socket.h"
#include "platform/dialog.h"
#include "platform/message_box.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QString>

enum class Press { Ok, Cancel, CloseBox };

inline const char* PressName(Press press) {
    switch (press) {
    case Press::Ok:
        return "OK";
    case Press::Cancel:
        return "Cancel";
    case Press::CloseBox:
        return "close box";
    }
    return "?";
}

inline void PressButton(CDialog& dlg, Press press) {
    switch (press) {
    case Press::Ok:
        dlg.GetDlgItem(IDOK).Click();
        break;
    case Press::Cancel:
        dlg.GetDlgItem(IDCANCEL).Click();
        break;
    case Press::CloseBox:
        dlg.GetDialogWidget()->close();
        break;
    }
}

inline QLineEdit* Edit(CDialog& dlg, int id) {
    return qobject_cast<QLineEdit*>(dlg.GetDlgItem(id).widget());
}

// Texts of the boxes shown, in order, for one-line failure messages.
inline QString Texts(const CMessageBoxRecorder& boxes) {
    QStringList texts;
    for (const MessageBoxCall& call : boxes.Calls())
        texts << call.text;
    return texts.join(QStringLiteral(" | "));
}

// A character typed at the end of an edit, as the keyboard delivers it.
inline void TypeAtEnd(QLineEdit* edit, QChar ch) {
    edit->end(false);
    QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(ch));
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(ch));
    QCoreApplication::sendEvent(edit, &press);
    QCoreApplication::sendEvent(edit, &release);
}

// The loopback-only safety mode switched for one test, whatever the environment says.
class CLoopbackOnlyMode {
public:
    explicit CLoopbackOnlyMode(bool on) : m_bWas(CAsyncSocket::IsLoopbackOnly()) {
        CAsyncSocket::SetLoopbackOnly(on);
    }
    ~CLoopbackOnlyMode() { CAsyncSocket::SetLoopbackOnly(m_bWas); }
    CLoopbackOnlyMode(const CLoopbackOnlyMode&) = delete;
    CLoopbackOnlyMode& operator=(const CLoopbackOnlyMode&) = delete;

private:
    bool m_bWas;
};
