#pragma once
// Handing things to the desktop: a URL to the default browser, a command started hidden,
// a beep. Tests capture each of them instead.

#include "platform/command.h"

#include <QString>
#include <QStringList>

#include <functional>

// Opens an http URL in the default browser; returns whether the desktop took it.
bool ShellOpenUrl(const QString& url);
// A short beep (frequency and duration are hints; the desktop may play its own bell).
void Beep(unsigned frequencyHz, unsigned durationMs);

struct ShellHooks {
    std::function<bool(const QString& url)> openUrl;
    std::function<bool(const QStringList& argv)> startCommand;
    std::function<void(unsigned hz, unsigned ms)> beep;
};
// Replaces the real actions (tests); a default-constructed ShellHooks restores them.
void SetShellHooks(ShellHooks hooks);
