#include "cli/cli_targets.h"

#include "cli/cli_console.h"
#include "cli/range_search.h"
#include "platform/host_address.h"
#include "protocol/config_record.h"
#include "protocol/device_row.h"
#include "protocol/ipv4_text.h"
#include "protocol/message.h"
#include "protocol/operation_waits.h"

#include <optional>

using namespace qvl::protocol;

namespace qvlctl {

namespace {

// Replies a search takes, as the window's table holds devices.
constexpr int DEVICES_MAX = 256;

// The MAC in its canonical form when the text names one.
std::optional<QString> CanonicalMac(const QString& text) {
    const auto mac = ParseMacText(text.toLatin1().toStdString());
    if (!mac)
        return std::nullopt;
    return Latin1(MacText(mac->data()));
}

} // namespace

const FoundDevice* FindByMac(const std::vector<FoundDevice>& found, const QString& mac) {
    for (const FoundDevice& d : found) {
        if (d.m_strMac == mac)
            return &d;
    }
    return nullptr;
}

int SearchDevices(const CliContext& context, SearchMethod method, std::vector<FoundDevice>& found) {
    if (method == SearchMethod::Range)
        return SearchRange(context, found);
    const CliOptions& options = context.m_options;
    const int nQuietMs = options.m_nWaitMs > 0
                             ? options.m_nWaitMs
                             : WaitMs(SearchQuietTicks(DEFAULT_SEARCH_PERIOD), SEARCH_TICK_MS);
    CLinkSocket socket;
    QString strError, strTo;
    unsigned nPort = 0;
    bool bOpened = false;
    switch (method) {
    case SearchMethod::Broadcast:
        bOpened = OpenBroadcast(socket, context.m_adapter, strError);
        // A routed subnet's directed broadcast when one is given.
        strTo = options.m_strBroadcastTo.isEmpty() ? DefaultBroadcastAddress()
                                                   : options.m_strBroadcastTo;
        nPort = PORT_DEVICE_BROADCAST;
        break;
    case SearchMethod::Multicast:
        strTo = options.m_strGroup.isEmpty() ? Latin1(std::string(DEFAULT_MULTICAST_GROUP))
                                             : options.m_strGroup;
        bOpened = OpenMulticast(socket, context.m_adapter, strTo, strError);
        nPort = PORT_DEVICE_MULTICAST;
        break;
    case SearchMethod::Ip:
        bOpened = OpenUnicast(socket, context.m_adapter, strError);
        strTo = options.m_strIp;
        nPort = PORT_DEVICE_UNICAST;
        socket.SetExpectedPeer(strTo, nPort);
        break;
    case SearchMethod::Range:
        break; // SearchRange's
    }
    uint8_t byQuery[QUERY_LENGTH];
    BuildQuery(byQuery);
    if (!bOpened || !SendDatagram(socket, byQuery, QUERY_LENGTH, strTo, nPort, strError))
        return NetworkFailure(QStringLiteral("search"), strError);

    bool bFull = false;
    // True when the datagrams taken brought a device not listed yet.
    auto take = [&] {
        bool bNew = false;
        Datagram datagram;
        while (!bFull && socket.TakeNext(datagram)) {
            if (!IsReplyOfType(datagram.m_byBytes.data(), datagram.m_nLength, MSG_DEVICE_INFO))
                continue;
            const QString strMac = ReplyMac(datagram);
            if (FindByMac(found, strMac))
                continue;
            FoundDevice device;
            device.m_reply = datagram;
            device.m_nRow = int(found.size());
            device.m_strIp =
                Latin1(Ipv4Text(datagram.m_byBytes.data(), ConfigDatagram::DYNAMIC_IP));
            device.m_strMac = strMac;
            found.push_back(device);
            bNew = true;
            bFull = found.size() >= std::size_t(DEVICES_MAX);
        }
        return bNew;
    };
    // An IP search ends at its first reply; a group search when no new device came for the
    // quiet time (a device answering again does not keep it going), or with a full table.
    const bool bIp = method == SearchMethod::Ip;
    bool bNew = false;
    WaitFor(
        socket,
        [&] {
            bNew = take();
            return bFull || (bIp && !found.empty());
        },
        nQuietMs, [&] { return bNew; });
    return EXIT_DONE;
}

int SearchForMacs(const CliContext& context, std::vector<FoundDevice>& found) {
    const SearchMethod method = context.m_options.m_method;
    return SearchDevices(context, method == SearchMethod::Ip ? SearchMethod::Broadcast : method,
                         found);
}

int ResolveTargets(const CliContext& context, std::vector<Target>& targets) {
    bool bNeedSearch = false;
    for (const QString& text : context.m_options.m_devices) {
        Target target;
        if (const std::optional<QString> mac = CanonicalMac(text)) {
            target.m_strMac = *mac;
            bNeedSearch = true;
        } else {
            target.m_strIp = text;
        }
        targets.push_back(target);
    }
    if (!bNeedSearch)
        return EXIT_DONE;
    std::vector<FoundDevice> found;
    if (const int nCode = SearchForMacs(context, found); nCode != EXIT_DONE)
        return nCode;
    int nMissing = 0;
    for (Target& target : targets) {
        if (target.m_strMac.isEmpty())
            continue;
        if (const FoundDevice* d = FindByMac(found, target.m_strMac)) {
            target.m_strIp = d->m_strIp;
            target.m_nRow = d->m_nRow;
        } else {
            Complain(QStringLiteral("%1: no device with MAC %2 answered the search")
                         .arg(context.m_options.m_strCommand, target.m_strMac));
            ++nMissing;
        }
    }
    return nMissing > 0 ? EXIT_NO_ANSWER : EXIT_DONE;
}

int QueryDevice(const CliContext& context, Target& target, Datagram& reply) {
    std::vector<Target> targets;
    if (const int nCode = ResolveTargets(context, targets); nCode != EXIT_DONE)
        return nCode;
    target = targets.front();
    return AskDevice(context, target, reply);
}

int AskDevice(const CliContext& context, const Target& target, Datagram& reply) {
    const QString& strCommand = context.m_options.m_strCommand;
    CDeviceLink link(context.m_adapter);
    QString strError;
    if (!link.Open(strError))
        return NetworkFailure(strCommand, strError);
    uint8_t byQuery[QUERY_LENGTH];
    BuildQuery(byQuery);
    switch (link.Exchange(target.m_strIp, byQuery, QUERY_LENGTH, MSG_DEVICE_INFO,
                          WaitMs(SearchQuietTicks(DEFAULT_SEARCH_PERIOD), SEARCH_TICK_MS), reply,
                          strError)) {
    case Exchanged::SendFailed:
        return NetworkFailure(strCommand, strError);
    case Exchanged::NoReply:
        Complain(QStringLiteral("%1: no answer from %2").arg(strCommand, target.m_strIp));
        return EXIT_NO_ANSWER;
    case Exchanged::Replied:
        break;
    }
    const QString strMac = ReplyMac(reply);
    if (!target.m_strMac.isEmpty() && strMac != target.m_strMac) {
        Complain(QStringLiteral("%1: %2 answered at %3, not %4")
                     .arg(strCommand, strMac, target.m_strIp, target.m_strMac));
        return EXIT_DEVICE;
    }
    return EXIT_DONE;
}

} // namespace qvlctl
