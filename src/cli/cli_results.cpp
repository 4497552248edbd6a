#include "cli/cli_results.h"

#include "cli/cli_console.h"
#include "cli/cli_output.h"
#include "cli/cli_settings.h"
#include "protocol/config_item_names.h"
#include "protocol/config_record.h"
#include "protocol/device_row.h"

#include <cstdio>

using namespace qvl::protocol;

namespace qvlctl {

namespace {

std::string Utf8(const QString& text) {
    return text.toUtf8().toStdString();
}

// A JSON string of a Qt text (addresses, results, reasons; a reason may name a file).
std::string JsonText(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    std::string out = "\"";
    for (qsizetype n = 0; n < utf8.size(); ++n) {
        const auto c = static_cast<unsigned char>(utf8[n]);
        unsigned nControl = 0x100; // a control character to write as \u00NN
        if (c < 0x20 || c == 0x7F)
            nControl = c;
        else if (c == 0xC2 && n + 1 < utf8.size() && static_cast<unsigned char>(utf8[n + 1]) < 0xA0)
            nControl = static_cast<unsigned char>(utf8[++n]); // U+0080..U+009F
        if (nControl < 0x100) {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\u%04X", nControl);
            out += buffer;
        } else {
            if (c == '"' || c == '\\')
                out += '\\';
            out += char(c);
        }
    }
    return out + "\"";
}

std::string JsonOrNull(const QString& text) {
    return text.isEmpty() ? std::string("null") : JsonText(text);
}

std::string ItemKeys(int i) {
    return "\"item\":" + std::to_string(i) + ",\"name\":" + JsonString(ConfigItemName(i));
}

} // namespace

std::string ResultPlain(const DeviceResult& result) {
    const QString strAddress =
        result.m_strAddress.isEmpty() ? QStringLiteral("-") : result.m_strAddress;
    const QString strMac = result.m_strMac.isEmpty() ? QStringLiteral("-") : result.m_strMac;
    return Utf8(strAddress + QLatin1Char(' ') + strMac + QLatin1Char(' ') + result.m_strResult) +
           "\n";
}

std::string ResultJson(const DeviceResult& result) {
    std::string out = "{\"address\":" + JsonOrNull(result.m_strAddress) +
                      ",\"mac\":" + JsonOrNull(result.m_strMac) +
                      ",\"result\":" + JsonText(result.m_strResult) +
                      ",\"sent\":" + (result.m_bSent ? "true" : "false") +
                      ",\"reason\":" + JsonOrNull(result.m_strReason) + ",\"changes\":[";
    for (std::size_t n = 0; n < result.m_changes.size(); ++n) {
        const ItemChange& c = result.m_changes[n];
        out += (n > 0 ? ",{" : "{") + ItemKeys(c.m_nItem) +
               ",\"before\":" + JsonString(c.m_strBefore) +
               ",\"after\":" + JsonString(c.m_strAfter) + "}";
    }
    out += "]";
    if (!result.m_differences.empty()) {
        out += ",\"differences\":[";
        for (std::size_t n = 0; n < result.m_differences.size(); ++n) {
            const ItemMismatch& d = result.m_differences[n];
            out += (n > 0 ? ",{" : "{") + ItemKeys(d.m_nItem) +
                   ",\"asked\":" + JsonString(d.m_strAsked) +
                   ",\"device\":" + JsonString(d.m_strDevice) + "}";
        }
        out += "]";
    }
    if (!result.m_strConflictMac.isEmpty())
        out += ",\"conflict_mac\":" + JsonText(result.m_strConflictMac);
    if (!result.m_strIdentity.isEmpty())
        out += ",\"identity\":" + JsonText(result.m_strIdentity);
    if (result.m_nLine > 0)
        out += ",\"line\":" + std::to_string(result.m_nLine);
    return out + "}\n";
}

std::string DiffLines(const std::vector<ItemChange>& changes) {
    std::string out;
    for (const ItemChange& c : changes)
        out += Utf8(ItemLabel(c.m_nItem)) + ": '" + SafeText(c.m_strBefore) + "' -> '" +
               SafeText(c.m_strAfter) + "'\n";
    return out;
}

void Report(const CliOptions& options, const DeviceResult& result) {
    if (!result.m_strReason.isEmpty()) {
        const QString strDevice =
            (result.m_strAddress.isEmpty() ? QStringLiteral("-") : result.m_strAddress) +
            (result.m_strMac.isEmpty() ? QString() : QLatin1Char(' ') + result.m_strMac);
        Complain(
            QStringLiteral("%1 %2: %3").arg(options.m_strCommand, strDevice, result.m_strReason));
    }
    Print(options.m_format == OutputFormat::Json ? ResultJson(result) : ResultPlain(result));
}

DeviceResult ResultForArgument(const QString& device, const char* result, const QString& reason) {
    DeviceResult r;
    const QByteArray bytes = device.toLatin1();
    if (const auto mac =
            ParseMacText(std::string_view(bytes.constData(), std::size_t(bytes.size()))))
        r.m_strMac = Latin1(MacText(mac->data()));
    else
        r.m_strAddress = device;
    r.m_strResult = QLatin1String(result);
    r.m_strReason = reason;
    return r;
}

void ReportQueryFailure(const CliOptions& options, int nCode) {
    const char* pszResult = nCode == EXIT_NO_ANSWER ? result::NOT_FOUND
                            : nCode == EXIT_DEVICE  ? result::MISMATCH
                                                    : result::FAILED;
    Report(options, ResultForArgument(options.m_devices.value(0), pszResult, QString()));
}

} // namespace qvlctl
