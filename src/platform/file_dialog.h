#pragma once
// Open and save-as file dialogs. Tests queue the answers instead of showing a dialog.

#include <QString>

#include <optional>

class CWnd;

struct FileDialogRequest {
    bool save;           // save-as (true) or open (false)
    QString defaultExt;  // "log"
    QString defaultName; // file name offered first
    QString filter;      // "Log Files (*.log)|*.log|All Files (*.*)|*.*||" style, or Qt style
    QString title;
};

// Returns the chosen path, or nothing when the user cancelled. A save dialog appends the
// default extension when the name typed has none; an open dialog does so when only the name
// with the extension exists (queued answers included in both).
std::optional<QString> RunFileDialog(CWnd* owner, const FileDialogRequest& request);

// Tests: the next dialog returns this answer (nothing = cancelled) without showing anything.
void QueueFileDialogAnswer(std::optional<QString> answer);
void ClearFileDialogAnswers();
// The last request seen (tests check filter, name and extension).
const FileDialogRequest& LastFileDialogRequest();

// "Log Files (*.log)|*.log|All Files (*.*)|*.*||" -> "Log Files (*.log);;All Files (*)".
// A filter without '|' is taken as Qt's form already.
QString ConvertFileFilter(const QString& filter);
// path with ".ext" added when its file name has no dot (a trailing dot means none wanted).
QString AppendDefaultExtension(const QString& path, const QString& defaultExt);
