#pragma once
// Data exchange of the setup pages' single-byte texts: the pages hold what the device holds
// (Latin-1 bytes), the controls show it as text.

#include "platform/dialog.h"

#include <QString>

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

// Text edit <-> single-byte member, limited to maxChars. A typed character that has no
// single byte leaves the member as it was (Submit refuses such a text).
void DDX_Latin1Text(CDataExchange* pDX, int id, std::string& value, int maxChars);

// Number edit <-> member within minVal..maxVal. A refused number leaves the member as it was,
// so that the next opening does not start from a value the page cannot show.
void DDX_TextRange(CDataExchange* pDX, int id, unsigned& value, unsigned minVal, unsigned maxVal);
void DDX_TextRange(CDataExchange* pDX, int id, int& value, int minVal, int maxVal);

// The same for the control of configuration item `item`, with the limits the whole-configuration
// check holds a settings file and the command line to.
void DDX_ItemText(CDataExchange* pDX, int id, std::string& value, int item);
void DDX_ItemNumber(CDataExchange* pDX, int id, unsigned& value, int item);
void DDX_ItemNumber(CDataExchange* pDX, int id, int& value, int item);

inline QString FromLatin1(std::string_view bytes) {
    return QString::fromLatin1(bytes.data(), qsizetype(bytes.size()));
}
inline std::string ToLatin1(const QString& text) {
    return text.toLatin1().toStdString();
}
// True when every character of text is one byte of Latin-1.
bool IsLatin1(const QString& text);

// Fills a drop-down list with its entries, in order.
template <typename Entries> void FillList(CControl list, const Entries& entries) {
    list.ResetContent();
    for (std::string_view entry : entries)
        list.AddString(FromLatin1(entry));
}

void EnableControls(CWnd& wnd, std::span<const int> ids, bool enable);
void EnableControls(CWnd& wnd, std::initializer_list<int> ids, bool enable);
