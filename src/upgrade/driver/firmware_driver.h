#pragma once
// The firmware run on real sockets: owns UDP 67, 69 and the transfer port, feeds their
// datagrams and a timer into the engine (upgrade/engine/firmware_run.h) on the UI thread, and
// tells its owner what to show. No nested event loop, no blocking wait: Start returns at once
// and the run goes on from the event loop.
//
// Sockets: 67 on all addresses (requests come to 255.255.255.255), limited to the host
// address's interface with SO_BINDTODEVICE where the process may; a reply to a client
// without an address is broadcast out of that interface (IP_PKTINFO). 69 and the transfer
// port (an ephemeral port the system assigns) on the host address. All three are bound in
// Start, before the front end sends the upgrade request, and every ending closes all three,
// so the next attempt can bind again.
//
// What the front end does:
//   1. Before the upgrade request is sent, after its confirmations:
//        ServedImage image;
//        EImageCheck c = qvl::firmware::LoadServedImage(path, moduleName, image);
//      and refuses on c != Ok with ImageCheckMessage(c) (caption "UPGRADE ERROR" when
//      ImageCheckUsesUpgradeErrorCaption(c), else the application's title). moduleName:
//      bytes 130..141 of the checked row's stored reply as the sheet would decode it; with no
//      row checked, the sheet's module name. The file is only read, here and nowhere else.
//   2. Starts the run, then sends the upgrade request (ops/upgrade_setup.h does both for the
//      window and qvlctl):
//        FirmwareRunRequest r;
//        r.image = std::move(image);            // or leave empty and set imagePath
//        r.bootFile = path as UTF-8 (at most 128 bytes, the BOOTP file field)
//        r.moduleName = moduleName;             // used only when image is empty
//        r.addresses = {clientIp, serverIp};    // network byte order
//        r.mac = the checked row's MAC (bytes 26..31 of its slot), or std::nullopt
//        r.hostAddress = m_strHostIP            // the interface replies are broadcast from
//        if (driver.Start(r)) send the upgrade request   // false: a port is in use, send nothing
//   3. Gets back, on the UI thread, through IFirmwareRunSink:
//        OnFirmwareStatus(text)              the phase, for the status line
//        OnFirmwareProgress(acked, total)    DATA blocks acknowledged / of the image
//                                            (0 / total at the start)
//        OnFirmwareMessage(message)          at most once, at the end, sockets already closed;
//                                            text/caption/icon; the sink may show it modally
//        OnFirmwareEnded(success)            exactly once per Start, after the message: the
//                                            place to start waiting for the device to come
//                                            back before searching again
//      A refusal or a bind failure inside Start calls the message and the end before Start
//      returns (Start then returns false). A callback may call Start again.
// Cancel() ends a run without any callback (the window is closing).

#include "upgrade/driver/run_socket.h"
#include "upgrade/engine/firmware_run.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class CAsyncSocket;

namespace qvl::firmware {

class IFirmwareRunSink {
public:
    virtual ~IFirmwareRunSink() = default;
    virtual void OnFirmwareStatus(const QString& text) = 0;
    virtual void OnFirmwareProgress(int blocksAcked, int blocksTotal) = 0;
    virtual void OnFirmwareMessage(const RunMessage& message) = 0;
    virtual void OnFirmwareEnded(bool success) = 0;
};

struct FirmwareRunRequest {
    std::optional<ServedImage> image; // checked and prepared; when empty, imagePath is loaded
    std::string imagePath;
    std::string moduleName;
    std::string bootFile; // empty: imagePath
    UpgradeAddresses addresses;
    std::optional<MacAddress> mac;
    QString hostAddress; // dotted; empty: any interface
};

class CFirmwareDriver : public QObject {
public:
    explicit CFirmwareDriver(IFirmwareRunSink& sink, QObject* parent = nullptr);
    ~CFirmwareDriver() override;

    // False when the run ended inside Start (refused image, a port that cannot be bound);
    // the sink has then had its message and its end.
    bool Start(const FirmwareRunRequest& request);
    void Cancel();
    bool Running() const;

    void SetPorts(const FirmwarePorts& ports) { m_ports = ports; }
    void SetSettings(const RunSettings& settings); // between runs
    // The transfer port of the run in progress (0 when none); tests and the lab read it.
    uint16_t TransferPort() const;
    int Retransmissions() const;

    // The reason appended to a bind failure's message.
    static std::string BindFailureReason(int error, uint16_t port);

    // Sees every datagram the run's sockets send or receive, as it goes (a trace): the socket,
    // the peer (address in network byte order) and the bytes. Empty: none.
    using DatagramTap =
        std::function<void(bool bSent, const CAsyncSocket& socket, uint32_t peerIp,
                           uint16_t peerPort, const uint8_t* data, std::size_t length)>;
    void SetDatagramTap(DatagramTap tap) { m_tap = std::move(tap); }

private:
    class CTransport;
    class CRunSocket;

    void OnReadable(ESocket socket);
    void OnTimer();
    void Apply(const RunUpdate& update);
    void Rearm();
    int64_t Now() const;

    IFirmwareRunSink& m_sink;
    FirmwarePorts m_ports;
    RunSettings m_settings;
    QString m_strHostAddress;
    std::unique_ptr<CTransport> m_pTransport;
    std::unique_ptr<CFirmwareRun> m_pRun;
    QTimer m_timer;
    QElapsedTimer m_clock;
    bool m_bEnding = false;
    DatagramTap m_tap;
};

} // namespace qvl::firmware
