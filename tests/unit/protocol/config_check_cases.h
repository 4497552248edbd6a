#pragma once
// The whole-configuration check's table, written out by hand from the setup sheet's controls
// (not from the limits in the code): every list at -1, at its length and at an entry; the check
// boxes; the numbers at and past their bounds; the name at the field's width and one past; the
// netmasks; the static listening IP with DHCP off. The protocol test runs it on the check, the
// setup tests through the sheet's Load and Submit, the lab through qvlctl apply. Each value is
// a change for a device with DHCP off, netmask 255.255.255.0 and the valid values left alone.

#include <vector>

namespace qvltest {

struct ConfigCheckCase {
    int item;
    const char* value;
    bool accepted;
};

inline const std::vector<ConfigCheckCase>& ConfigCheckCases() {
    static const std::vector<ConfigCheckCase> CASES = {
        // Drop-down lists and the mode radio pair: the index within the list.
        {2, "-1", false},
        {2, "2", false},
        {2, "1", true},
        {3, "-1", false},
        {3, "2", false},
        {3, "7", false},
        {3, "1", true},
        {21, "-1", false},
        {21, "9", false},
        {21, "42", false},
        {21, "8", true},
        {22, "-1", false},
        {22, "4", false},
        {22, "0", true},
        {23, "-1", false},
        {23, "3", false},
        {23, "17", false},
        {23, "0", true},
        {24, "-1", false},
        {24, "3", false},
        {24, "9", false},
        {24, "1", true},
        {25, "-1", false},
        {25, "3", false},
        {25, "0", true},
        {29, "-1", false},
        {29, "2", false},
        {29, "0", true},
        {30, "-1", false},
        {30, "16", false},
        {30, "15", true},
        {68, "-1", false},
        {68, "2", false},
        {68, "0", true},
        {69, "-1", false},
        {69, "2", false},
        {69, "0", true},
        {70, "-1", false},
        {70, "3", false},
        {70, "2", true},
        // Check boxes: 0 or 1.
        {11, "2", false},
        {12, "-1", false},
        {13, "2", false},
        {14, "2", false},
        {15, "2", false},
        {15, "1", true},
        // Numbers at and past their bounds.
        {6, "99", false},
        {6, "100", true},
        {6, "65535", true},
        {6, "65536", false},
        {10, "99", false},
        {10, "65536", false},
        {10, "100", true},
        {20, "0", true},
        {20, "1000", true},
        {20, "1001", false},
        {20, "-1", false},
        {35, "0", true},
        {35, "-1", false},
        {35, "255", true},
        {35, "256", false},
        {50, "256", false},
        {58, "-1", false},
        {58, "65535", true},
        {58, "65536", false},
        {66, "-1", false},
        {66, "255", true},
        {66, "256", false},
        {75, "-1", false},
        {75, "0", true},
        {75, "65535", true},
        {75, "65536", false},
        {90, "65536", false},
        {73, "ffff", true},
        {73, "12345", false},
        {10, "-1", false},
        // The name: the field holds 11 bytes.
        {0, "ABCDEFGHIJK", true},
        {0, "ABCDEFGHIJKL", false},
        {0, "ABCDEFGHIJKLMNOPQRST", false},
        // Netmasks.
        {16, "255.255.255.0", true},
        {16, "255.255.0.0", true},
        {16, "255.0.255.0", false},
        {16, "0.0.0.0", false},
        // The static listening IP while DHCP is off.
        {5, "0.0.0.0", false},
        {5, "255.255.255.255", false},
        {5, "224.0.0.1", false},
        {5, "239.255.255.250", false},
    };
    return CASES;
}

} // namespace qvltest
