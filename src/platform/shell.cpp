#include "platform/shell.h"

#include <QApplication>
#include <QDesktopServices>
#include <QProcess>
#include <QUrl>

namespace {

ShellHooks& Hooks() {
    static ShellHooks s_hooks;
    return s_hooks;
}

// Only a web page: the text may come from a device, and must not pick the program the
// desktop starts (file:, a custom scheme handler, ...).
bool IsWebUrl(const QString& text, QUrl& url) {
    url = QUrl(text.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return false;
    QString strScheme = url.scheme().toLower();
    return strScheme == QLatin1String("http") || strScheme == QLatin1String("https");
}

} // namespace

bool ShellOpenUrl(const QString& url) {
    QUrl qurl;
    if (!IsWebUrl(url, qurl))
        return false;
    if (Hooks().openUrl)
        return Hooks().openUrl(qurl.toString());
    return QDesktopServices::openUrl(qurl);
}

bool StartHiddenCommand(const QStringList& argv) {
    if (argv.isEmpty() || argv.first().isEmpty())
        return false;
    if (Hooks().startCommand)
        return Hooks().startCommand(argv);
    QProcess process;
    process.setProgram(argv.first());
    process.setArguments(argv.mid(1));
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    return process.startDetached();
}

void Beep(unsigned frequencyHz, unsigned durationMs) {
    if (Hooks().beep) {
        Hooks().beep(frequencyHz, durationMs);
        return;
    }
    if (qobject_cast<QApplication*>(QCoreApplication::instance()))
        QApplication::beep();
}

void SetShellHooks(ShellHooks hooks) {
    Hooks() = std::move(hooks);
}
