#pragma once
// A main dialog built offscreen (no modal loop) on a fixed host picture, with every message
// box answered and recorded. No socket is opened: the created-flags are set, so sends fail
// before the wire, and loopback-only mode stops anything else. Datagrams are fed straight
// into the sockets' receive stores and the timers are driven by calling OnTimer by hand.
#include "app/main_dlg.h"
#include "main_dlg_probe.h"
#include "net/broadcast_socket.h"
#include "net/multicast_socket.h"
#include "net/unicast_socket.h"
#include "platform/async_socket.h"
#include "platform/host_address.h"
#include "platform/message_box.h"
#include "res/resource.h"

#include <gtest/gtest.h>

#include <QTableWidget>

#include <array>
#include <cstring>
#include <memory>
#include <vector>

namespace qvltest {

inline AdapterInfo LoopbackAdapter() {
    AdapterInfo lo{QStringLiteral("lo"), QStringLiteral("127.0.0.1"), QStringLiteral("255.0.0.0")};
    lo.loopback = true;
    return lo;
}

// The host as the adapter table shows it; the host address is chosen from it unless hostIP
// forces one (a loopback address, which the table never gives).
struct HostPicture {
    bool adaptersOk = true;
    std::vector<AdapterInfo> adapters = {
        LoopbackAdapter(),
        {QStringLiteral("eth0"), QStringLiteral("192.168.0.10"), QStringLiteral("255.255.255.0")},
    };
    QString hostIP;
    QString hostMask;

    // One LAN interface carrying ip/mask beside loopback; no LAN interface for an empty ip.
    static HostPicture On(const QString& ip, const QString& mask = "255.255.255.0") {
        HostPicture p;
        p.adapters = {LoopbackAdapter()};
        if (!ip.isEmpty())
            p.adapters.push_back({QStringLiteral("eth0"), ip, mask});
        return p;
    }
};

inline void InstallHostPicture(const HostPicture& host) {
    HostAddressHooks hooks;
    if (!host.hostIP.isEmpty())
        hooks.hostAddress = [host] { return HostAddress{host.hostIP, host.hostMask}; };
    hooks.adapters = [host](std::vector<AdapterInfo>& out) {
        out = host.adapters;
        return host.adaptersOk;
    };
    SetHostAddressHooks(hooks);
}

// A device-information style reply: the tag, a type, and the fields the list shows.
struct Reply {
    uint8_t type = 1;
    std::vector<uint8_t> name = {'D', 'E', 'V', '1'};
    std::vector<uint8_t> mac = {0x00, 0x0A, 0x1B, 0x2C, 0x3D, 0x4E};
    uint8_t flags = 0x00; // byte 32: bit 6 DHCP, bit 7 Slave
    std::vector<uint8_t> ip = {192, 168, 0, 50};
    uint16_t masterPort = 4000; // 42..43
    uint16_t slavePort = 8080;  // 52..53
    uint8_t state = 0;          // 69
    int length = 212;

    std::vector<uint8_t> Bytes() const {
        std::vector<uint8_t> b(size_t(std::max(length, 70)), 0);
        std::memcpy(b.data(), "QEV-CXXX", 8);
        b[8] = type;
        std::copy(name.begin(), name.end(), b.begin() + 10);
        std::copy(mac.begin(), mac.end(), b.begin() + 26);
        b[32] = flags;
        std::copy(ip.begin(), ip.end(), b.begin() + 34);
        b[42] = uint8_t(masterPort >> 8);
        b[43] = uint8_t(masterPort);
        b[52] = uint8_t(slavePort >> 8);
        b[53] = uint8_t(slavePort);
        b[69] = state;
        b.resize(size_t(length));
        return b;
    }
};

inline Reply ReplyAt(uint8_t lastOctet, uint8_t type = 1) {
    Reply r;
    r.type = type;
    r.ip[3] = lastOctet;
    return r;
}

class MainDlgTest : public ::testing::Test {
protected:
    void SetUp() override { Build(HostPicture()); }

    void Build(const HostPicture& host) {
        m_pDlg.reset();
        CAsyncSocket::SetLoopbackOnly(true);
        InstallHostPicture(host);
        m_pDlg = std::make_unique<CMainDlg>();
        ASSERT_TRUE(m_pDlg->Create());
        // The tests drive every timer by hand; a real tick would count twice.
        m_pDlg->KillTimer(TIMER_CLOCK);
        Probe().m_bBroadcastCreated = Probe().m_bMulticastCreated = Probe().m_bUnicastCreated = 1;
        Probe().m_dlgSearch.m_strBroadcastIP = QStringLiteral("127.255.255.255");
        Probe().m_dlgSearch.m_strMulticastIP = QStringLiteral("127.0.0.1");
    }

    void TearDown() override {
        m_pDlg.reset();
        SetHostAddressHooks({});
    }

    CMainDlg& Dlg() { return *m_pDlg; }
    CMainDlgProbe Probe() { return CMainDlgProbe(*m_pDlg); }
    CDeviceListCtrl& List() { return Probe().m_listDevices; }

    // Lists the replies as a finished search would, rows 0, 1, ...
    void ListDevices(const std::vector<Reply>& replies) {
        for (const Reply& r : replies) {
            const std::vector<uint8_t> b = r.Bytes();
            ASSERT_GE(Dlg().ParseSearchReply(b.data(), int(b.size())), 0);
        }
    }
    void ListDevicesAt(std::initializer_list<int> lastOctets) {
        std::vector<Reply> replies;
        for (int n : lastOctets)
            replies.push_back(ReplyAt(uint8_t(n)));
        ListDevices(replies);
    }

    // As the socket stores what it read.
    void FeedRing(CDatagramRing& ring, const std::vector<uint8_t>& bytes) {
        std::memcpy(ring.WriteSlot(), bytes.data(), bytes.size());
        ring.Store(int(bytes.size()), 0);
    }

    void FeedUnicast(const std::vector<uint8_t>& bytes) {
        Probe().m_pUnicastSocket->Store(bytes.data(), int(bytes.size()));
    }

    void Tick(unsigned id, int count = 1) {
        for (int i = 0; i < count; ++i)
            Dlg().OnTimer(id);
    }

    bool Enabled(int id) { return Dlg().GetDlgItem(id).IsWindowEnabled(); }
    // The ids of the eight buttons that are enabled, in button order.
    std::vector<int> EnabledButtons() {
        std::vector<int> ids;
        for (int id : ALL_BUTTONS)
            if (Enabled(id))
                ids.push_back(id);
        return ids;
    }
    int Progress() { return Dlg().GetDlgItem(IDC_PROGRESS).GetPos(); }
    QString Status() { return Dlg().GetDlgItemText(IDC_STATIC_STATUS); }
    bool Running(unsigned id) { return Dlg().IsTimerRunning(id); }

    static constexpr std::array<int, 8> ALL_BUTTONS = {
        IDC_BUTTON_SETTING,     IDC_BUTTON_SEARCH,  IDC_BUTTON_IP_SEARCH, IDC_BUTTON_DEVICE_SETUP,
        IDC_BUTTON_WEB_BROWSER, IDC_BUTTON_RESTORE, IDC_BUTTON_REBOOT,    IDC_BUTTON_UPGRADE};
    static std::vector<int> AllButtons() { return {ALL_BUTTONS.begin(), ALL_BUTTONS.end()}; }

    CMessageBoxRecorder m_boxes; // before the dialog: start-up may show notices
    std::unique_ptr<CMainDlg> m_pDlg;
};

} // namespace qvltest
