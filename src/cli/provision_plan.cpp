#include "cli/provision_plan.h"

#include "protocol/config_item_names.h"
#include "protocol/config_record.h"
#include "protocol/device_row.h"

#include <QStringDecoder>

#include <map>

using namespace qvl::protocol;

namespace qvlctl {

namespace {

enum class Column { Mac, Template, Item, Ignored };

struct ColumnSpec {
    Column m_kind = Column::Item;
    int m_nItem = -1;
};

bool IsValidUtf8(std::string_view data) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(QByteArrayView(data.data(), qsizetype(data.size())));
    return !decoder.hasError();
}

} // namespace

bool ParseCsv(std::string_view data, std::vector<CsvRecord>& records, QString& error) {
    records.clear();
    int nLine = 1;
    std::size_t i = 0;
    const std::size_t n = data.size();
    while (i < n) {
        CsvRecord record;
        record.m_nLine = nLine;
        bool bEnd = false;
        while (!bEnd) {
            std::string field;
            if (i < n && data[i] == '"') {
                const int nOpened = nLine;
                ++i;
                bool bClosed = false;
                while (i < n) {
                    const char c = data[i++];
                    if (c == '"') {
                        if (i < n && data[i] == '"') {
                            field += '"';
                            ++i;
                            continue;
                        }
                        bClosed = true;
                        break;
                    }
                    if (c == '\n')
                        ++nLine;
                    field += c;
                }
                if (!bClosed) {
                    error = QStringLiteral("line %1: a quoted field is not closed").arg(nOpened);
                    return false;
                }
                if (i < n && data[i] != ',' && data[i] != '\r' && data[i] != '\n') {
                    error = QStringLiteral("line %1: text after a closing quote").arg(nLine);
                    return false;
                }
            } else {
                while (i < n && data[i] != ',' && data[i] != '\r' && data[i] != '\n') {
                    if (data[i] == '"') {
                        error = QStringLiteral("line %1: a quote inside a field that does not "
                                               "begin with one")
                                    .arg(nLine);
                        return false;
                    }
                    field += data[i++];
                }
            }
            record.m_fields.push_back(std::move(field));
            if (i >= n) {
                bEnd = true;
            } else if (data[i] == ',') {
                ++i;
            } else {
                // CR LF, LF, or a CR alone.
                if (data[i] == '\r')
                    ++i;
                if (i < n && data[i] == '\n')
                    ++i;
                ++nLine;
                bEnd = true;
            }
        }
        const bool bBlank = record.m_fields.size() == 1 && record.m_fields.front().empty();
        if (!bBlank)
            records.push_back(std::move(record));
    }
    return true;
}

bool ReadPlan(std::string_view data, std::vector<PlanRow>& rows, QString& error) {
    rows.clear();
    const bool bUtf8 = IsValidUtf8(data);
    if (bUtf8 && data.substr(0, 3) == "\xEF\xBB\xBF")
        data.remove_prefix(3);
    std::vector<CsvRecord> records;
    if (!ParseCsv(data, records, error))
        return false;
    if (records.empty()) {
        error = QStringLiteral("no header row");
        return false;
    }
    // The text of a cell as the file holds it.
    const auto text = [bUtf8](const std::string& field) {
        return bUtf8 ? QString::fromUtf8(field.data(), qsizetype(field.size()))
                     : QString::fromLatin1(field.data(), qsizetype(field.size()));
    };

    const CsvRecord& header = records.front();
    std::vector<ColumnSpec> columns;
    std::map<QString, int> named;
    int nMacColumns = 0;
    for (const std::string& field : header.m_fields) {
        const QString strName = text(field).trimmed().toLower();
        if (!strName.isEmpty() && named.count(strName) != 0) {
            error =
                QStringLiteral("line %1: column '%2' given twice").arg(header.m_nLine).arg(strName);
            return false;
        }
        named[strName] = int(columns.size());
        ColumnSpec column;
        if (strName.isEmpty()) {
            // A spreadsheet's empty column after the last: nothing to set.
            column.m_kind = Column::Ignored;
        } else if (strName == QLatin1String("mac")) {
            column.m_kind = Column::Mac;
            ++nMacColumns;
        } else if (strName == QLatin1String("template")) {
            column.m_kind = Column::Template;
        } else {
            const QByteArray name = strName.toLatin1();
            const int nItem =
                FindConfigItemByName(std::string_view(name.constData(), std::size_t(name.size())));
            if (nItem < 0 || QString::fromLatin1(name) != strName) {
                error = QStringLiteral("line %1: no item '%2' (qvlctl show lists them)")
                            .arg(header.m_nLine)
                            .arg(strName);
                return false;
            }
            if (!IsSettableItem(nItem)) {
                error = QStringLiteral("line %1: item %2 (%3) is the device's own and cannot be "
                                       "set")
                            .arg(header.m_nLine)
                            .arg(nItem)
                            .arg(QString::fromStdString(ConfigItemName(nItem)));
                return false;
            }
            for (const ColumnSpec& other : columns) {
                if (other.m_kind == Column::Item && other.m_nItem == nItem) {
                    error = QStringLiteral("line %1: item %2 (%3) given twice")
                                .arg(header.m_nLine)
                                .arg(nItem)
                                .arg(QString::fromStdString(ConfigItemName(nItem)));
                    return false;
                }
            }
            column.m_nItem = nItem;
        }
        columns.push_back(column);
    }
    if (nMacColumns == 0) {
        error = QStringLiteral("line %1: no 'mac' column").arg(header.m_nLine);
        return false;
    }

    std::map<QString, int> macLines;
    for (std::size_t r = 1; r < records.size(); ++r) {
        const CsvRecord& record = records[r];
        PlanRow row;
        row.m_nLine = record.m_nLine;
        if (record.m_fields.size() != columns.size()) {
            row.m_refusals << QStringLiteral("%1 fields, the header has %2")
                                  .arg(record.m_fields.size())
                                  .arg(columns.size());
            rows.push_back(std::move(row));
            continue;
        }
        for (std::size_t c = 0; c < columns.size(); ++c) {
            const QString strValue = text(record.m_fields[c]);
            switch (columns[c].m_kind) {
            case Column::Mac: {
                const QByteArray bytes = strValue.trimmed().toLatin1();
                const auto mac =
                    ParseMacText(std::string_view(bytes.constData(), std::size_t(bytes.size())));
                if (!mac) {
                    row.m_refusals << QStringLiteral("mac: not a MAC address: '%1'").arg(strValue);
                    break;
                }
                row.m_strMac = QString::fromLatin1(MacText(mac->data()).c_str());
                break;
            }
            case Column::Template:
                row.m_strTemplate = strValue;
                break;
            case Column::Ignored:
                if (!strValue.isEmpty())
                    row.m_refusals << QStringLiteral("a value in the column without a name: '%1'")
                                          .arg(strValue);
                break;
            case Column::Item: {
                if (strValue.isEmpty())
                    break; // the template's, or the device's, value stays
                const QByteArray latin1 = strValue.toLatin1();
                const QString strName = QString::fromStdString(ConfigItemName(columns[c].m_nItem));
                if (QString::fromLatin1(latin1) != strValue) {
                    row.m_refusals << QStringLiteral("%1: '%2' has characters a device cannot "
                                                     "store (beyond Latin-1)")
                                          .arg(strName, strValue);
                    break;
                }
                row.m_items.push_back({columns[c].m_nItem, latin1.toStdString()});
                break;
            }
            }
        }
        if (!row.m_strMac.isEmpty()) {
            if (const auto it = macLines.find(row.m_strMac); it != macLines.end())
                row.m_refusals
                    << QStringLiteral("mac %1 is line %2's too").arg(row.m_strMac).arg(it->second);
            else
                macLines[row.m_strMac] = row.m_nLine;
        }
        rows.push_back(std::move(row));
    }
    return true;
}

} // namespace qvlctl
