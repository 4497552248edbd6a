// The settings file's bytes and what a Load reads back from them.
#include "settings/settings_file.h"

#include "unit/settings/settings_golden.h"

#include <gtest/gtest.h>

#include <string>

using namespace qvl::setup;
using settings_golden::GOLDEN_FILE;
using settings_golden::KNOWN_TEXTS;
using settings_golden::Replace;

namespace {

// The file's first n lines, each with its line end.
std::string FirstLines(const std::string& file, int n) {
    std::size_t pos = 0;
    for (int k = 0; k < n; ++k)
        pos = file.find('\n', pos) + 1;
    return file.substr(0, pos);
}

// Line k (1-based) of the golden file, with its line end.
std::string GoldenLine(int k) {
    const std::string strBefore = FirstLines(GOLDEN_FILE, k - 1);
    return FirstLines(GOLDEN_FILE, k).substr(strBefore.size());
}

// The golden file with line k replaced.
std::string WithLine(int k, const std::string& line) {
    return Replace(GOLDEN_FILE, GoldenLine(k), line);
}

ConfigItemTexts KnownWithoutPasswords() {
    ConfigItemTexts texts = KNOWN_TEXTS;
    texts[qvl::protocol::ITEM_NEW_PASSWORD].clear();
    texts[qvl::protocol::ITEM_DEVICE_PASSWORD].clear();
    return texts;
}

TEST(SettingsFileBuild, KnownConfigurationGivesTheGoldenFile) {
    const std::string file = BuildSettingsFile(KNOWN_TEXTS);
    EXPECT_EQ(file, GOLDEN_FILE);
    // Spelled out what the golden file shows: 90 line ends, and line 91 is 24 characters.
    std::size_t nLineEnds = 0;
    for (std::size_t pos = file.find("\r\n"); pos != std::string::npos;
         pos = file.find("\r\n", pos + 2))
        ++nLineEnds;
    EXPECT_EQ(nLineEnds, 90u);
    EXPECT_EQ(file.substr(file.rfind('\n') + 1), "115" + std::string(21, ' '));
}

TEST(SettingsFileBuild, TextsOf24CharactersOrMoreGetNoBlanks) {
    ConfigItemTexts texts{};
    texts[0] = std::string(24, 'N');
    texts[1] = std::string(30, 'M');
    texts[90] = std::string(26, '9');
    const std::string file = BuildSettingsFile(texts);
    EXPECT_EQ(FirstLines(file, 2), std::string(24, 'N') + " // ( 1) Device name\r\n" +
                                       std::string(30, 'M') + " // ( 2) MAC address\r\n");
    EXPECT_EQ(file.substr(file.size() - 27), "\n" + std::string(26, '9'));
    // Read back, the value that ends the data is whole.
    const auto values = ParseSettingsFile(file);
    ASSERT_TRUE(values);
    EXPECT_EQ(values->m_nItems, 91);
    EXPECT_EQ(values->m_strValues[90], std::string(26, '9'));
    EXPECT_EQ(values->m_strValues[1], std::string(30, 'M'));
}

TEST(SettingsFileRoundTrip, SaveLoadSaveGivesTheSameBytes) {
    const std::string first = BuildSettingsFile(KNOWN_TEXTS);
    const auto values = ParseSettingsFile(first);
    ASSERT_TRUE(values);
    EXPECT_EQ(values->m_nItems, 91);
    EXPECT_EQ(values->m_strValues, KnownWithoutPasswords());
    EXPECT_EQ(BuildSettingsFile(values->m_strValues), first);
}

TEST(SettingsFileParse, LoadCases) {
    const ConfigItemTexts known = KnownWithoutPasswords();
    ConfigItemTexts line3Empty = known;
    line3Empty[2].clear();
    ConfigItemTexts passwords = known;
    passwords[19] = "4321";
    passwords[27] = "1234";
    ConfigItemTexts first30{};
    for (int i = 0; i < 30; ++i)
        first30[std::size_t(i)] = known[std::size_t(i)];

    const std::string stripped = Replace(GOLDEN_FILE, "115" + std::string(21, ' '), "115");
    ASSERT_EQ(stripped.size(), GOLDEN_FILE.size() - 21);
    std::string withTail = GOLDEN_FILE + "\r\n";
    withTail += std::string(SETTINGS_FILE_MAX_BYTES - withTail.size(), 'x');
    ASSERT_EQ(withTail.size(), SETTINGS_FILE_MAX_BYTES);

    const struct {
        const char* name;
        std::string data;
        int nItems;
        ConfigItemTexts values;
    } CASES[] = {
        {"CR LF", GOLDEN_FILE, 91, known},
        {"LF alone", Replace(GOLDEN_FILE, "\r\n", "\n"), 91, known},
        {"mixed line ends",
         Replace(FirstLines(GOLDEN_FILE, 40), "\r\n", "\n") +
             GOLDEN_FILE.substr(FirstLines(GOLDEN_FILE, 40).size()),
         91, known},
        {"last line with a line end", GOLDEN_FILE + "\r\n", 91, known},
        {"last value reaching the end of the data", stripped, 91, known},
        {"50000 bytes, the tail after line 91 ignored", withTail, 91, known},
        {"empty value in line 3", WithLine(3, " " + GoldenLine(3).substr(1)), 91, line3Empty},
        {"bare empty line 3 keeps line 4 in its place", WithLine(3, "\r\n"), 91, line3Empty},
        {"line 3 without its comment keeps line 4 in its place", WithLine(3, "0\r\n"), 91, known},
        {"numbers in lines 20 and 28",
         Replace(WithLine(20, "4321" + GoldenLine(20).substr(4)), GoldenLine(28),
                 "1234" + GoldenLine(28).substr(4)),
         91, passwords},
        {"a short file", FirstLines(GOLDEN_FILE, 30), 30, first30},
        {"one value, no line end", "Plant9", 1, {"Plant9"}},
        {"empty data", "", 0, {}},
    };
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.name);
        const auto values = ParseSettingsFile(c.data);
        ASSERT_TRUE(values);
        EXPECT_EQ(values->m_nItems, c.nItems);
        for (int i = 0; i < 91; ++i)
            EXPECT_EQ(values->m_strValues[std::size_t(i)], c.values[std::size_t(i)])
                << "line " << i + 1;
    }

    EXPECT_FALSE(ParseSettingsFile(withTail + "x")) << "50001 bytes";
}

TEST(SettingsFileLoad, WhatLoadDoesWithAValue) {
    const struct {
        int i;
        const char* value;
        LoadAction action;
    } CASES[] = {
        {19, "4321", LoadAction::Skip},
        {27, "1234", LoadAction::Skip},
        {27, "", LoadAction::Skip},
        {5, "192.168.0.3", LoadAction::Offer},
        {5, "", LoadAction::Offer}, // the sheet reports it empty
        {5, "192.168.0.300", LoadAction::RefuseAddress},
        {9, "1.2.3", LoadAction::RefuseAddress},
        {16, "255.255.255.0.0", LoadAction::RefuseAddress},
        {17, "gateway", LoadAction::RefuseAddress},
        {18, "8.8.8.8\r", LoadAction::RefuseAddress},
        {51, "10.0.0.-1", LoadAction::RefuseAddress},
        {57, "010.000.000.009", LoadAction::Offer},
        {57, "0x0A.0.0.1", LoadAction::RefuseAddress},
        {58, "192.168.0.300", LoadAction::Offer}, // a port: the sheet reads its number
        {4, "not shown", LoadAction::Offer},      // the dynamic IP is never taken anyway
        {0, "Plant7", LoadAction::Offer},
    };
    for (const auto& c : CASES)
        EXPECT_EQ(ClassifyLoadValue(c.i, c.value), c.action) << c.i << " " << c.value;
}

TEST(SettingsFileLoad, OneNoticeNamesTheLines) {
    EXPECT_EQ(LoadNoticeText({}, {}), "");
    EXPECT_EQ(LoadNoticeText({3}, {}), "Item is empty!!\nLine 3");
    EXPECT_EQ(LoadNoticeText({1, 3, 88}, {}), "Item is empty!!\nLines 1, 3, 88");
    EXPECT_EQ(LoadNoticeText({}, {6}),
              "Not an IP address of four numbers 0 to 255, left as it was:\nLine 6");
    EXPECT_EQ(LoadNoticeText({3}, {6, 17}),
              "Item is empty!!\nLine 3\n\nNot an IP address of four numbers 0 to 255, left as "
              "it was:\nLines 6, 17");
}

TEST(SettingsFileBuild, DeviceNamesASaveTakes) {
    const struct {
        const char* name;
        bool ok;
    } CASES[] = {
        {"Plant7", true}, {"", true},     {"Caf\xE9", true}, {"A B", false},  {" ", false},
        {"A\tB", false},  {"A\r", false}, {"A\nB", false},   {"\x7F", false}, {"QEV-C3XXX1", true},
    };
    for (const auto& c : CASES)
        EXPECT_EQ(IsSavableDeviceName(c.name), c.ok) << c.name;
}

} // namespace
