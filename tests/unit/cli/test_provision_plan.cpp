#include "cli/provision_plan.h"
#include "protocol/config_item_names.h"

#include <gtest/gtest.h>

using namespace qvlctl;

namespace {

std::vector<CsvRecord> Csv(std::string_view data) {
    std::vector<CsvRecord> records;
    QString error;
    EXPECT_TRUE(ParseCsv(data, records, error)) << error.toStdString();
    return records;
}

int Item(const char* name) {
    return qvl::protocol::FindConfigItemByName(name);
}

} // namespace

// RFC 4180 as qvlctl search --csv writes it and spreadsheets save it.
TEST(ParseCsv, QuotedFieldsAndLineEnds) {
    const std::vector<CsvRecord> records =
        Csv("mac,name\r\n00-1A-2B-00-00-01,\"PUMP,2\"\r\n\r\n00-1A-2B-00-00-02,\"say \"\"hi\"\"\"\n"
            "00-1A-2B-00-00-03,\"two\nlines\"\n00-1A-2B-00-00-04,\n00-1A-2B-00-00-05,last");
    ASSERT_EQ(records.size(), 6u);
    EXPECT_EQ(records[1].m_fields, (std::vector<std::string>{"00-1A-2B-00-00-01", "PUMP,2"}));
    EXPECT_EQ(records[1].m_nLine, 2);
    EXPECT_EQ(records[2].m_fields[1], "say \"hi\"");
    EXPECT_EQ(records[2].m_nLine, 4); // the blank line 3 is no record
    EXPECT_EQ(records[3].m_fields[1], "two\nlines");
    EXPECT_EQ(records[4].m_nLine, 7); // after a line end inside quotes
    EXPECT_EQ(records[4].m_fields, (std::vector<std::string>{"00-1A-2B-00-00-04", ""}));
    EXPECT_EQ(records[5].m_fields[1], "last"); // no line end at the end

    struct Bad {
        const char* data;
        const char* message;
    };
    const Bad bad[] = {
        {"mac,name\na,\"open\n", "line 2: a quoted field is not closed"},
        {"mac,name\na,\"x\"y\n", "line 2: text after a closing quote"},
        {"mac,name\n\na,x\"y\n", "line 3: a quote inside a field"},
    };
    for (const Bad& b : bad) {
        std::vector<CsvRecord> records;
        QString error;
        EXPECT_FALSE(ParseCsv(b.data, records, error)) << b.data;
        EXPECT_TRUE(error.contains(QLatin1String(b.message))) << error.toStdString();
    }
}

TEST(ReadPlan, RowsWithTheirItemsAndWhatIsWrongWithThem) {
    const std::string data = "\xEF\xBB\xBF"
                             "MAC,device_name,dhcp,server_static_listening_ip,template\r\n"
                             "00:1a:2b:00:00:01,\"PUMP,2\",0,10.1.0.2,\r\n"
                             "00-1A-2B-00-00-02,,,,site.log\r\n"
                             "not-a-mac,X,0,10.1.0.4,\r\n"
                             "00-1A-2B-00-00-01,Y,0,10.1.0.5,\r\n"
                             "00-1A-2B-00-00-06,\xCE\xA9mega,0,10.1.0.6,\r\n"
                             "00-1A-2B-00-00-07,short\r\n";
    std::vector<PlanRow> rows;
    QString error;
    ASSERT_TRUE(ReadPlan(data, rows, error)) << error.toStdString();
    ASSERT_EQ(rows.size(), 6u);
    EXPECT_EQ(rows[0].m_nLine, 2);
    EXPECT_EQ(rows[0].m_strMac, QStringLiteral("00-1A-2B-00-00-01"));
    EXPECT_TRUE(rows[0].m_refusals.isEmpty());
    ASSERT_EQ(rows[0].m_items.size(), 3u);
    EXPECT_EQ(rows[0].m_items[0].m_nItem, Item("device_name"));
    EXPECT_EQ(rows[0].m_items[0].m_strValue, "PUMP,2");
    EXPECT_EQ(rows[0].m_items[2].m_strValue, "10.1.0.2");
    // Empty cells set nothing.
    EXPECT_TRUE(rows[1].m_items.empty());
    EXPECT_EQ(rows[1].m_strTemplate, QStringLiteral("site.log"));
    EXPECT_TRUE(rows[2].m_refusals.join(' ').contains(QLatin1String("not a MAC address")));
    EXPECT_TRUE(rows[3].m_refusals.join(' ').contains(QLatin1String("line 2's too")));
    EXPECT_TRUE(rows[4].m_refusals.join(' ').contains(QLatin1String("cannot store")));
    EXPECT_TRUE(rows[5].m_refusals.join(' ').contains(QLatin1String("2 fields, the header has 5")));

    // A spreadsheet's nameless last column is no item, as long as it stays empty.
    ASSERT_TRUE(ReadPlan("mac,dhcp,\n00-1A-2B-00-00-01,1,\n00-1A-2B-00-00-02,1,x\n", rows, error));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_TRUE(rows[0].m_refusals.isEmpty());
    EXPECT_EQ(rows[0].m_items.size(), 1u);
    EXPECT_TRUE(rows[1].m_refusals.join(' ').contains(QLatin1String("without a name")));

    // Not valid UTF-8: Latin-1, whose characters a name may hold as far as the plan goes.
    ASSERT_TRUE(ReadPlan("mac,device_name\n00-1A-2B-00-00-01,Caf\xE9\n", rows, error));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_TRUE(rows[0].m_refusals.isEmpty());
    EXPECT_EQ(rows[0].m_items[0].m_strValue, "Caf\xE9");

    struct Bad {
        const char* data;
        const char* message;
    };
    const Bad bad[] = {
        {"", "no header row"},
        {"device_name\nX\n", "no 'mac' column"},
        {"mac,colour\n", "no item 'colour'"},
        {"mac,mac_address\n", "the device's own"},
        {"mac,dhcp,DHCP\n", "given twice"},
        {"mac,\"x\n", "not closed"},
    };
    for (const Bad& b : bad) {
        EXPECT_FALSE(ReadPlan(b.data, rows, error)) << b.data;
        EXPECT_TRUE(error.contains(QLatin1String(b.message)))
            << b.data << ": " << error.toStdString();
    }
}
