#include "controls/compare_texts.h"

#include <QDateTime>
#include <QLocale>

#include <cerrno>
#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <locale.h>
#include <optional>
#include <string>

namespace {

// The whole text read as strtoul reads it in base 16, as the unsigned 32-bit value it gives.
std::optional<uint32_t> ParseHex(const std::string& s) {
    if (s.empty())
        return std::nullopt;
    const char* begin = s.c_str();
    char* end = nullptr;
    errno = 0;
    unsigned long long v = std::strtoull(begin, &end, 16);
    if (end == begin || end != begin + s.size())
        return std::nullopt;
    const char* p = begin;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r'))
        ++p;
    const bool bNegative = *p == '-';
    const unsigned long long magnitude = bNegative ? 0ULL - v : v;
    // A 32-bit strtoul saturates on overflow and wraps a negated value.
    if (errno == ERANGE || magnitude > 0xFFFFFFFFULL)
        return 0xFFFFFFFFu;
    return bNegative ? uint32_t(0u - uint32_t(magnitude)) : uint32_t(magnitude);
}

// The whole text, or all of it but one trailing "%", read as strtod reads it in the C locale.
// The C locale because Qt switches the process to the user's locale, where strtod would
// expect a decimal comma.
std::optional<double> ParseDecimal(const std::string& s) {
    if (s.empty())
        return std::nullopt;
    static const locale_t s_cLocale = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    const char* begin = s.c_str();
    char* end = nullptr;
    double v = strtod_l(begin, &end, s_cLocale);
    if (end == begin)
        return std::nullopt;
    const char* stop = begin + s.size();
    if (end == stop || (end + 1 == stop && *end == '%'))
        return v;
    return std::nullopt;
}

// A date and/or time in the user's locale (its short and long forms) or in ISO 8601, as a
// moment in ms since the epoch. A time alone lies on the day count 0 of a classic date value
// (30 Dec 1899), so it sorts before any date. Two-digit years read as 19xx (Qt's rule).
std::optional<qint64> ParseMoment(const QString& s) {
    const QString strText = s.trimmed();
    if (strText.isEmpty())
        return std::nullopt;
    const QLocale locale;
    for (QLocale::FormatType type : {QLocale::ShortFormat, QLocale::LongFormat}) {
        QDateTime dt = locale.toDateTime(strText, type);
        if (dt.isValid())
            return dt.toMSecsSinceEpoch();
    }
    QDateTime iso = QDateTime::fromString(strText, Qt::ISODateWithMs);
    if (iso.isValid())
        return iso.toMSecsSinceEpoch();
    for (QLocale::FormatType type : {QLocale::ShortFormat, QLocale::LongFormat}) {
        QDate date = locale.toDate(strText, type);
        if (date.isValid())
            return QDateTime(date, QTime(0, 0)).toMSecsSinceEpoch();
    }
    QDate isoDate = QDate::fromString(strText, Qt::ISODate);
    if (isoDate.isValid())
        return QDateTime(isoDate, QTime(0, 0)).toMSecsSinceEpoch();
    QTime time;
    for (QLocale::FormatType type : {QLocale::ShortFormat, QLocale::LongFormat}) {
        time = locale.toTime(strText, type);
        if (time.isValid())
            break;
    }
    if (!time.isValid())
        time = QTime::fromString(strText, Qt::ISODateWithMs);
    if (time.isValid())
        return QDateTime(QDate(1899, 12, 30), time).toMSecsSinceEpoch();
    return std::nullopt;
}

template <typename T> int Sign(T a, T b) {
    return a < b ? -1 : (b < a ? 1 : 0);
}

} // namespace

int CompareTexts(const QString& a, const QString& b) {
    const std::string strA = a.toStdString();
    const std::string strB = b.toStdString();
    {
        auto hexA = ParseHex(strA);
        auto hexB = ParseHex(strB);
        if (hexA && hexB)
            return Sign(*hexA, *hexB);
    }
    {
        auto decA = ParseDecimal(strA);
        auto decB = ParseDecimal(strB);
        if (decA && decB)
            return Sign(*decA, *decB);
    }
    {
        auto momentA = ParseMoment(a);
        auto momentB = ParseMoment(b);
        if (momentA && momentB)
            return Sign(*momentA, *momentB);
    }
    const int nCmp = strA.compare(strB);
    return nCmp < 0 ? -1 : (nCmp > 0 ? 1 : 0);
}
