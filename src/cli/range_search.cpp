#include "cli/range_search.h"

#include "cli/cli_console.h"
#include "platform/async_socket.h"
#include "protocol/config_record.h"
#include "protocol/ipv4_text.h"
#include "protocol/message.h"
#include "protocol/operation_waits.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <unordered_set>

using namespace qvl::protocol;

namespace qvlctl {

namespace {

// The sending timer's period: each tick sends what the rate allows since the start.
constexpr int SEND_TICK_MS = 5;

uint64_t MacKey(const uint8_t* mac) {
    uint64_t key = 0;
    for (int i = 0; i < 6; ++i)
        key = key << 8 | mac[i];
    return key;
}

} // namespace

int SearchRange(const CliContext& context, std::vector<FoundDevice>& found) {
    const CliOptions& options = context.m_options;
    const AddressRange& range = options.m_range;
    const int nQuietMs = options.m_nWaitMs > 0
                             ? options.m_nWaitMs
                             : WaitMs(SearchQuietTicks(DEFAULT_SEARCH_PERIOD), SEARCH_TICK_MS);
    CRequestSocket socket;
    QString strError;
    if (!OpenUnicast(socket, context.m_adapter, strError))
        return NetworkFailure(QStringLiteral("search"), strError);
    uint8_t byQuery[QUERY_LENGTH];
    BuildQuery(byQuery);

    // A reply counts only from an address of the range, on the devices' port: anything else
    // reaching the socket is no answer to these queries.
    std::unordered_set<uint64_t> seen;
    std::size_t nUnlisted = 0;
    const auto take = [&] {
        bool bNew = false;
        Datagram datagram;
        while (socket.TakeNext(datagram)) {
            const uint32_t nFrom = ntohl(InetAddr(datagram.m_strSender));
            if (datagram.m_nSenderPort != PORT_DEVICE_UNICAST || nFrom < range.m_nFirst ||
                nFrom > range.m_nLast)
                continue;
            const uint8_t* bytes = datagram.m_byBytes.data();
            if (!IsReplyOfType(bytes, datagram.m_nLength, MSG_DEVICE_INFO))
                continue;
            if (found.size() >= RANGE_ADDRESSES_MAX) {
                nUnlisted += seen.count(MacKey(bytes + ID_MAC_OFFSET)) == 0;
                continue;
            }
            if (!seen.insert(MacKey(bytes + ID_MAC_OFFSET)).second)
                continue;
            FoundDevice device;
            device.m_byReply.assign(bytes, bytes + datagram.m_nLength);
            device.m_nRow = int(found.size());
            device.m_strIp = Latin1(Ipv4Text(bytes, ConfigDatagram::DYNAMIC_IP));
            device.m_strMac = ReplyMac(datagram);
            found.push_back(std::move(device));
            bNew = true;
        }
        return bNew;
    };

    const uint64_t nCount = range.Count();
    uint64_t nSent = 0, nUnsent = 0;
    QString strFirstError;
    QEventLoop loop;
    QTimer sender, quiet;
    quiet.setSingleShot(true);
    // A coarse timer may fire 5 % late: 50 ms on the quiet wait.
    quiet.setTimerType(Qt::PreciseTimer);
    sender.setTimerType(Qt::PreciseTimer);
    QElapsedTimer clock;
    clock.start();
    QObject::connect(&quiet, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(&sender, &QTimer::timeout, &loop, [&] {
        const uint64_t nDue = std::min<uint64_t>(
            nCount, uint64_t(clock.elapsed()) * RANGE_QUERIES_PER_SECOND / 1000 + 1);
        for (; nSent + nUnsent < nDue;) {
            const QString strTo = InetNtoa(htonl(range.m_nFirst + uint32_t(nSent + nUnsent)));
            QString strWhy;
            if (SendDatagram(socket, byQuery, QUERY_LENGTH, strTo, PORT_DEVICE_UNICAST, strWhy)) {
                ++nSent;
            } else {
                if (strFirstError.isEmpty())
                    strFirstError = strWhy;
                ++nUnsent;
            }
        }
        if (nSent + nUnsent == nCount) {
            sender.stop();
            quiet.start(nQuietMs);
        }
    });
    socket.m_onDatagram = [&] {
        if (take() && !sender.isActive())
            quiet.start(nQuietMs);
    };
    sender.start(SEND_TICK_MS);
    loop.exec();
    socket.m_onDatagram = nullptr;
    take();
    if (nSent == 0)
        return NetworkFailure(QStringLiteral("search"), strFirstError);
    if (nUnsent > 0)
        Complain(QStringLiteral("search: %1 of the range's %2 queries could not be sent (%3)")
                     .arg(nUnsent)
                     .arg(nCount)
                     .arg(strFirstError));
    if (nUnlisted > 0)
        Complain(QStringLiteral("search: more than %1 devices answered; the first %1 listed")
                     .arg(RANGE_ADDRESSES_MAX));
    return EXIT_DONE;
}

} // namespace qvlctl
