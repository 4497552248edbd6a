// The string table.
#include "res/resource.h"

// An id outside the two cases yields a null QString, so an unknown number gives empty text.
QString LoadResString(int id) {
    switch (id) {
    case IDS_ABOUTBOX:
        return QStringLiteral("&About Quillmont...");
    case IDS_SOCKETS_INIT_FAILED:
        return QStringLiteral("Windows sockets initialization failed.");
    default:
        return {};
    }
}
