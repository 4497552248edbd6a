#include "platform/file_dialog.h"

#include "platform/file_io.h"
#include "platform/wnd.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>

#include <sys/stat.h>

#include <deque>

namespace {

std::deque<std::optional<QString>>& Answers() {
    static std::deque<std::optional<QString>> s_answers;
    return s_answers;
}

FileDialogRequest& LastRequest() {
    static FileDialogRequest s_request{};
    return s_request;
}

QString BareExtension(const QString& ext) {
    // "log", ".log" and the pattern form "*.log" all mean the same extension.
    QString strExt = ext.trimmed();
    while (strExt.startsWith(QLatin1Char('*')) || strExt.startsWith(QLatin1Char('.')))
        strExt.remove(0, 1);
    return strExt;
}

// By the name's own bytes: QFileInfo would look for a name that is not UTF-8 under another one.
bool Exists(const QString& path) {
    struct stat st {};
    return ::stat(NativePath(path).c_str(), &st) == 0;
}

} // namespace

QString ConvertFileFilter(const QString& filter) {
    if (!filter.contains(QLatin1Char('|')))
        return filter;
    QStringList parts = filter.split(QLatin1Char('|'));
    while (!parts.isEmpty() && parts.last().isEmpty())
        parts.removeLast();
    QStringList entries;
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        QString strName = parts[i].trimmed();
        // The name usually repeats its patterns in brackets; Qt reads them from there.
        int nOpen = strName.lastIndexOf(QLatin1Char('('));
        if (nOpen > 0 && strName.endsWith(QLatin1Char(')')))
            strName = strName.left(nOpen).trimmed();
        QStringList patterns;
        for (const QString& pattern : parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            QString strPattern = pattern.trimmed();
            // "*.*" means every file on the classic desktop; for Qt it needs a dot.
            patterns << (strPattern == QLatin1String("*.*") ? QStringLiteral("*") : strPattern);
        }
        if (patterns.isEmpty())
            continue;
        entries << QStringLiteral("%1 (%2)").arg(strName, patterns.join(QLatin1Char(' ')));
    }
    return entries.join(QStringLiteral(";;"));
}

QString AppendDefaultExtension(const QString& path, const QString& defaultExt) {
    QString strExt = BareExtension(defaultExt);
    if (strExt.isEmpty() || path.isEmpty())
        return path;
    QString strName = QFileInfo(path).fileName();
    // A name that ends in a dot asks for no extension.
    if (strName.isEmpty() || strName.contains(QLatin1Char('.')))
        return path;
    return path + QLatin1Char('.') + strExt;
}

std::optional<QString> RunFileDialog(CWnd* owner, const FileDialogRequest& request) {
    LastRequest() = request;
    std::optional<QString> answer;
    if (!Answers().empty()) {
        answer = Answers().front();
        Answers().pop_front();
    } else {
        if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
            return std::nullopt;
        QWidget* parent = owner && owner->GetWidget() ? owner->GetWidget()->window()
                                                      : QApplication::activeWindow();
        QFileDialog dlg(parent, request.title);
        // Qt's own dialog: the same on every desktop, and scriptable.
        dlg.setOption(QFileDialog::DontUseNativeDialog, true);
        dlg.setAcceptMode(request.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
        dlg.setFileMode(request.save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
        QString strFilter = ConvertFileFilter(request.filter);
        if (!strFilter.isEmpty())
            dlg.setNameFilters(strFilter.split(QStringLiteral(";;")));
        // A name typed without extension gets it, in the open dialog too, so that the default
        // name finds its file. The save dialog also asks before replacing.
        dlg.setDefaultSuffix(BareExtension(request.defaultExt));
        if (!request.defaultName.isEmpty())
            dlg.selectFile(request.save
                               ? request.defaultName
                               : AppendDefaultExtension(request.defaultName, request.defaultExt));
        if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
            return std::nullopt;
        answer = dlg.selectedFiles().first();
    }
    // The dialog shows names that are not UTF-8 with U+FFFD: back to the file's own bytes.
    if (answer)
        answer = ResolveShownPath(*answer);
    if (answer && request.save)
        answer = AppendDefaultExtension(*answer, request.defaultExt);
    if (answer && !request.save && !Exists(*answer)) {
        QString strWithExt = AppendDefaultExtension(*answer, request.defaultExt);
        if (Exists(strWithExt))
            answer = strWithExt;
    }
    return answer;
}

void QueueFileDialogAnswer(std::optional<QString> answer) {
    Answers().push_back(std::move(answer));
}

void ClearFileDialogAnswers() {
    Answers().clear();
}

const FileDialogRequest& LastFileDialogRequest() {
    return LastRequest();
}
