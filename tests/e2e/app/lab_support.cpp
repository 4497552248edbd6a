/*
 * Gives the lab tests their guard, their waits, their view of the simulated devices and a raw UDP
 * peer. InsideLab() must pass before anything is sent, and it relies on the environment that Lab()
 * reads once. The devices are observed through devsim's JSON files, which are read afresh on each
 * call, so a test polls them until the expected state appears. The request builders at the end
 * turn a device's stored reply into the bytes of a setup or reboot request.
 */
#include "lab_support.h"

#include "protocol/message.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <arpa/inet.h>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace qvl::protocol;

namespace qvle2e {

namespace {

QString Env(const char* name) {
    const char* value = std::getenv(name);
    return value ? QString::fromLocal8Bit(value) : QString();
}

// An unset variable becomes an empty string, and a missing or non-numeric device count becomes 0.
// InsideLab() rejects empty addresses.
LabEnvironment ReadLab() {
    LabEnvironment lab;
    lab.pcIp = Env("QVL_LAB_PC_IP");
    lab.pcNetmask = Env("QVL_LAB_PC_NETMASK");
    lab.broadcast = Env("QVL_LAB_BROADCAST");
    lab.group = Env("QVL_LAB_GROUP");
    lab.statePath = Env("QVL_DEVSIM_STATE");
    lab.devices = Env("QVL_LAB_DEVICES").toInt();
    return lab;
}

// An inode number is unique only within its device, so both must match before two namespace links
// count as the same namespace.
bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_ino == b.st_ino && a.st_dev == b.st_dev;
}

// 1 in the machine's own network namespace, 0 in the lab's PC namespace, -1 unknown.
int InMachineNamespace() {
    struct stat self {};
    if (stat("/proc/self/ns/net", &self) != 0)
        return -1;
    // PID 1's namespace is the machine's own, where we may look at it.
    struct stat init {};
    // A failed stat and a mismatch both fall through. Being different from PID 1's namespace does
    // not prove that this is the lab's, so the pinned name still has to match.
    if (stat("/proc/1/ns/net", &init) == 0 && SameFile(self, init))
        return 1;
    // A container may hide PID 1: then the namespace must be the one the lab pinned.
    const QString name = Env("QVL_LAB_NS_PC");
    // A slash could lead the path built below out of /run/netns.
    if (name.isEmpty() || name.contains(QLatin1Char('/')))
        return -1;
    struct stat pinned {};
    if (stat(("/run/netns/" + name.toStdString()).c_str(), &pinned) != 0)
        return -1;
    return SameFile(self, pinned) ? 0 : -1;
}

// Missing keys do not fail: they read as empty text, false or 0.
SimSettings SettingsOf(const QJsonObject& o) {
    SimSettings s;
    s.name = o.value("name").toString();
    s.mac = o.value("mac").toString();
    s.ip = o.value("ip").toString();
    s.client = o.value("mode").toString() == QLatin1String("client");
    s.dhcp = o.value("dhcp").toBool();
    s.port = o.value("port").toInt();
    s.clientPort = o.value("client_port").toInt();
    s.state = o.value("state").toInt();
    return s;
}

} // namespace

// The environment is read on the first call and kept, so variables changed after that have no
// effect.
const LabEnvironment& Lab() {
    static const LabEnvironment lab = ReadLab();
    return lab;
}

bool InsideLab(std::string* whyNot) {
    auto fail = [&](const char* why) {
        if (whyNot)
            *whyNot = why;
        return false;
    };
    if (Env("QVL_LAB") != QLatin1String("1"))
        return fail("not inside a lab (run through scripts/lab.sh run)");
    const LabEnvironment& lab = Lab();
    if (lab.pcIp.isEmpty() || lab.pcNetmask.isEmpty() || lab.broadcast.isEmpty() ||
        lab.group.isEmpty())
        return fail("the lab's address variables are not set");
    // Unknown (-1) is refused just like the machine's own namespace (1); only a positive match
    // with the pinned namespace lets the tests send.
    if (InMachineNamespace() != 0)
        return fail("this is not the lab's PC network namespace");
    return true;
}

bool WaitUntil(const std::function<bool()>& done, int timeoutMs) {
    if (done())
        return true;
    QElapsedTimer clock;
    clock.start();
    QEventLoop loop;
    QTimer poll;
    bool ok = false;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        // The condition is tested before the clock, so one that becomes true on the last tick
        // still counts. With a condition that never holds the function is a plain pause: 300 ends
        // at the first tick after 300 ms, and the dialog's timers and sockets work meanwhile.
        if (done()) {
            ok = true;
            loop.quit();
        } else if (clock.elapsed() > timeoutMs) {
            loop.quit();
        }
    });
    poll.start(5);
    loop.exec();
    return ok;
}

bool ReadDevsim(std::vector<SimDevice>& devices, std::string* error) {
    return ReadDevsimFile(Lab().statePath, devices, error);
}

bool ReadDevsimFile(const QString& path, std::vector<SimDevice>& devices, std::string* error) {
    // Cleared before the file is opened, so after a failure the caller holds no devices rather
    // than those of an earlier read.
    devices.clear();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = "cannot read the devsim state file " + path.toStdString();
        return false;
    }
    QJsonParseError parse{};
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &parse);
    if (parse.error != QJsonParseError::NoError || !doc.isObject()) {
        if (error)
            *error = "devsim state: " + parse.errorString().toStdString();
        return false;
    }
    // A document without "devices" yields an empty array and thus success with no devices.
    for (const QJsonValue& v : doc.object().value("devices").toArray()) {
        const QJsonObject o = v.toObject();
        SimDevice d;
        d.index = o.value("index").toInt();
        d.runState = o.value("state").toString();
        d.boundIp = o.value("ip").toString();
        d.current = SettingsOf(o.value("current").toObject());
        d.factory = SettingsOf(o.value("factory").toObject());
        const QJsonObject c = o.value("counters").toObject();
        d.requests = c.value("requests").toInteger();
        d.replies = c.value("replies").toInteger();
        d.setups = c.value("setups").toInteger();
        d.resets = c.value("resets").toInteger();
        d.reboots = c.value("reboots").toInteger();
        devices.push_back(d);
    }
    return true;
}

// Sleeps between reads instead of running the event loop, so the dialog's own timers and sockets
// stand still meanwhile. Use WaitUntil() with a read inside its condition when the program has to
// keep working during the wait.
bool WaitForDevsim(const std::function<bool(const std::vector<SimDevice>&)>& done, int timeoutMs,
                   std::vector<SimDevice>& devices) {
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        // A failed read counts as "not yet" and is tried again until the time is up.
        if (ReadDevsim(devices, nullptr) && done(devices))
            return true;
        if (clock.elapsed() > timeoutMs)
            return false;
        QThread::msleep(50);
    }
}

bool AllRunning(const std::vector<SimDevice>& devices) {
    // all_of is true for an empty range, so without the first test a fleet that has not been read
    // yet would count as running.
    return !devices.empty() && std::all_of(devices.begin(), devices.end(), [](const SimDevice& d) {
        return d.runState == QLatin1String("running");
    });
}

QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QJsonObject DevsimState(int index, const QString& statePath) {
    const QJsonArray devices =
        QJsonDocument::fromJson(ReadAll(statePath)).object().value("devices").toArray();
    return index < devices.size() ? devices[index].toObject() : QJsonObject();
}

std::vector<QJsonObject> DevsimEvents(const char* event, const QString& logPath) {
    std::vector<QJsonObject> events;
    // Only a null path selects the environment's log. A path that is empty but not null is used as
    // it is and yields no events.
    const QString path = logPath.isNull() ? Env("QVL_DEVSIM_LOG") : logPath;
    for (const QByteArray& line : ReadAll(path).split('\n')) {
        // A line that is not a JSON object, such as the empty piece after the last newline,
        // becomes an empty object and matches no event name.
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        if (o.value("event").toString() == QLatin1String(event))
            events.push_back(o);
    }
    return events;
}

std::vector<std::vector<uint8_t>> RequestsSeen(int index, int type) {
    std::vector<std::vector<uint8_t>> seen;
    for (const QJsonValue& r : DevsimState(index).value("requests").toArray()) {
        const QJsonObject o = r.toObject();
        if (o["type"].toInt() != type)
            continue;
        const QByteArray bytes = QByteArray::fromHex(o["hex"].toString().toLatin1());
        seen.emplace_back(bytes.begin(), bytes.end());
    }
    return seen;
}

std::string Hex(const std::vector<uint8_t>& bytes) {
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()))
        .toHex()
        .toStdString();
}

std::vector<QString> ExpectedCells(const SimSettings& s, int row) {
    // Rows count from 0 but are shown from 1: an unnamed device in row 2 is expected as number "3"
    // with the name "QEV-C3XXX3".
    const QString name =
        s.name.isEmpty() ? QStringLiteral("QEV-C3XXX") + QString::number(row + 1) : s.name;
    const QString state = s.state == 0   ? QStringLiteral("Idle")
                          : s.state == 1 ? QStringLiteral("Connected")
                                         : QStringLiteral("Unknown");
    return {QString::number(row + 1),
            name,
            s.mac,
            s.dhcp ? QStringLiteral("Enable") : QStringLiteral("Disable"),
            s.ip,
            QString::number(s.client ? s.clientPort : s.port),
            s.client ? QStringLiteral("Slave") : QStringLiteral("Master"),
            state};
}

// ---------------------------------------------------------------- direct requests

CLabPeer::CLabPeer() {
    m_fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (m_fd < 0)
        return;
    // The port stays 0, so the system picks a free one. Binding to the PC's address fixes the
    // source address the device sees.
    sockaddr_in local{};
    local.sin_family = AF_INET;
    if (inet_pton(AF_INET, Lab().pcIp.toLatin1().constData(), &local.sin_addr) != 1 ||
        bind(m_fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        close(m_fd);
        // Marks the peer as closed: IsOpen() is then false, Send() refuses and the destructor does
        // not close the descriptor a second time.
        m_fd = -1;
    }
}

CLabPeer::~CLabPeer() {
    if (m_fd >= 0)
        close(m_fd);
}

bool CLabPeer::Send(const std::vector<uint8_t>& request, const QString& ip) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(PORT_DEVICE_UNICAST);
    if (m_fd < 0 || inet_pton(AF_INET, ip.toLatin1().constData(), &to.sin_addr) != 1)
        return false;
    // True means that the whole datagram was handed to the system, not that the device received
    // it.
    return sendto(m_fd, request.data(), request.size(), 0, reinterpret_cast<sockaddr*>(&to),
                  sizeof to) == ssize_t(request.size());
}

// Each try has its own full timeout, so 3 tries of 500 ms can take about 1.5 s. A reply to an
// earlier try that arrives late is accepted during the next one.
bool CLabPeer::Exchange(const std::vector<uint8_t>& request, const QString& ip, int replyType,
                        int timeoutMs, int tries) {
    for (int attempt = 0; attempt < tries; ++attempt) {
        if (!Send(request, ip))
            return false;
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < timeoutMs) {
            pollfd pfd{m_fd, POLLIN, 0};
            // Waits only for what is left of this try, so unrelated datagrams cannot prolong it.
            if (poll(&pfd, 1, int(timeoutMs - clock.elapsed())) <= 0)
                break;
            uint8_t buffer[MAX_DATAGRAM];
            sockaddr_in from{};
            socklen_t fromLength = sizeof from;
            const ssize_t n = recvfrom(m_fd, buffer, sizeof buffer, 0,
                                       reinterpret_cast<sockaddr*>(&from), &fromLength);
            char text[INET_ADDRSTRLEN] = {};
            inet_ntop(AF_INET, &from.sin_addr, text, sizeof text);
            // The length test comes first because the buffer is uninitialised: a short datagram or
            // an error (-1) must not reach the tag and type checks. The sender is compared as
            // text, so ip has to be in the form inet_ntop writes.
            if (n >= 9 && HasProtocolTag(buffer) && MessageType(buffer) == replyType &&
                ip == QLatin1String(text) && ntohs(from.sin_port) == PORT_DEVICE_UNICAST)
                return true;
        }
    }
    return false;
}

std::vector<uint8_t> SetupRequestFrom(const uint8_t* reply, int length, const QString& name,
                                      uint16_t port) {
    std::vector<uint8_t> request(REQUEST_LENGTH, 0);
    // A reply shorter than a request leaves the remaining bytes 0, and a longer one is cut off.
    std::memcpy(request.data(), reply, std::min<std::size_t>(std::size_t(length), REQUEST_LENGTH));
    request[OFFSET_TYPE] = MSG_SETUP_REQUEST;
    const QByteArray bytes = name.toLatin1().left(11);
    // The name field is bytes 10 to 20. It is cleared first so that a shorter name keeps no tail
    // of the old one; a name of 11 characters fills it without a closing NUL.
    std::memset(&request[10], 0, 11);
    std::memcpy(&request[10], bytes.constData(), std::size_t(bytes.size()));
    // High byte first: port 5000 (0x1388) is stored as 0x13, 0x88.
    request[42] = uint8_t(port >> 8);
    request[43] = uint8_t(port);
    return request;
}

std::vector<uint8_t> UnchangedSetupRequest(const uint8_t* reply) {
    // Copies a full request's length, so reply must have at least REQUEST_LENGTH readable bytes.
    std::vector<uint8_t> b(reply, reply + REQUEST_LENGTH);
    std::memcpy(b.data(), "QEV-CXXX", 8);
    b[8] = MSG_SETUP_REQUEST;
    const bool client = reply[32] & 0x80;
    // Bit 0x01 is set in both modes, while bit 0x02 is carried over only outside client mode: 0x03
    // in the reply stays 0x03 for a master and becomes 0x01 for a client.
    b[9] = uint8_t(0x01 | (client ? 0 : reply[9] & 0x02));
    // Clears bits 0x10 and 0x20 and keeps the rest, so 0xF5 becomes 0xC5.
    b[32] = reply[32] & 0xCF;
    for (size_t i : {33, 44, 45, 46, 47, 68, 69, 150, 151, 154, 155})
        b[i] = 0;
    // The end is exclusive: bytes 130 to 141 become 0, and byte 142 is masked separately on the
    // next line.
    std::fill(b.begin() + 130, b.begin() + 142, 0);
    b[142] = reply[142] & 0xB8;
    std::fill(b.begin() + 188, b.end(), 0);
    return b;
}

void PutIpv4(std::vector<uint8_t>& bytes, size_t offset, const QString& text) {
    const QStringList parts = text.split(QLatin1Char('.'));
    for (size_t k = 0; k < 4; ++k)
        bytes[offset + k] = uint8_t(parts[qsizetype(k)].toInt());
}

std::vector<uint8_t> RebootRequestFor(const uint8_t* reply, const QString& name) {
    std::vector<uint8_t> request(REQUEST_LENGTH, 0);
    const std::string bytes = name.toLatin1().toStdString();
    // Uses the program's own builder, with the MAC taken from the stored reply, whereas
    // UnchangedSetupRequest() spells out its bytes by hand.
    BuildIdentificationRequest(request.data(), MSG_REBOOT_REQUEST, bytes, reply + ID_MAC_OFFSET);
    return request;
}

} // namespace qvle2e
