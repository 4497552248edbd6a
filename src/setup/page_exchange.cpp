#include "setup/page_exchange.h"

#include "protocol/config_limits.h"

using qvl::protocol::ConfigItemAccepts;

bool IsLatin1(const QString& text) {
    for (QChar ch : text) {
        if (ch.unicode() > 0xFF)
            return false;
    }
    return true;
}

void DDX_Latin1Text(CDataExchange* pDX, int id, std::string& value, int maxChars) {
    QString strText = FromLatin1(value);
    DDX_Text(pDX, id, strText);
    DDV_MaxChars(pDX, strText, maxChars);
    // The member changes only when reading from the control, with no failure and only single-byte
    // characters.
    if (pDX->m_bSaveAndValidate && !pDX->m_bFailed && IsLatin1(strText))
        value = ToLatin1(strText);
}

void EnableControls(CWnd& wnd, std::span<const int> ids, bool enable) {
    for (int id : ids)
        wnd.GetDlgItem(id).EnableWindow(enable);
}

void EnableControls(CWnd& wnd, std::initializer_list<int> ids, bool enable) {
    // Wraps the braced list in a span, which is valid as the list outlives this call.
    EnableControls(wnd, std::span<const int>(ids.begin(), ids.size()), enable);
}

void DDX_TextRange(CDataExchange* pDX, int id, unsigned& value, unsigned minVal, unsigned maxVal) {
    // The exchange works on a copy, so a number outside the limits never overwrites the member.
    unsigned nValue = value;
    DDX_Text(pDX, id, nValue);
    DDV_MinMaxUInt(pDX, nValue, minVal, maxVal);
    if (!pDX->m_bFailed)
        value = nValue;
}

void DDX_TextRange(CDataExchange* pDX, int id, int& value, int minVal, int maxVal) {
    int nValue = value;
    DDX_Text(pDX, id, nValue);
    DDV_MinMaxInt(pDX, nValue, minVal, maxVal);
    if (!pDX->m_bFailed)
        value = nValue;
}

void DDX_ItemText(CDataExchange* pDX, int id, std::string& value, int item) {
    DDX_Latin1Text(pDX, id, value, ConfigItemAccepts(item).m_nMax);
}

void DDX_ItemNumber(CDataExchange* pDX, int id, unsigned& value, int item) {
    const auto accepts = ConfigItemAccepts(item);
    DDX_TextRange(pDX, id, value, unsigned(accepts.m_nMin), unsigned(accepts.m_nMax));
}

void DDX_ItemNumber(CDataExchange* pDX, int id, int& value, int item) {
    const auto accepts = ConfigItemAccepts(item);
    DDX_TextRange(pDX, id, value, accepts.m_nMin, accepts.m_nMax);
}
