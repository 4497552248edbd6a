#pragma once
// Notices from the layers under the windows (the sockets): the Widgets part shows them as
// the standard notice box; without it (the command line) they go to standard error.

#include <QString>

#include <functional>

using NoticeHandler = std::function<void(const QString& text)>;

// Replaces the handler; an empty function restores the standard-error default.
void SetNoticeHandler(NoticeHandler handler);
void ShowNotice(const QString& text);
