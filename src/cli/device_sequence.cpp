#include "cli/device_sequence.h"

#include "cli/cli_console.h"
#include "cli/cli_targets.h"
#include "protocol/config_record.h"
#include "protocol/message.h"
#include "protocol/operation_waits.h"

using namespace qvl::protocol;

namespace qvlctl {

int RunDeviceSequence(CliContext& context, uint8_t requestType) {
    const CliOptions& options = context.m_options;
    std::vector<Target> targets;
    if (const int nCode = ResolveTargets(context, targets); nCode != EXIT_DONE)
        return nCode;
    CDeviceLink link(context.m_adapter);
    QString strError;
    if (!link.Open(strError))
        return NetworkFailure(options.m_strCommand, strError);
    const int nDevices = int(targets.size());
    int nAnswered = 0, nFailed = 0;
    for (const Target& target : targets) {
        Datagram status;
        const Exchanged polled = link.Poll(target.m_strIp, status, strError);
        if (polled == Exchanged::SendFailed)
            return NetworkFailure(options.m_strCommand, strError);
        if (polled == Exchanged::NoReply) {
            ResultLine(target.m_strIp, target.m_strMac, QStringLiteral("disconnected"));
            ++nFailed;
            continue;
        }
        ++nAnswered;
        const uint8_t* slot = status.m_byBytes.data();
        const QString strMac = ReplyMac(status);
        if (!target.m_strMac.isEmpty() && strMac != target.m_strMac) {
            Complain(QStringLiteral("%1: %2 answered at %3, not %4; nothing sent to it")
                         .arg(options.m_strCommand, strMac, target.m_strIp, target.m_strMac));
            ResultLine(target.m_strIp, target.m_strMac, QStringLiteral("mismatch"));
            ++nFailed;
            continue;
        }
        // The name the device's row shows, as the window sends it.
        uint8_t byRequest[REQUEST_LENGTH];
        BuildIdentificationRequest(byRequest, requestType, DeviceNameText(slot, target.m_nRow),
                                   slot + ID_MAC_OFFSET);
        const bool bReset = requestType == MSG_RESET_REQUEST;
        Datagram ack;
        const Exchanged acked = link.Exchange(
            target.m_strIp, byRequest, REQUEST_LENGTH, bReset ? MSG_RESET_ACK : -1,
            WaitMs(ResetAckTicks(DEFAULT_RESTORE_PERIOD, nDevices), STATUS_POLL_TICK_MS), ack,
            strError);
        if (acked == Exchanged::SendFailed)
            return NetworkFailure(options.m_strCommand, strError);
        if (!bReset) {
            ResultLine(target.m_strIp, strMac, QStringLiteral("reboot-sent"));
        } else if (acked == Exchanged::Replied) {
            ResultLine(target.m_strIp, strMac, QStringLiteral("restored"));
        } else {
            ResultLine(target.m_strIp, strMac, QStringLiteral("failed"));
            ++nFailed;
        }
    }
    if (nAnswered == 0)
        return EXIT_NO_ANSWER;
    return nFailed > 0 ? EXIT_DEVICE : EXIT_DONE;
}

} // namespace qvlctl
