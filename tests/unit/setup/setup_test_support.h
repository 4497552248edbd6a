#pragma once
// A device's stored reply as the main dialog hands it to the setup sheet, an owner window
// that answers the sheet's hand-over the way the main dialog does, and whole-file reads and
// writes.

#include "protocol/config_record.h"
#include "setup/device_setup_main.h"

#include <QFile>

#include <cstring>
#include <string>
#include <vector>

namespace qvltest {

// A type-1 configuration reply in a 2000-byte slot filled with 0xCC beyond its 212 bytes.
inline std::vector<uint8_t> ConfigReply(int deviceType = 1) {
    using namespace qvl::protocol;
    std::vector<uint8_t> slot(2000, 0xCC);
    uint8_t* d = slot.data();
    std::memset(d, 0, 212);
    std::memcpy(d, "QEV-CXXX", 8);
    d[8] = 1;
    std::memcpy(d + 10, "PLANT7", 6);
    const uint8_t mac[6] = {0x00, 0x0A, 0x1B, 0xC2, 0xFF, 0x05};
    std::memcpy(d + 26, mac, 6);
    SetKeepAlive(d, 3);
    SetMaxConnection(d, 5);
    SetHeartBeat(d, true);
    SetDevicePassword(d, uint16_t(SENTINEL_PASSWORD));
    SetFirmwareVersion(d, 1221);
    SetUdp(d, true);
    SetBroadcast(d, true);
    SetIpv4(d, ConfigDatagram::DYNAMIC_IP, 0xC0A80032);
    SetIpv4(d, ConfigDatagram::STATIC_IP, 0xC0A80032);
    SetDataPort(d, 4000);
    SetIpv4(d, ConfigDatagram::CLIENT_IP, 0xC0A80009);
    SetClientPort(d, 5000);
    SetIpv4(d, ConfigDatagram::NETMASK, 0xFFFFFF00);
    SetIpv4(d, ConfigDatagram::GATEWAY, 0xC0A80001);
    SetIpv4(d, ConfigDatagram::DNS, 0x08080808);
    SetBaudRate(d, 5);
    SetDataBits(d, 3);
    SetParity(d, 2);
    SetFlowControl(d, 2);
    SetStopBits(d, 0);
    SetTransmitTime(d, 10);
    for (int r = 0; r < 8; ++r) {
        SetUidStart(d, r, uint8_t(1 + 10 * r));
        SetUidEnd(d, r, uint8_t(9 + 10 * r));
        if (r > 0)
            SetIpv4(d, ConfigDatagram::UidIp(r), 0x0A000000u + uint32_t(r));
    }
    std::memcpy(d + 130, "QVL-M1", 6);
    SetDeviceType(d, deviceType);
    SetSystemMode(d, 1);
    SetPolling(d, 1);
    SetChecksum(d, 1);
    SetSlaveId(d, 7);
    SetOutputWord(d, ConfigDatagram::DI_STATUS, 0x00f1);
    SetOutputWord(d, ConfigDatagram::DO_STATUS, 0x0a0b);
    SetOutputWord(d, ConfigDatagram::POWER_ON_OUTPUT, 0x1234);
    SetOutputWord(d, ConfigDatagram::SAFE_ON_OUTPUT, 0xabcd);
    for (int k = 0; k < 16; ++k)
        SetChannel(d, k, uint16_t(100 + k));
    return slot;
}

// A file's bytes, or "<cannot read>".
inline std::string ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : "<cannot read>";
}

inline bool WriteAll(const QString& path, const std::string& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) &&
           file.write(bytes.data(), qint64(bytes.size())) == qint64(bytes.size());
}

// Answers WM_USER+1 with WM_USER+3 carrying its reply and row, as the main dialog does.
class CSheetOwner : public CWnd {
public:
    intptr_t WindowProc(unsigned message, uintptr_t wParam, intptr_t lParam) override {
        if (message == WM_USER + 1 && m_pSheet) {
            ++m_nHandOvers;
            m_pSheet->SendMessage(WM_USER + 3, reinterpret_cast<uintptr_t>(m_byReply.data()),
                                  reinterpret_cast<intptr_t>(&m_nRow));
            return 1;
        }
        return CWnd::WindowProc(message, wParam, lParam);
    }

    CDeviceSetupMain* m_pSheet = nullptr;
    std::vector<uint8_t> m_byReply = ConfigReply();
    int m_nRow = 0;
    int m_nHandOvers = 0;
};

} // namespace qvltest
