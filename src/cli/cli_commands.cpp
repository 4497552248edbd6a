#include "cli/cli_commands.h"

#include "cli/cli_link.h"
#include "cli/cli_output.h"
#include "cli/cli_password.h"
#include "cli/cli_settings.h"
#include "ops/upgrade_setup.h"
#include "platform/command.h"
#include "platform/file_io.h"
#include "platform/host_address.h"
#include "protocol/config_codec.h"
#include "protocol/config_item_names.h"
#include "protocol/config_record.h"
#include "protocol/device_row.h"
#include "protocol/ipv4_text.h"
#include "protocol/message.h"
#include "protocol/operation_waits.h"
#include "upgrade/engine/firmware_file.h"
#include "upgrade/firmware_driver.h"

#include <QEventLoop>
#include <QFile>
#include <QTimer>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace qvl::protocol;

namespace qvlctl {

namespace {

// Replies a search takes, as the window's table holds devices.
constexpr int DEVICES_MAX = 256;

void Complain(const QString& message) {
    std::fprintf(stderr, "qvlctl: %s\n", message.toLocal8Bit().constData());
}

// A socket that could not be opened or a datagram not sent.
int NetworkFailure(const QString& command, const QString& error) {
    Complain(command + QStringLiteral(": ") + error);
    return EXIT_NETWORK;
}

void Print(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

QString Latin1(const std::string& text) {
    return QString::fromLatin1(text.data(), qsizetype(text.size()));
}

// The MAC text of a stored reply.
QString ReplyMac(const Datagram& reply) {
    return Latin1(MacText(reply.m_byBytes.data() + ID_MAC_OFFSET));
}

struct FoundDevice {
    Datagram m_reply;
    int m_nRow = 0;
    QString m_strIp;
    QString m_strMac;
};

const FoundDevice* FindByMac(const std::vector<FoundDevice>& found, const QString& mac) {
    for (const FoundDevice& d : found) {
        if (d.m_strMac == mac)
            return &d;
    }
    return nullptr;
}

// One search by the command's method: every device once, by MAC, in the order they answered.
// EXIT_DONE (even when nothing answered) or EXIT_NETWORK.
int SearchDevices(const CliOptions& options, std::vector<FoundDevice>& found) {
    const int nQuietMs = options.m_nWaitMs > 0
                             ? options.m_nWaitMs
                             : WaitMs(SearchQuietTicks(DEFAULT_SEARCH_PERIOD), SEARCH_TICK_MS);
    CLinkSocket socket;
    QString strError, strTo;
    unsigned nPort = 0;
    bool bOpened = false;
    switch (options.m_method) {
    case SearchMethod::Broadcast:
        bOpened = OpenBroadcast(socket, strError);
        strTo = DefaultBroadcastAddress();
        nPort = PORT_DEVICE_BROADCAST;
        break;
    case SearchMethod::Multicast:
        strTo = options.m_strGroup.isEmpty() ? Latin1(std::string(DEFAULT_MULTICAST_GROUP))
                                             : options.m_strGroup;
        bOpened = OpenMulticast(socket, strTo, strError);
        nPort = PORT_DEVICE_MULTICAST;
        break;
    case SearchMethod::Ip:
        bOpened = OpenUnicast(socket, strError);
        strTo = options.m_strIp;
        nPort = PORT_DEVICE_UNICAST;
        socket.SetExpectedPeer(strTo, nPort);
        break;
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
    const bool bIp = options.m_method == SearchMethod::Ip;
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

// A device named on the command line, once known: where it is and, when named by its MAC,
// which MAC must answer there.
struct Target {
    QString m_strIp;
    QString m_strMac; // empty when named by address
    int m_nRow = 0;   // its row: the name it shows by default follows it
};

// The MAC in its canonical form when the text names one.
std::optional<QString> CanonicalMac(const QString& text) {
    const auto mac = ParseMacText(text.toLatin1().toStdString());
    if (!mac)
        return std::nullopt;
    return Latin1(MacText(mac->data()));
}

// A search for devices by their MAC, by the command's method; an address names no group, so
// that method searches by broadcast.
int SearchForMacs(const CliOptions& options, std::vector<FoundDevice>& found) {
    CliOptions search = options;
    if (search.m_method == SearchMethod::Ip)
        search.m_method = SearchMethod::Broadcast;
    return SearchDevices(search, found);
}

// Finds the devices named by MAC with one search; those named by address need none. Nothing
// is sent to a device here. EXIT_DONE, or the code to end with.
int ResolveTargets(const CliOptions& options, std::vector<Target>& targets) {
    bool bNeedSearch = false;
    for (const QString& text : options.m_devices) {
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
    if (const int nCode = SearchForMacs(options, found); nCode != EXIT_DONE)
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
                         .arg(options.m_strCommand, target.m_strMac));
            ++nMissing;
        }
    }
    return nMissing > 0 ? EXIT_NO_ANSWER : EXIT_DONE;
}

// Requests to one device at a time on the unicast socket, each with the window's wait.
class CDeviceLink {
public:
    bool Open(QString& error) { return OpenUnicast(m_socket, error); }

    // Sends the request to ip and waits up to waitMs for a reply of the type from there.
    // 1 the reply came, 0 none came, -1 the request could not be sent (error set).
    int Exchange(const QString& ip, const uint8_t* request, std::size_t length, int replyType,
                 int waitMs, Datagram& reply, QString& error) {
        m_socket.DropPending();
        m_socket.SetExpectedPeer(ip, PORT_DEVICE_UNICAST);
        if (!SendDatagram(m_socket, request, length, ip, PORT_DEVICE_UNICAST, error))
            return -1;
        if (replyType < 0)
            return 1;
        bool bGot = false;
        WaitFor(
            m_socket,
            [&] {
                Datagram datagram;
                while (!bGot && m_socket.TakeNext(datagram)) {
                    if (IsReplyOfType(datagram.m_byBytes.data(), datagram.m_nLength,
                                      uint8_t(replyType))) {
                        reply = datagram;
                        bGot = true;
                    }
                }
                return bGot;
            },
            waitMs);
        return bGot ? 1 : 0;
    }

    // The status poll before an operation: the query, and the device's information.
    int Poll(const QString& ip, Datagram& reply, QString& error) {
        uint8_t byQuery[QUERY_LENGTH];
        BuildQuery(byQuery);
        return Exchange(ip, byQuery, QUERY_LENGTH, MSG_DEVICE_INFO,
                        WaitMs(StatusPollTicks(DEFAULT_SEARCH_PERIOD), STATUS_POLL_TICK_MS), reply,
                        error);
    }

    // After a setup: queries ip until it answers or the window's wait before its new search
    // is over (the device restarts first), a query every READ_BACK_INTERVAL_MS.
    int ReadBack(const QString& ip, Datagram& reply, QString& error) {
        constexpr int READ_BACK_INTERVAL_MS = 500;
        constexpr int nTries = (DEFAULT_REBOOT_PERIOD + 1) * 1000 / READ_BACK_INTERVAL_MS;
        uint8_t byQuery[QUERY_LENGTH];
        BuildQuery(byQuery);
        for (int n = 0; n < nTries; ++n) {
            const int nGot = Exchange(ip, byQuery, QUERY_LENGTH, MSG_DEVICE_INFO,
                                      READ_BACK_INTERVAL_MS, reply, error);
            if (nGot != 0)
                return nGot;
        }
        return 0;
    }

private:
    CLinkSocket m_socket;
};

void ResultLine(const QString& ip, const QString& mac, const QString& result) {
    Print((ip + QLatin1Char(' ') + (mac.isEmpty() ? QStringLiteral("-") : mac) + QLatin1Char(' ') +
           result + QLatin1Char('\n'))
              .toStdString());
}

// Restore and reboot: device by device, a poll, then the request (and for a reset the wait
// for its acknowledgement), a result line each.
int RunOperation(const CliOptions& options, uint8_t requestType) {
    std::vector<Target> targets;
    if (const int nCode = ResolveTargets(options, targets); nCode != EXIT_DONE)
        return nCode;
    CDeviceLink link;
    QString strError;
    if (!link.Open(strError))
        return NetworkFailure(options.m_strCommand, strError);
    const int nDevices = int(targets.size());
    int nAnswered = 0, nFailed = 0;
    for (const Target& target : targets) {
        Datagram status;
        const int nPolled = link.Poll(target.m_strIp, status, strError);
        if (nPolled < 0)
            return NetworkFailure(options.m_strCommand, strError);
        if (nPolled == 0) {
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
        const int nAcked = link.Exchange(
            target.m_strIp, byRequest, REQUEST_LENGTH, bReset ? MSG_RESET_ACK : -1,
            WaitMs(ResetAckTicks(DEFAULT_RESTORE_PERIOD, nDevices), STATUS_POLL_TICK_MS), ack,
            strError);
        if (nAcked < 0)
            return NetworkFailure(options.m_strCommand, strError);
        if (!bReset) {
            ResultLine(target.m_strIp, strMac, QStringLiteral("reboot-sent"));
        } else if (nAcked == 1) {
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

// The one device of show, save and apply: its answer to a query, as the window's sheet decodes
// the row's stored reply. EXIT_DONE with target and reply, or the code to end with.
int QueryDevice(const CliOptions& options, Target& target, Datagram& reply) {
    std::vector<Target> targets;
    if (const int nCode = ResolveTargets(options, targets); nCode != EXIT_DONE)
        return nCode;
    target = targets.front();
    const QString& strCommand = options.m_strCommand;
    CDeviceLink link;
    QString strError;
    if (!link.Open(strError))
        return NetworkFailure(strCommand, strError);
    uint8_t byQuery[QUERY_LENGTH];
    BuildQuery(byQuery);
    const int nGot = link.Exchange(target.m_strIp, byQuery, QUERY_LENGTH, MSG_DEVICE_INFO,
                                   WaitMs(SearchQuietTicks(DEFAULT_SEARCH_PERIOD), SEARCH_TICK_MS),
                                   reply, strError);
    if (nGot < 0)
        return NetworkFailure(strCommand, strError);
    if (nGot == 0) {
        Complain(QStringLiteral("%1: no answer from %2").arg(strCommand, target.m_strIp));
        return EXIT_NO_ANSWER;
    }
    const QString strMac = ReplyMac(reply);
    if (!target.m_strMac.isEmpty() && strMac != target.m_strMac) {
        Complain(QStringLiteral("%1: %2 answered at %3, not %4")
                     .arg(strCommand, strMac, target.m_strIp, target.m_strMac));
        return EXIT_DEVICE;
    }
    return EXIT_DONE;
}

// The firmware run's front end on a terminal: the phase and the blocks on standard error when
// it is a terminal, the run's message on standard error always.
class CUpgradeSink : public qvl::firmware::IFirmwareRunSink {
public:
    void OnFirmwareStatus(const QString& text) override {
        if (m_bTerminal)
            std::fprintf(stderr, "\r\x1b[Kupgrade: %s", text.trimmed().toLocal8Bit().constData());
    }
    void OnFirmwareProgress(int blocksAcked, int blocksTotal) override {
        if (m_bTerminal && blocksTotal > 0)
            std::fprintf(stderr, "\r\x1b[Kupgrade: %d of %d blocks", blocksAcked, blocksTotal);
    }
    void OnFirmwareMessage(const qvl::firmware::RunMessage& message) override {
        if (m_bTerminal)
            std::fputs("\r\x1b[K", stderr);
        Complain(QStringLiteral("upgrade: ") +
                 QString::fromStdString(message.text).replace(QLatin1Char('\n'), QLatin1Char(' ')));
    }
    void OnFirmwareEnded(bool success) override {
        m_bEnded = true;
        m_bSuccess = success;
    }

    const bool m_bTerminal = isatty(STDERR_FILENO) == 1;
    bool m_bEnded = false;
    bool m_bSuccess = false;
};

} // namespace

int RunSearch(const CliOptions& options) {
    std::vector<FoundDevice> found;
    if (const int nCode = SearchDevices(options, found); nCode != EXIT_DONE)
        return nCode;
    std::vector<DeviceRecord> records;
    for (const FoundDevice& d : found)
        records.push_back(DeviceRecordOf(d.m_reply.m_byBytes.data(), d.m_nRow));
    switch (options.m_format) {
    case OutputFormat::Json:
        for (const DeviceRecord& r : records)
            Print(DeviceJson(r));
        break;
    case OutputFormat::Csv:
        Print(DevicesCsv(records));
        break;
    case OutputFormat::Plain:
        if (!records.empty())
            Print(DevicesPlain(records));
        break;
    }
    if (records.empty()) {
        Complain(QStringLiteral("search: no device answered"));
        return EXIT_NO_ANSWER;
    }
    return EXIT_DONE;
}

int RunShow(const CliOptions& options) {
    Target target;
    Datagram reply;
    if (const int nCode = QueryDevice(options, target, reply); nCode != EXIT_DONE)
        return nCode;
    const std::vector<ItemLine> items = DeviceItems(reply.m_byBytes.data(), target.m_nRow);
    Print(options.m_format == OutputFormat::Json ? ItemsJson(items) : ItemsPlain(items));
    return EXIT_DONE;
}

int RunSave(const CliOptions& options) {
    Target target;
    Datagram reply;
    if (const int nCode = QueryDevice(options, target, reply); nCode != EXIT_DONE)
        return nCode;
    // The texts the sheet shows for this reply, as its Save takes them (the file leaves the
    // passwords out).
    const ReplyValues values = DecodeReply(reply.m_byBytes.data(), target.m_nRow);
    qvl::setup::ConfigItemTexts texts;
    for (int i = 0; i < CONFIG_ITEM_COUNT; ++i)
        texts[std::size_t(i)] = ConfigItemText(i, values.m_net, values.m_serial);
    if (!qvl::setup::IsSavableDeviceName(texts[ITEM_DEVICE_NAME])) {
        Complain(QStringLiteral("save: the device's name '%1' holds a blank or a control "
                                "character, which a settings file cannot hold; nothing written")
                     .arg(QString::fromStdString(SafeText(texts[ITEM_DEVICE_NAME]))));
        return EXIT_DEVICE;
    }
    const std::string bytes = qvl::setup::BuildSettingsFile(texts);
    QString strWhy;
    if (!WriteFileWhole(options.m_strFile, QByteArray(bytes.data(), qsizetype(bytes.size())),
                        strWhy)) {
        Complain(QStringLiteral("save: %1: %2").arg(options.m_strFile, strWhy));
        return EXIT_NETWORK;
    }
    ResultLine(target.m_strIp, ReplyMac(reply), QStringLiteral("saved"));
    return EXIT_DONE;
}

int RunApply(const CliOptions& options) {
    // The file first: a file that is no settings file sends nothing.
    QByteArray data;
    QString strWhy;
    switch (ReadFileWhole(options.m_strFile, qint64(qvl::setup::SETTINGS_FILE_MAX_BYTES), data,
                          strWhy)) {
    case FileReadResult::Ok:
        break;
    case FileReadResult::TooLarge:
        Complain(QStringLiteral("apply: %1: not a settings file: larger than %2 bytes")
                     .arg(options.m_strFile)
                     .arg(qvl::setup::SETTINGS_FILE_MAX_BYTES));
        return EXIT_USAGE;
    case FileReadResult::OpenFailed:
    case FileReadResult::ReadFailed:
        Complain(QStringLiteral("apply: %1: %2").arg(options.m_strFile, strWhy));
        return EXIT_USAGE;
    }
    const std::string_view bytes(data.constData(), std::size_t(data.size()));
    QString strError;
    if (!CheckSettingsFileShape(bytes, strError)) {
        Complain(QStringLiteral("apply: %1: %2").arg(options.m_strFile, strError));
        return EXIT_USAGE;
    }
    // Always parsed: the read above refused a file over the size the parse takes.
    const qvl::setup::SettingsFileValues values = *qvl::setup::ParseSettingsFile(bytes);

    Target target;
    Datagram reply;
    if (const int nCode = QueryDevice(options, target, reply); nCode != EXIT_DONE)
        return nCode;
    const uint8_t* pReply = reply.m_byBytes.data();
    const QString strMac = ReplyMac(reply);
    AskedConfig asked = ComposeAskedConfig(pReply, target.m_nRow, values, options.m_overrides);
    const std::string strNotice =
        qvl::setup::LoadNoticeText(asked.m_emptyLines, asked.m_refusedLines);
    if (!strNotice.empty())
        Complain(QStringLiteral("apply: %1: %2 (the device's values kept)")
                     .arg(options.m_strFile, QString::fromStdString(strNotice).replace(
                                                 QLatin1Char('\n'), QLatin1Char(' '))));
    if (!asked.m_refusedOverrides.empty()) {
        Complain(QStringLiteral("apply: --set %1 was not taken; nothing sent")
                     .arg(QString::fromStdString(ConfigItemName(asked.m_refusedOverrides[0]))));
        return EXIT_USAGE;
    }
    if (const ConfigCheck check = CheckAskedConfig(asked); check.m_nFault != ConfigFault::None) {
        Complain(QStringLiteral("apply: %1; nothing sent").arg(ConfigFaultText(check, asked)));
        return EXIT_USAGE;
    }

    CDeviceLink link;
    if (!link.Open(strError))
        return NetworkFailure(QStringLiteral("apply"), strError);
    Datagram status;
    const int nPolled = link.Poll(target.m_strIp, status, strError);
    if (nPolled < 0)
        return NetworkFailure(QStringLiteral("apply"), strError);
    if (nPolled == 0) {
        ResultLine(target.m_strIp, strMac, QStringLiteral("disconnected"));
        return EXIT_NO_ANSWER;
    }

    // Submit's encoding, with its password step.
    uint8_t byRequest[REQUEST_LENGTH];
    int nNewPassword = 0;
    bool bPasswordUnread = false;
    const bool bBuilt = BuildSetupRequest(
        byRequest, [&](int i) { return asked.ItemText(i); }, pReply, asked.m_net.m_wDevicePassword,
        nNewPassword,
        [&]() -> std::optional<int> {
            QString strPassword;
            if (!ReadPassword(options.m_strPasswordFile, strPassword, strError)) {
                bPasswordUnread = true;
                return std::nullopt;
            }
            bool bOk = false;
            const int nPassword = strPassword.toInt(&bOk);
            if (!bOk || nPassword < 0 || nPassword > 0xFFFF)
                return -1; // no password a device can have
            return nPassword;
        });
    if (!bBuilt) {
        if (bPasswordUnread) {
            Complain(QStringLiteral("apply: the device has a password: ") + strError);
            return EXIT_USAGE;
        }
        Complain(QStringLiteral("apply: the password is not the device's; nothing sent"));
        return EXIT_DEVICE;
    }
    Datagram ack;
    const int nAcked = link.Exchange(target.m_strIp, byRequest, REQUEST_LENGTH, MSG_SETUP_ACK,
                                     WaitMs(SetupAckTicks(1), SEARCH_TICK_MS), ack, strError);
    if (nAcked < 0)
        return NetworkFailure(QStringLiteral("apply"), strError);
    if (nAcked == 0) {
        ResultLine(target.m_strIp, strMac, QStringLiteral("failed"));
        Complain(QStringLiteral("apply: %1 did not acknowledge the setup").arg(target.m_strIp));
        return EXIT_DEVICE;
    }

    // The device restarts with the new configuration, at the static address asked; with DHCP on
    // at its old address while it keeps its lease, the common case, so that one is asked first.
    QString strReadIp = target.m_strIp;
    if (asked.m_net.m_nDhcp == 0) {
        if (const auto quad = ParseDottedQuad(asked.m_net.m_strStaticIp))
            strReadIp = Latin1(Ipv4Text(quad->data()));
    }
    Datagram readBack;
    int nRead = link.ReadBack(strReadIp, readBack, strError);
    if (nRead < 0)
        return NetworkFailure(QStringLiteral("apply"), strError);
    if (nRead == 0 && asked.m_net.m_nDhcp != 0) {
        // A new lease moved it: found by its MAC, its search reply is the configuration.
        std::vector<FoundDevice> found;
        if (const int nCode = SearchForMacs(options, found); nCode != EXIT_DONE)
            return nCode;
        if (const FoundDevice* d = FindByMac(found, strMac)) {
            readBack = d->m_reply;
            strReadIp = d->m_strIp;
            nRead = 1;
        }
    }
    if (nRead == 0) {
        ResultLine(strReadIp, strMac, QStringLiteral("no-read-back"));
        Complain(QStringLiteral("apply: no answer from %1 after the setup%2")
                     .arg(strReadIp, asked.m_net.m_nDhcp != 0
                                         ? QStringLiteral(", nor from %1 to a search").arg(strMac)
                                         : QString()));
        return EXIT_DEVICE;
    }
    if (ReplyMac(readBack) != strMac) {
        ResultLine(strReadIp, strMac, QStringLiteral("mismatch"));
        Complain(QStringLiteral("apply: another device answered at %1").arg(strReadIp));
        return EXIT_DEVICE;
    }
    const std::vector<ItemDifference> differences =
        CompareWithReply(asked, readBack.m_byBytes.data(), target.m_nRow);
    for (const ItemDifference& d : differences)
        Print(ItemLabel(d.m_nItem).toStdString() + ": asked '" + SafeText(d.m_strAsked) +
              "', device '" + SafeText(d.m_strReported) + "'\n");
    ResultLine(strReadIp, strMac,
               differences.empty() ? QStringLiteral("applied") : QStringLiteral("differs"));
    return differences.empty() ? EXIT_DONE : EXIT_DEVICE;
}

int RunUpgrade(const CliOptions& options) {
    using namespace qvl::firmware;
    const bool bBootLoader = !options.m_strBootLoader.isNull();
    Target target;
    Datagram reply;
    std::string strModule;
    if (bBootLoader) {
        target.m_strIp = options.m_strBootLoader;
        strModule = options.m_strModule.toLatin1().toStdString();
    } else {
        if (const int nCode = QueryDevice(options, target, reply); nCode != EXIT_DONE)
            return nCode;
        strModule = ModuleNameText(reply.m_byBytes.data(), target.m_nRow);
    }
    // The image is checked before the device is sent into its boot loader: a refused image
    // leaves the device as it was.
    ServedImage image;
    const EImageCheck check = LoadServedImage(NativePath(options.m_strImage), strModule, image);
    if (check != EImageCheck::Ok) {
        Complain(QStringLiteral("upgrade: %1: %2; nothing sent")
                     .arg(options.m_strImage, QString::fromStdString(ImageCheckMessage(check))
                                                  .replace(QLatin1Char('\n'), QLatin1Char(' '))));
        return EXIT_USAGE;
    }
    // The image is served from the address of the adapter the device is reached by.
    const QString strAdapterHost = ChosenAdapterAddress();
    const QString strHost = strAdapterHost.isEmpty() ? GetHostAddress().ip : strAdapterHost;
    if (strHost.isEmpty()) {
        Complain(QStringLiteral("upgrade: this host has no IPv4 address to serve the image from"));
        return EXIT_NETWORK;
    }

    qvl::ops::UpgradeTarget upgrade;
    upgrade.clientIp = InetAddr(target.m_strIp);
    QString strMac = QStringLiteral("-");
    if (!bBootLoader) {
        const uint8_t* slot = reply.m_byBytes.data();
        upgrade.name = DeviceNameText(slot, target.m_nRow);
        MacAddress mac;
        std::memcpy(mac.data(), slot + ID_MAC_OFFSET, mac.size());
        upgrade.mac = mac;
        strMac = ReplyMac(reply);
    }
    CUpgradeSink sink;
    CFirmwareDriver driver(sink);
    // Every port of the run is bound before the request: when one cannot be, the sink has said
    // why and no device is sent into a boot loader that nobody would serve.
    const std::optional<qvl::ops::UpgradeRequestBytes> request = qvl::ops::MakeUpgrade(
        driver, upgrade, {std::move(image), options.m_strImage, strModule}, strHost);
    if (!request)
        return EXIT_NETWORK;
    CDeviceLink link;
    QString strError;
    Datagram none;
    if (!link.Open(strError) || link.Exchange(target.m_strIp, request->data(), request->size(), -1,
                                              0, none, strError) < 0) {
        driver.Cancel();
        return NetworkFailure(QStringLiteral("upgrade"), strError);
    }
    // The device's neighbour entry goes stale when it restarts into its boot loader.
    RemoveNeighbourEntry(target.m_strIp, strHost);
    // The run ends by itself (its BOOTP and TFTP waits are bounded); this bound is a backstop.
    constexpr int RUN_MAX_MS = 15 * 60 * 1000;
    QEventLoop loop;
    QTimer poll, backstop;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (sink.m_bEnded)
            loop.quit();
    });
    QObject::connect(&backstop, &QTimer::timeout, &loop, &QEventLoop::quit);
    poll.start(50);
    backstop.setSingleShot(true);
    backstop.start(RUN_MAX_MS);
    if (!sink.m_bEnded)
        loop.exec();
    if (!sink.m_bEnded) {
        driver.Cancel();
        Complain(
            QStringLiteral("upgrade: the run did not end in %1 minutes").arg(RUN_MAX_MS / 60000));
    }
    ResultLine(target.m_strIp, strMac,
               sink.m_bSuccess ? QStringLiteral("upgraded") : QStringLiteral("failed"));
    return sink.m_bSuccess ? EXIT_DONE : EXIT_DEVICE;
}

int RunRestore(const CliOptions& options) {
    return RunOperation(options, MSG_RESET_REQUEST);
}

int RunReboot(const CliOptions& options) {
    return RunOperation(options, MSG_REBOOT_REQUEST);
}

} // namespace qvlctl
