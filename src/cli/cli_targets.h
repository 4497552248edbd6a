#pragma once
// Finding devices: the search, and the devices a command names (by address, or by MAC through
// one search) before anything is sent to them.

#include "cli/cli_context.h"
#include "cli/cli_link.h"

#include <QString>

#include <vector>

namespace qvlctl {

// The devices a search lists at most. Each holds its reply's bytes alone, so that the list
// stays within a few tens of megabytes; past it the search goes on counting the devices that
// answer and says how many were left out.
inline constexpr std::size_t SEARCH_DEVICES_MAX = 65536;

struct FoundDevice {
    std::vector<uint8_t> m_byReply; // the reply as received
    int m_nRow = 0;
    QString m_strIp;
    QString m_strMac;

    // The reply as the window's receive buffers hold it (bytes it does not reach are 0xCC).
    Datagram Reply() const;
};

const FoundDevice* FindByMac(const std::vector<FoundDevice>& found, const QString& mac);

// One search by that method: every device once, by MAC, in the order they answered. A group
// search ends when no new device answered for the quiet wait; an IP search at its reply.
// EXIT_DONE (even when nothing answered) or EXIT_NETWORK.
int SearchDevices(const CliContext& context, SearchMethod method, std::vector<FoundDevice>& found);

// A search for devices by their MAC, by the command's method; an address names no group, so
// that method searches by broadcast.
int SearchForMacs(const CliContext& context, std::vector<FoundDevice>& found);

// A device named on the command line, once known: where it is and, when named by its MAC,
// which MAC must answer there.
struct Target {
    QString m_strIp;
    QString m_strMac;               // empty when named by address
    int m_nRow = 0;                 // its row: the name it shows by default follows it
    std::vector<uint8_t> m_byFound; // named by MAC: its reply to the search
};

// Finds the devices named by MAC with one search; those named by address need none. Nothing
// is sent to a device here. EXIT_DONE, or the code to end with.
int ResolveTargets(const CliContext& context, std::vector<Target>& targets);

// ResolveTargets for a command on several devices: when a MAC the search did not find stops
// the whole command before anything is sent (a mistyped list must not act on half a plant),
// every device named still gets its result line.
int ResolveTargetsReporting(const CliContext& context, std::vector<Target>& targets);

// The one device of show, save, apply and upgrade: its answer to a query, as the window's
// sheet decodes the row's stored reply. EXIT_DONE with target and reply, or the code to end
// with.
int QueryDevice(const CliContext& context, Target& target, Datagram& reply);
// The same for a target already known: its answer to a query, from the MAC it must have when
// it has one.
int AskDevice(const CliContext& context, const Target& target, Datagram& reply);

} // namespace qvlctl
