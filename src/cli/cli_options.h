#pragma once
// qvlctl's command line: the commands, their options, the exit codes and the help texts.
// Parsing sends nothing: a command is checked whole before any socket is opened.

#include "protocol/config_compare.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <string>
#include <vector>

namespace qvlctl {

enum ExitCode {
    EXIT_DONE = 0,      // done
    EXIT_DEVICE = 1,    // a device failed, did not answer, or is not the one named
    EXIT_USAGE = 2,     // the command line is wrong
    EXIT_NO_ANSWER = 3, // nothing answered, or a named device was not found
    EXIT_NETWORK = 4,   // a socket could not be opened or a datagram not sent
};

enum class SearchMethod { Broadcast, Multicast, Ip, Range };
enum class OutputFormat { Plain, Json, Csv };

// --set ITEM=VALUE: the item by index or stable name, the value as Latin-1 bytes.
struct ItemOverride {
    int m_nItem = -1;
    std::string m_strValue;
};

// --range: the addresses a range search asks, one query each, host order, first <= last.
struct AddressRange {
    uint32_t m_nFirst = 0;
    uint32_t m_nLast = 0;
    uint32_t Count() const { return m_nLast - m_nFirst + 1; }
};

// The most addresses one range search asks.
inline constexpr uint32_t RANGE_ADDRESSES_MAX = 65536;

struct CliOptions {
    QString m_strCommand; // search, show, save, apply, restore, reboot, upgrade
    bool m_bHelp = false;
    bool m_bVersion = false;
    SearchMethod m_method = SearchMethod::Broadcast;
    QString m_strGroup;       // --multicast GROUP
    QString m_strBroadcastTo; // --broadcast ADDR: a routed subnet's directed broadcast; empty: the
                              // limited broadcast
    AddressRange m_range;     // --range
    QString m_strIp;          // --ip ADDR, in canonical dotted form
    QString m_strAdapter;     // --adapter IF; empty: every interface, as routed
    QString m_strTrace;       // --trace FILE, "-" for lines on standard error; null: no trace
    int m_nWaitMs = -1;       // --wait-ms N; -1: the window's search period
    OutputFormat m_format = OutputFormat::Plain;
    QStringList m_devices; // MAC addresses as typed, IPv4 addresses in canonical dotted form
    QString m_strFile;     // save and apply: the settings file
    std::vector<ItemOverride> m_overrides; // apply: --set, in the order given
    QString m_strPasswordFile;             // --password-file FILE; null when not given
    QString m_strImage;                    // upgrade: --image FILE
    QString m_strBootLoader;               // upgrade: --boot-loader ADDR, canonical dotted
    QString m_strModule;   // upgrade --boot-loader: --module CODE, the code the image must hold
    bool m_bCheck = false; // apply --check: send nothing, say what would change
    bool m_bDiff = false;  // apply --diff: show each item that changes
    bool m_bForce = false; // apply --force: send although another device has the address
    bool m_bWithIdentity = false; // apply --with-identity: a file's name and static IP too
    int m_nJobs = 1;       // --jobs N: devices in flight at once (restore, reboot, upgrade, ...)
    QString m_strTemplate; // provision --template FILE; null when not given
    bool m_bKeepGoing = false; // provision --keep-going: the good rows despite bad ones
};

// Parses the arguments after the program name. EXIT_DONE with options filled (m_bHelp for a
// help request), or EXIT_USAGE with the reason in error.
int ParseCommandLine(const QStringList& args, CliOptions& options, QString& error);

// The help of one command, or the overview for an empty or unknown name.
QString HelpText(const QString& command);

// An item apply can set: one with a text form that a Load takes and a setup request carries,
// and that the device does not keep as its own (MAC, module name, firmware version, the
// passwords, the status words, the DHCP-given address, the keep-alive list).
using qvl::protocol::IsSettableItem;

// "ITEM=VALUE" of --set: ITEM an index 0..90 or a stable item name, VALUE not empty, Latin-1.
// False with the reason.
bool ParseItemOverride(const QString& text, ItemOverride& override, QString& error);

// "A.B.C.D/N" (N from 16 to 32, no host bits set; without its network's own and broadcast
// address up to /30) or "FIRST-LAST" (inclusive), at most RANGE_ADDRESSES_MAX addresses, none
// in 0.0.0.0/8 or from 224.0.0.0 on. False with the reason.
bool ParseAddressRange(const QString& text, AddressRange& range, QString& error);

// A device given on the command line: an IPv4 address a device can have, or a MAC address.
// False with the reason for anything else.
bool CheckDeviceText(const QString& text, QString& error);

} // namespace qvlctl
