#pragma once
// Running in the lab's PC namespace: the lab's addresses, waiting on the event loop, devsim's
// JSON state file (what the devices saw and hold now) and a socket to talk to one device.
#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qvle2e {

// The lab's picture of the network, from the environment scripts/lab.sh sets.
struct LabEnvironment {
    QString pcIp;
    QString pcNetmask;
    QString broadcast;
    QString group;
    QString statePath;
    int devices = 0;
};

// True when this process runs in a lab's PC namespace: QVL_LAB=1, the lab's variables set,
// and a network namespace other than the machine's own. Otherwise false with the reason:
// nothing may then be broadcast or sent beyond loopback.
bool InsideLab(std::string* whyNot);
const LabEnvironment& Lab();

// Runs the event loop until done() holds or timeoutMs pass; done() is checked every 5 ms.
bool WaitUntil(const std::function<bool()>& done, int timeoutMs);

// One device as devsim reports it.
struct SimSettings {
    QString name;
    QString mac;
    QString ip;
    bool client = false; // "Slave" in the list
    bool dhcp = false;
    int port = 0;
    int clientPort = 0;
    int state = 0; // byte 69
};
struct SimDevice {
    int index = 0;
    QString runState; // running, rebooting, bootloader
    QString boundIp;
    SimSettings current;
    SimSettings factory;
    long long requests = 0, replies = 0, setups = 0, resets = 0, reboots = 0;
};

// Reads devsim's state file; false with the reason when it cannot be read or parsed.
bool ReadDevsim(std::vector<SimDevice>& devices, std::string* error);
// The same for the state file at path (the second fleet's, for one).
bool ReadDevsimFile(const QString& path, std::vector<SimDevice>& devices, std::string* error);
// Re-reads the state file (every 50 ms, bounded) until done(devices) holds.
bool WaitForDevsim(const std::function<bool(const std::vector<SimDevice>&)>& done, int timeoutMs,
                   std::vector<SimDevice>& devices);

// Device `index` of a devsim state file as it stands, empty when there is none.
QJsonObject DevsimState(int index, const QString& statePath = Lab().statePath);
// devsim's event lines of one kind from its log (QVL_DEVSIM_LOG unless logPath), oldest first.
std::vector<QJsonObject> DevsimEvents(const char* event, const QString& logPath = QString());
// The file's bytes, empty when it cannot be read.
QByteArray ReadAll(const QString& path);

// Every device of the fleet is up (none rebooting or in its boot loader).
bool AllRunning(const std::vector<SimDevice>& devices);
// The requests of one type that devsim logged for device `index`, as bytes, oldest first.
std::vector<std::vector<uint8_t>> RequestsSeen(int index, int type);
// Bytes as lowercase hexadecimal, for comparisons whose failure message shows every byte.
std::string Hex(const std::vector<uint8_t>& bytes);

// The list's texts for a device: columns 1..8 as the main dialog shows them in row `row`.
std::vector<QString> ExpectedCells(const SimSettings& s, int row);

// A plain UDP socket of the test's own on the PC address, to talk to a device directly
// (to change its settings before a restore, or to send it into a long reboot).
class CLabPeer {
public:
    CLabPeer();
    ~CLabPeer();
    bool IsOpen() const { return m_fd >= 0; }
    // Sends the request to ip:25124 and waits up to timeoutMs for a reply of the given type
    // from there; up to `tries` sends. True when the reply came.
    bool Exchange(const std::vector<uint8_t>& request, const QString& ip, int replyType,
                  int timeoutMs, int tries);
    bool Send(const std::vector<uint8_t>& request, const QString& ip);

private:
    int m_fd = -1;
};

// A 212-byte setup request made from a device's stored reply, with a new name and data
// port (the rest as the device holds it).
std::vector<uint8_t> SetupRequestFrom(const uint8_t* reply, int length, const QString& name,
                                      uint16_t port);
// What an unchanged Submit sends for a device, from the record's layout: the reply's bytes,
// the ones a request leaves 0, the mode byte without its unused bits, auto connect cleared
// in client mode, no device type.
std::vector<uint8_t> UnchangedSetupRequest(const uint8_t* reply);
// Writes a dotted IPv4 address into four bytes at offset.
void PutIpv4(std::vector<uint8_t>& bytes, size_t offset, const QString& text);
// The reboot request the program itself would send for this device (its stored reply and the
// name its row shows).
std::vector<uint8_t> RebootRequestFor(const uint8_t* reply, const QString& name);

} // namespace qvle2e
