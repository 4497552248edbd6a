/*
 * Starts commands as detached processes and builds the one that deletes a device's entry from the
 * neighbour table. RemoveNeighbourEntry fetches the adapters, has NeighbourRemovalCommand turn
 * them and the two addresses into an argument list, and starts that list unless it is empty, which
 * means there is nothing to run. A function set through SetCommandRunner takes the place of the
 * real process start.
 */
#include "platform/command.h"

#include "platform/async_socket.h"

#include <QProcess>

#include <arpa/inet.h>

namespace {

CommandRunner& Runner() {
    static CommandRunner s_runner;
    return s_runner;
}

} // namespace

bool StartHiddenCommand(const QStringList& argv) {
    if (argv.isEmpty() || argv.first().isEmpty())
        return false;
    if (Runner())
        return Runner()(argv);
    QProcess process;
    process.setProgram(argv.first());
    process.setArguments(argv.mid(1));
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    // True means that the process was started; its exit code is not waited for.
    return process.startDetached();
}

void SetCommandRunner(CommandRunner runner) {
    Runner() = std::move(runner);
}

QStringList NeighbourRemovalCommand(const QString& device, const QString& hostIp,
                                    const std::vector<AdapterInfo>& adapters) {
    uint32_t nDevice = 0;
    if (hostIp.isEmpty() || !InetAton(device, nDevice))
        return {};
    // Host order, so that the range test and the broadcast arithmetic below work on plain numbers;
    // 0xE0000000 is 224.0.0.0.
    const uint32_t nHost = ntohl(nDevice);
    if (nHost == 0 || nHost >= 0xE0000000u) // multicast, reserved, limited broadcast
        return {};
    for (const AdapterInfo& adapter : adapters) {
        if (adapter.ipAddress != hostIp || adapter.name.isEmpty())
            continue;
        // /31 and /32 have no broadcast address of their own.
        const int nPrefix = PrefixLength(adapter.ipMask);
        uint32_t nAdapter = 0;
        if (nPrefix > 0 && nPrefix <= 30 && InetAton(adapter.ipAddress, nAdapter) &&
            nHost == (ntohl(nAdapter) | (0xFFFFFFFFu >> nPrefix)))
            return {}; // the adapter's own broadcast
        // The address as parsed, never the text given: it cannot read as an option.
        return {QStringLiteral("ip"), QStringLiteral("neigh"), QStringLiteral("del"),
                InetNtoa(nDevice),    QStringLiteral("dev"),   adapter.name};
    }
    // No named adapter holds hostIp, so there is no interface to name in the command.
    return {};
}

bool RemoveNeighbourEntry(const QString& device, const QString& hostIp) {
    std::vector<AdapterInfo> adapters;
    if (!GetAdaptersInfo(adapters))
        return false;
    const QStringList argv = NeighbourRemovalCommand(device, hostIp, adapters);
    return !argv.isEmpty() && StartHiddenCommand(argv);
}
