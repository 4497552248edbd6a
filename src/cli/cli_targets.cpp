#include "cli/cli_targets.h"

#include "cli/cli_console.h"
#include "cli/cli_results.h"
#include "cli/range_search.h"
#include "platform/host_address.h"
#include "protocol/config_record.h"
#include "protocol/device_row.h"
#include "protocol/ipv4_text.h"
#include "protocol/message.h"
#include "protocol/operation_waits.h"

#include <algorithm>
#include <optional>
#include <unordered_set>

using namespace qvl::protocol;

namespace qvlctl {

namespace {

// MACs a search remembers, listed or not.
constexpr std::size_t SEEN_MAX = 4 * SEARCH_DEVICES_MAX;

uint64_t MacKey(const uint8_t* mac) {
    uint64_t key = 0;
    for (int i = 0; i < 6; ++i)
        key = key << 8 | mac[i];
    return key;
}

// The MAC in its canonical form when the text names one.
std::optional<QString> CanonicalMac(const QString& text) {
    const auto mac = ParseMacText(text.toLatin1().toStdString());
    if (!mac)
        return std::nullopt;
    return Latin1(MacText(mac->data()));
}

} // namespace

Datagram FoundDevice::Reply() const {
    Datagram datagram;
    datagram.m_byBytes.fill(0xCC);
    std::copy(m_byReply.begin(), m_byReply.end(), datagram.m_byBytes.begin());
    datagram.m_nLength = int(m_byReply.size());
    return datagram;
}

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
    // The socket of the method, opened and sent to as the window does; the search below
    // reads its queue.
    CSearchBroadcastSocket broadcast;
    CSearchMulticastSocket multicast;
    CRequestSocket unicast;
    CDatagramQueue* pQueue = nullptr;
    QString strError;
    bool bSent = false;
    switch (method) {
    case SearchMethod::Broadcast:
        pQueue = &broadcast;
        if (options.m_strBroadcastTo.isEmpty()) {
            bSent =
                OpenBroadcast(broadcast, strError) &&
                SendSearchQuery(broadcast, context.m_adapter, DefaultBroadcastAddress(), strError);
        } else {
            // A routed subnet's directed broadcast: out of the interface its route takes.
            uint8_t byQuery[QUERY_LENGTH];
            BuildQuery(byQuery);
            bSent = OpenBroadcast(broadcast, strError) &&
                    SendDatagram(broadcast, byQuery, QUERY_LENGTH, options.m_strBroadcastTo,
                                 PORT_DEVICE_BROADCAST, strError);
        }
        break;
    case SearchMethod::Multicast: {
        pQueue = &multicast;
        const QString strGroup = options.m_strGroup.isEmpty()
                                     ? Latin1(std::string(DEFAULT_MULTICAST_GROUP))
                                     : options.m_strGroup;
        bSent = OpenMulticast(multicast, context.m_adapter, strGroup, strError) &&
                SendSearchQuery(multicast, context.m_adapter, strGroup, strError);
        break;
    }
    case SearchMethod::Ip: {
        pQueue = &unicast;
        uint8_t byQuery[QUERY_LENGTH];
        BuildQuery(byQuery);
        unicast.SetExpectedPeer(options.m_strIp, PORT_DEVICE_UNICAST);
        bSent = OpenUnicast(unicast, context.m_adapter, strError) &&
                SendDatagram(unicast, byQuery, QUERY_LENGTH, options.m_strIp, PORT_DEVICE_UNICAST,
                             strError);
        break;
    }
    case SearchMethod::Range:
        break; // SearchRange's
    }
    if (!bSent)
        return NetworkFailure(QStringLiteral("search"), strError);
    CDatagramQueue& socket = *pQueue;

    // Every MAC that answered, listed or not, so that only a new device restarts the quiet
    // wait; bounded as well, past which the wait runs out.
    std::unordered_set<uint64_t> seen;
    std::size_t nUnlisted = 0;
    // True when the datagrams taken brought a device not seen yet.
    auto take = [&] {
        bool bNew = false;
        Datagram datagram;
        while (socket.TakeNext(datagram)) {
            const uint8_t* bytes = datagram.m_byBytes.data();
            if (!IsReplyOfType(bytes, datagram.m_nLength, MSG_DEVICE_INFO))
                continue;
            if (seen.size() >= SEEN_MAX || !seen.insert(MacKey(bytes + ID_MAC_OFFSET)).second)
                continue;
            bNew = true;
            if (found.size() >= SEARCH_DEVICES_MAX) {
                ++nUnlisted;
                continue;
            }
            FoundDevice device;
            device.m_byReply.assign(bytes, bytes + datagram.m_nLength);
            device.m_nRow = int(found.size());
            device.m_strIp = Latin1(Ipv4Text(bytes, ConfigDatagram::DYNAMIC_IP));
            device.m_strMac = ReplyMac(datagram);
            found.push_back(std::move(device));
        }
        return bNew;
    };
    // An IP search ends at its first reply; a group search when no new device came for the
    // quiet time (a device answering again does not keep it going).
    const bool bIp = method == SearchMethod::Ip;
    bool bNew = false;
    WaitFor(
        socket,
        [&] {
            bNew = take();
            return bIp && !found.empty();
        },
        nQuietMs, [&] { return bNew; });
    if (nUnlisted > 0)
        Complain(QStringLiteral("search: %1 more devices answered than the %2 listed")
                     .arg(nUnlisted)
                     .arg(SEARCH_DEVICES_MAX));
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
            target.m_byFound = d->m_byReply;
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

int ResolveTargetsReporting(const CliContext& context, std::vector<Target>& targets) {
    const int nResolved = ResolveTargets(context, targets);
    if (nResolved != EXIT_NO_ANSWER || targets.empty())
        return nResolved;
    for (const Target& target : targets) {
        DeviceResult result;
        result.m_strAddress = target.m_strIp;
        result.m_strMac = target.m_strMac;
        result.m_strResult =
            QLatin1String(target.m_strIp.isEmpty() ? result::NOT_FOUND : result::REFUSED);
        if (!target.m_strIp.isEmpty())
            result.m_strReason = QStringLiteral("nothing sent: a device named was not found");
        Report(context.m_options, result);
    }
    return nResolved;
}

} // namespace qvlctl
