#pragma once
// provision's plan without the network: a CSV file (RFC 4180: quoted fields with commas,
// quotes and line ends inside, CR LF or LF) whose header row names the items, read into one
// row per device: its MAC, its template and the items its cells set.

#include "cli/cli_options.h"

#include <QString>
#include <QStringList>

#include <string>
#include <string_view>
#include <vector>

namespace qvlctl {

// The largest plan read.
inline constexpr qint64 PLAN_MAX_BYTES = 16 * 1024 * 1024;

struct CsvRecord {
    int m_nLine = 0; // the line it starts on, from 1
    std::vector<std::string> m_fields;
};

// The records of RFC 4180 data; lines that hold nothing are skipped. False with the line and
// what is wrong (a quote inside an unquoted field, text after a closing quote, a quote left
// open).
bool ParseCsv(std::string_view data, std::vector<CsvRecord>& records, QString& error);

struct PlanRow {
    int m_nLine = 0;
    QString m_strMac;                  // canonical; empty when the cell is no MAC (then refused)
    QString m_strTemplate;             // the template cell; empty: --template or none
    std::vector<ItemOverride> m_items; // the cells that set an item, Latin-1; empty cells none
    QStringList m_refusals;            // what is wrong with the row as written
};

// The plan's rows. The header names the columns: "mac" (required), "template", and items by
// their name as show lists them (or index), any case; a column without a name must stay empty.
// Values are UTF-8 when the data is
// valid UTF-8 (a leading byte-order mark dropped), Latin-1 otherwise; a value with a character
// beyond Latin-1 cannot be stored by a device and refuses its row, as do a cell that is no
// MAC, a MAC of an earlier row and a row of another number of fields than the header.
// False with the reason when the data is no CSV or its header is not one of a plan.
bool ReadPlan(std::string_view data, std::vector<PlanRow>& rows, QString& error);

} // namespace qvlctl
