#pragma once
// Settings files: one device's 91 item texts as 91 fixed lines, and the values a Load takes
// back from such a file. Line k holds item k - 1: its text padded with blanks to 24
// characters, then the item's comment record; line 91 has no line end. Pure C++: bytes in,
// bytes out; no Qt, no I/O.

#include "protocol/config_checks.h"
#include "protocol/config_items.h"

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qvl::setup {

inline constexpr std::size_t SETTINGS_FILE_MAX_BYTES = 50000;
inline constexpr std::size_t SETTINGS_VALUE_WIDTH = 24;

using ConfigItemTexts = std::array<std::string, qvl::protocol::CONFIG_ITEM_COUNT>;

// The new password and the device's password: a file never carries either. Save writes their
// lines empty and Load takes neither, so the password checks stay as they were.
bool IsPasswordItem(int i);

// The items whose text is an IPv4 address the setup request carries (static listening IP,
// client destination, netmask, gateway, DNS, UID rows 2..8).
bool IsAddressItem(int i);

// A name the first line can hold: no blank (it would end the value) and no control character
// (a line end would shift every following line).
bool IsSavableDeviceName(std::string_view name);

// The file's bytes. The password items are written empty whatever texts holds.
std::string BuildSettingsFile(const ConfigItemTexts& texts);

struct SettingsFileValues {
    int m_nItems = 0;            // items 0 .. m_nItems - 1 have a line; the data ended there
    ConfigItemTexts m_strValues; // the value read from each line, empty past m_nItems
};

// The value of every line the data holds: from the line's start up to the first blank, line
// end (LF, or CR LF) or the end of the data; the rest of the line is the comment. Lines after
// the 91st are ignored. Nothing when the data is longer than SETTINGS_FILE_MAX_BYTES.
std::optional<SettingsFileValues> ParseSettingsFile(std::string_view data);

enum class LoadAction {
    Offer,         // hand the value to the sheet, which takes it or reports it empty
    Skip,          // never taken (the passwords)
    RefuseAddress, // an address item whose value is not four decimal parts 0..255
    RefuseValue,   // a value the item's control does not offer (whole-configuration check)
};

// What a Load holds a line's value to besides its form: the items as the sheet shows them now
// (the static IP's rules read the DHCP switch and the netmask there) and as the device reported
// them. A value that means the device's own is taken whatever it is, so a file saved from a
// device that reports a value outside a list loads back. Without the two functions only the
// address rule applies.
struct LoadContext {
    qvl::protocol::ItemTextFn m_shown;
    qvl::protocol::ItemTextFn m_reported;
};
LoadAction ClassifyLoadValue(int i, std::string_view value, const LoadContext& context = {});

// Load's pass over the file: each line's value offered to its item (offer returns 1 when the
// item took it), the passwords skipped, malformed addresses and values outside what the item's
// control accepts refused (left as they were); afterItem, when given, runs after every line.
// Returns the 1-based lines whose value was not taken, and those refused.
struct LoadOutcome {
    std::vector<int> m_emptyLines;
    std::vector<int> m_refusedAddressLines;
    std::vector<int> m_refusedValueLines;
};
LoadOutcome LoadSettingsValues(const SettingsFileValues& values,
                               const std::function<int(const std::string&, int)>& offer,
                               const std::function<void()>& afterItem = {},
                               const LoadContext& context = {});

// The one notice after a Load: the lines (1-based) whose value was empty, the address lines
// that were not taken, and the lines whose value the item's control does not offer, each with
// its item and what that accepts. Empty when all three lists are.
std::string LoadNoticeText(const std::vector<int>& emptyLines,
                           const std::vector<int>& refusedAddressLines,
                           const std::vector<int>& refusedValueLines = {});

} // namespace qvl::setup
