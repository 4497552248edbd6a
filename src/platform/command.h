#pragma once
// Programs started in the background, and the one this program starts: removing a device's
// stale neighbour entry. Qt Core only, so that the command line shares them.

#include "platform/host_address.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

// Starts argv[0] with the rest as its arguments, detached, without a window and never
// through a shell; returns whether it started.
bool StartHiddenCommand(const QStringList& argv);

// Replaces the real start (tests); an empty function restores it.
using CommandRunner = std::function<bool(const QStringList& argv)>;
void SetCommandRunner(CommandRunner runner);

// {"ip", "neigh", "del", device, "dev", name} for the adapter that carries hostIp; empty when
// device is not a unicast IPv4 address (0.0.0.0, the limited or the adapter's own broadcast,
// multicast) or no named adapter carries hostIp.
QStringList NeighbourRemovalCommand(const QString& device, const QString& hostIp,
                                    const std::vector<AdapterInfo>& adapters);

// A device that restarts into its boot loader leaves a stale neighbour entry behind. Starts
// the removal on this system's adapters; it needs privilege and may find no entry, so
// whether it worked is not known, and the caller goes on either way. Returns whether a
// command was started.
bool RemoveNeighbourEntry(const QString& device, const QString& hostIp);
