#pragma once
// One result per device and command, in one place for every command that acts on devices
// (apply, save, restore, reboot, upgrade, and what builds on them): a line "ADDRESS MAC RESULT"
// on standard output, or with --json one object a line; why, when there is something to say,
// on standard error. Standard output holds nothing else, so a script can read it.

#include "cli/cli_options.h"

#include <QString>

#include <string>
#include <vector>

namespace qvlctl {

// The results, as scripts read them.
namespace result {
inline constexpr char APPLIED[] = "applied";
inline constexpr char UNCHANGED[] = "unchanged";       // the device already held it: nothing sent
inline constexpr char WOULD_CHANGE[] = "would-change"; // --check: nothing sent
inline constexpr char DIFFERS[] = "differs";           // applied, read back other than asked
inline constexpr char NO_READ_BACK[] = "no-read-back"; // applied, no answer afterwards
inline constexpr char CONFLICT[] = "conflict";         // another device answers at the new address
inline constexpr char REFUSED[] = "refused";           // refused before anything was sent
inline constexpr char NOT_FOUND[] = "not-found";
inline constexpr char MISMATCH[] = "mismatch"; // another MAC answered at the device's address
inline constexpr char FAILED[] = "failed";
inline constexpr char DISCONNECTED[] = "disconnected";
inline constexpr char SAVED[] = "saved";
inline constexpr char RESTORED[] = "restored";
inline constexpr char REBOOT_SENT[] = "reboot-sent";
inline constexpr char UPGRADED[] = "upgraded";
inline constexpr char SKIPPED[] = "skipped"; // provision: a good row not sent, another was refused
} // namespace result

// An item a setup changes: the device's value before, the value asked after.
struct ItemChange {
    int m_nItem;
    std::string m_strBefore;
    std::string m_strAfter;
};

// An item the device, read back, holds other than asked.
struct ItemMismatch {
    int m_nItem;
    std::string m_strAsked;
    std::string m_strDevice;
};

struct DeviceResult {
    QString m_strAddress; // where the device is (after a setup: where it was read back); "-"
    QString m_strMac;     // empty: not known
    QString m_strResult;  // one of result::
    QString m_strReason;  // why, for anything but plain success; empty for none
    std::vector<ItemChange> m_changes;       // apply: what the setup changes (or would)
    std::vector<ItemMismatch> m_differences; // apply, differs: what the device holds instead
    QString m_strConflictMac;                // conflict: the MAC that answered
    QString m_strIdentity; // apply: "target" (its name and static IP kept), "file", or empty
    bool m_bSent = false;  // a request that changes the device went out (setup, reset, ...)
    int m_nLine = 0;       // provision: the plan's line of the device's row; 0: none
};

// "ADDRESS MAC RESULT\n", "-" for what is not known.
std::string ResultPlain(const DeviceResult& result);
// One JSON object and a line end: address, mac (null when not known), result, sent, reason
// (null when none), changes [{item, name, before, after}], and where they apply differences
// [{item, name, asked, device}], conflict_mac, identity, line.
std::string ResultJson(const DeviceResult& result);
// The changes as --diff shows them: "name (item i): 'before' -> 'after'" a line.
std::string DiffLines(const std::vector<ItemChange>& changes);

// Reports one device's result: ResultPlain or ResultJson on standard output by the command's
// format, and the reason (when there is one) on standard error, naming the command and device.
void Report(const CliOptions& options, const DeviceResult& result);

// The result of a device known only as the command line named it (an address or a MAC), as
// when it was not found or the command was refused before it was asked.
DeviceResult ResultForArgument(const QString& device, const char* result, const QString& reason);

// The result of the one device of save, apply or upgrade when QueryDevice did not reach it
// (nCode its exit code; it said why): not-found, mismatch, or failed.
void ReportQueryFailure(const CliOptions& options, int nCode);

} // namespace qvlctl
