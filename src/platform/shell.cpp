#include "platform/shell.h"

#include <QApplication>
#include <QDesktopServices>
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

void Beep(unsigned frequencyHz, unsigned durationMs) {
    if (Hooks().beep) {
        Hooks().beep(frequencyHz, durationMs);
        return;
    }
    if (qobject_cast<QApplication*>(QCoreApplication::instance()))
        QApplication::beep();
}

void SetShellHooks(ShellHooks hooks) {
    SetCommandRunner(std::move(hooks.startCommand));
    Hooks() = std::move(hooks);
}
