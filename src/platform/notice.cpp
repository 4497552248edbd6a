/*
 * Passes a notice to the installed handler, or writes it to standard error as long as there is
 * none.
 */
#include "platform/notice.h"

#include <cstdio>

namespace {

NoticeHandler& Handler() {
    static NoticeHandler s_handler;
    return s_handler;
}

} // namespace

void SetNoticeHandler(NoticeHandler handler) {
    Handler() = std::move(handler);
}

void ShowNotice(const QString& text) {
    if (Handler()) {
        Handler()(text);
        return;
    }
    std::fprintf(stderr, "%s\n", qPrintable(text));
}
