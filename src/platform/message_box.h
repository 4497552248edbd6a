#pragma once
// Message boxes: the standard notice and boxes with caption, buttons and icon.
// Tests install a responder that answers every box and records what it was asked.

#include "platform/wnd.h" // IDOK, IDCANCEL, IDYES, IDNO

#include <QString>

#include <functional>
#include <vector>

class CWnd;

constexpr unsigned MB_OK = 0x00000000;
constexpr unsigned MB_OKCANCEL = 0x00000001;
constexpr unsigned MB_YESNO = 0x00000004;
constexpr unsigned MB_ICONHAND = 0x00000010; // error
constexpr unsigned MB_ICONERROR = MB_ICONHAND;
constexpr unsigned MB_ICONQUESTION = 0x00000020;
constexpr unsigned MB_ICONEXCLAMATION = 0x00000030; // warning
constexpr unsigned MB_ICONWARNING = MB_ICONEXCLAMATION;
constexpr unsigned MB_ICONINFORMATION = 0x00000040;
constexpr unsigned MB_DEFBUTTON2 = 0x00000100;
constexpr unsigned MB_TYPEMASK = 0x0000000F;
constexpr unsigned MB_ICONMASK = 0x000000F0;
constexpr unsigned MB_DEFMASK = 0x00000F00;

// The application title: the caption of the standard notice.
QString AfxGetAppTitle();
void AfxSetAppTitle(const QString& title);

// The standard notice: application title as caption. Callers pass the icon they want
// (notices use MB_ICONEXCLAMATION). Returns IDOK, IDCANCEL, IDYES or IDNO.
int AfxMessageBox(const QString& text, unsigned type = MB_OK | MB_ICONEXCLAMATION);
// A box with an explicit caption, owned by a window (may be null).
int MessageBox(CWnd* owner, const QString& text, const QString& caption, unsigned type);

struct MessageBoxCall {
    QString text;
    QString caption;
    unsigned type;
};
using MessageBoxResponder = std::function<int(const MessageBoxCall&)>;
// Installs a responder for every following box; an empty function restores the real boxes.
void SetMessageBoxResponder(MessageBoxResponder responder);

// Test helper: answers from a queue of results (then the default: IDOK for OK boxes, IDYES
// for Yes/No boxes) and records every call. Restores the real boxes when destroyed.
class CMessageBoxRecorder {
public:
    CMessageBoxRecorder();
    ~CMessageBoxRecorder();
    void QueueAnswer(int result);
    const std::vector<MessageBoxCall>& Calls() const { return m_calls; }
    void Clear() { m_calls.clear(); }
    // Number of recorded boxes whose text equals text.
    int Count(const QString& text) const;

private:
    std::vector<MessageBoxCall> m_calls;
    std::vector<int> m_answers;
};
