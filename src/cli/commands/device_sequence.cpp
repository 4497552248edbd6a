#include "cli/commands/device_sequence.h"

#include "cli/cli_console.h"
#include "cli/cli_results.h"
#include "cli/cli_targets.h"
#include "protocol/config_record.h"
#include "protocol/message.h"
#include "protocol/operation_waits.h"

using namespace qvl::protocol;

namespace qvlctl {

int RunDeviceSequence(CliContext& context, uint8_t requestType) {
    const CliOptions& options = context.m_options;
    std::vector<Target> targets;
    const int nResolved = ResolveTargets(context, targets);
    if (nResolved == EXIT_NO_ANSWER && !targets.empty()) {
        // A MAC the search did not find stops the whole command before anything is sent (a
        // mistyped list must not reboot half a plant); every device named still gets its line.
        for (const Target& target : targets) {
            DeviceResult result;
            result.m_strAddress = target.m_strIp;
            result.m_strMac = target.m_strMac;
            result.m_strResult =
                QLatin1String(target.m_strIp.isEmpty() ? result::NOT_FOUND : result::REFUSED);
            if (!target.m_strIp.isEmpty())
                result.m_strReason = QStringLiteral("nothing sent: a device named was not found");
            Report(options, result);
        }
        return nResolved;
    }
    if (nResolved != EXIT_DONE)
        return nResolved;
    CDeviceLink link(context.m_adapter);
    QString strError;
    if (!link.Open(strError))
        return NetworkFailure(options.m_strCommand, strError);
    const int nDevices = int(targets.size());
    int nAnswered = 0, nFailed = 0;
    for (const Target& target : targets) {
        DeviceResult result;
        result.m_strAddress = target.m_strIp;
        result.m_strMac = target.m_strMac;
        const auto report = [&](const char* pszResult, const QString& reason = QString()) {
            result.m_strResult = QLatin1String(pszResult);
            result.m_strReason = reason;
            Report(options, result);
        };
        Datagram status;
        const Exchanged polled = link.Poll(target.m_strIp, status, strError);
        if (polled == Exchanged::SendFailed)
            return NetworkFailure(options.m_strCommand, strError);
        if (polled == Exchanged::NoReply) {
            report(result::DISCONNECTED, QStringLiteral("no answer to the status poll"));
            ++nFailed;
            continue;
        }
        ++nAnswered;
        const uint8_t* slot = status.m_byBytes.data();
        const QString strMac = ReplyMac(status);
        if (!target.m_strMac.isEmpty() && strMac != target.m_strMac) {
            report(result::MISMATCH,
                   QStringLiteral("%1 answered there; nothing sent to it").arg(strMac));
            ++nFailed;
            continue;
        }
        result.m_strMac = strMac;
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
        result.m_bSent = true;
        if (!bReset) {
            report(result::REBOOT_SENT);
        } else if (acked == Exchanged::Replied) {
            report(result::RESTORED);
        } else {
            report(result::FAILED, QStringLiteral("no acknowledgement of the reset"));
            ++nFailed;
        }
    }
    if (nAnswered == 0)
        return EXIT_NO_ANSWER;
    return nFailed > 0 ? EXIT_DEVICE : EXIT_DONE;
}

} // namespace qvlctl
