#pragma once
// Small tools for the socket tests: a plain POSIX sender, a bounded event pump, and a wrapper
// that counts the notifications a socket class handled.

#include "platform/async_socket.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <arpa/inet.h>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

namespace nettest {

constexpr int PUMP_TIMEOUT_MS = 5000;

// Runs the event loop in short slices until done() or the time is up; returns done().
inline bool PumpUntil(const std::function<bool()>& done, int timeoutMs = PUMP_TIMEOUT_MS) {
    QElapsedTimer clock;
    clock.start();
    bool bDone = done();
    while (!bDone && clock.elapsed() < timeoutMs) {
        QEventLoop loop;
        QTimer::singleShot(2, &loop, &QEventLoop::quit);
        loop.exec();
        bDone = done();
    }
    return bDone;
}

// Lets whatever is queued be delivered, for checks that something did NOT happen.
inline void PumpFor(int ms) {
    QElapsedTimer clock;
    clock.start();
    PumpUntil([&] { return clock.elapsed() >= ms; }, ms + 1000);
}

template <class TSocket> class CCounting : public TSocket {
public:
    void OnReceive(int errorCode) override {
        ++m_nCalls;
        TSocket::OnReceive(errorCode);
    }
    int m_nCalls = 0;
};

inline unsigned PortOf(const CAsyncSocket& socket) {
    QString address;
    unsigned port = 0;
    socket.GetSockName(address, port);
    return port;
}

// A blocking UDP socket bound to a loopback (or namespace) address and port (0: any port).
class CPlainSender {
public:
    explicit CPlainSender(const char* address = "127.0.0.1", unsigned port = 0) {
        m_fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_port = htons(static_cast<uint16_t>(port));
        inet_pton(AF_INET, address, &local.sin_addr);
        m_bBound = m_fd >= 0 && bind(m_fd, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0;
    }
    ~CPlainSender() {
        if (m_fd >= 0)
            close(m_fd);
    }
    CPlainSender(const CPlainSender&) = delete;
    CPlainSender& operator=(const CPlainSender&) = delete;

    bool Bound() const { return m_bBound; }
    unsigned Port() const {
        sockaddr_in local{};
        socklen_t len = sizeof local;
        getsockname(m_fd, reinterpret_cast<sockaddr*>(&local), &len);
        return ntohs(local.sin_port);
    }
    bool Send(const std::vector<uint8_t>& bytes, unsigned port, const char* to = "127.0.0.1") {
        sockaddr_in dest{};
        dest.sin_family = AF_INET;
        dest.sin_port = htons(static_cast<uint16_t>(port));
        inet_pton(AF_INET, to, &dest.sin_addr);
        return sendto(m_fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&dest),
                      sizeof dest) == static_cast<ssize_t>(bytes.size());
    }

private:
    int m_fd = -1;
    bool m_bBound = false;
};

// A tagged datagram of the given length; byte 8 and 9 carry a marker to tell it apart.
inline std::vector<uint8_t> Tagged(size_t length, unsigned marker) {
    std::vector<uint8_t> bytes(length, 0x5A);
    std::memcpy(bytes.data(), "QEV-CXXX", std::min<size_t>(8, length));
    if (length > 9) {
        bytes[8] = static_cast<uint8_t>(marker & 0xFF);
        bytes[9] = static_cast<uint8_t>(marker >> 8);
    }
    return bytes;
}

inline std::vector<uint8_t> Bytes(const std::string& text) {
    return std::vector<uint8_t>(text.begin(), text.end());
}

inline bool AllBytes(const uint8_t* p, size_t n, uint8_t value) {
    for (size_t i = 0; i < n; ++i)
        if (p[i] != value)
            return false;
    return true;
}

} // namespace nettest
