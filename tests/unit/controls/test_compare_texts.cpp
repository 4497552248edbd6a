// The order of two cell texts in a sort by column.
#include "controls/compare_texts.h"

#include <QLocale>

#include <gtest/gtest.h>

namespace {

TEST(CompareTexts, RulesInOrder) {
    struct Case {
        const char* a;
        const char* b;
        int nSign;
    } cases[] = {
        {"1A", "FF", -1}, // hexadecimal 26 < 255
        {"10", "9", 1},   // hexadecimal 16 > 9, not text
        {"0x10", "F", 1}, // strtoul takes the prefix
        {"ff", "FF", 0},
        {"10%", "9.5", 1}, // decimal 10 > 9.5
        {"2.5", "10.25", -1},
        {"-1.5", "1.5", -1},
        {"50%%", "9.5", -1},                                       // two "%": text
        {"192.168.0.3", "192.168.0.20", 1},                        // text
        {"2024-03-05T10:00:00+02:00", "2024-03-05T09:00:00Z", -1}, // moments, not text
        {"2023-12-31", "2024-01-05", -1},
        {"abc", "abd", -1},
        {"Gx", "gx", -1}, // case-sensitive byte order
        {"", "1", -1},    // empty text is never a number
        {"", "", 0},
    };
    for (const Case& c : cases) {
        int nAB = CompareTexts(c.a, c.b);
        int nBA = CompareTexts(c.b, c.a);
        EXPECT_EQ((nAB > 0) - (nAB < 0), c.nSign) << c.a << " vs " << c.b;
        EXPECT_EQ((nBA > 0) - (nBA < 0), -c.nSign) << c.b << " vs " << c.a;
    }
}

TEST(CompareTexts, DatesInTheUsersShortForm) {
    QLocale previous;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // 1/5/24 (5 Jan) before 12/31/23 as text, after it as a date.
    EXPECT_GT(CompareTexts("1/5/24", "12/31/23"), 0);
    QLocale::setDefault(previous);
}

} // namespace
