// Settings files come from users' disks, edited by hand or by other tools: Load's reader gets
// arbitrary bytes. Besides not crashing, whatever it reads must survive a save unchanged.
//
// Input: the file's bytes; and, split at every 0xFF byte, 91 texts to save and read back.
#include "settings/settings_file.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

using namespace qvl::setup;

namespace {

void Check(bool bHolds) {
    if (!bHolds)
        std::abort();
}

// What a save of these values gives back on the next load: every line, the same values.
void CheckRoundTrip(ConfigItemTexts texts) {
    for (int i = 0; i < qvl::protocol::CONFIG_ITEM_COUNT; ++i) {
        std::string& text = texts[std::size_t(i)];
        if (IsPasswordItem(i))
            text.clear();
        // A value cannot hold what ends it.
        for (char& c : text) {
            if (c == ' ' || c == '\r' || c == '\n')
                c = '_';
        }
    }
    const std::string file = BuildSettingsFile(texts);
    const auto again = ParseSettingsFile(file);
    if (file.size() > SETTINGS_FILE_MAX_BYTES) {
        Check(!again);
        return;
    }
    Check(again && again->m_nItems == qvl::protocol::CONFIG_ITEM_COUNT);
    Check(again->m_strValues == texts);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto values = ParseSettingsFile(bytes);
    Check(values.has_value() == (size <= SETTINGS_FILE_MAX_BYTES));
    if (values) {
        Check(values->m_nItems >= 0 && values->m_nItems <= qvl::protocol::CONFIG_ITEM_COUNT);
        Check((values->m_nItems == 0) == bytes.empty());
        std::vector<int> empty;
        std::vector<int> refused;
        for (int i = 0; i < qvl::protocol::CONFIG_ITEM_COUNT; ++i) {
            const std::string& value = values->m_strValues[std::size_t(i)];
            Check(value.find_first_of(" \r\n") == std::string::npos);
            Check(i < values->m_nItems || value.empty());
            switch (ClassifyLoadValue(i, value)) {
            case LoadAction::Offer:
                if (value.empty())
                    empty.push_back(i + 1);
                break;
            case LoadAction::RefuseAddress:
                Check(IsAddressItem(i) && !value.empty());
                refused.push_back(i + 1);
                break;
            case LoadAction::Skip:
                Check(IsPasswordItem(i));
                break;
            case LoadAction::RefuseValue:
                Check(false); // only with a context
                break;
            }
        }
        Check(LoadNoticeText(empty, refused).empty() == (empty.empty() && refused.empty()));
        CheckRoundTrip(values->m_strValues);
    }

    ConfigItemTexts texts;
    std::size_t nItem = 0;
    for (char c : bytes) {
        if (static_cast<unsigned char>(c) == 0xFF) {
            if (++nItem == texts.size())
                break;
        } else {
            texts[nItem] += c;
        }
    }
    CheckRoundTrip(texts);
    return 0;
}
