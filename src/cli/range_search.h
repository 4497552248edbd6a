#pragma once
// The search of devices behind a router: broadcast and the multicast TTL stop there, so every
// address of a range is asked on its own, at a bounded rate.

#include "cli/cli_targets.h"

#include <vector>

namespace qvlctl {

// Queries a second the range search sends at most (the manual states it).
inline constexpr int RANGE_QUERIES_PER_SECOND = 2000;

// Sends the query to every address of options.m_range at RANGE_QUERIES_PER_SECOND, takes the
// replies that come from an address of the range on the devices' unicast port, one per MAC in
// the order they answered, and ends when the quiet wait has passed after the last query and
// the last new device. EXIT_DONE (even when nothing answered) or EXIT_NETWORK.
int SearchRange(const CliContext& context, std::vector<FoundDevice>& found);

} // namespace qvlctl
