#pragma once
// Asynchronous UDP/IPv4 socket over POSIX sockets. Readiness is reported on the UI thread
// through OnReceive, from a QSocketNotifier; nothing is read until OnReceive reads it.

#include <QString>

#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>

class QSocketNotifier;

constexpr int SOCKET_ERROR = -1;
constexpr int SOCK_DGRAM_TYPE = SOCK_DGRAM;

// Event bits of Create.
constexpr long FD_READ = 0x01;
constexpr long FD_WRITE = 0x02;
constexpr long FD_CLOSE = 0x20;

// Error codes passed to OnReceive and returned by GetLastError.
constexpr int QVL_EMSGSIZE = EMSGSIZE; // datagram longer than the receive buffer

class CAsyncSocket {
public:
    CAsyncSocket();
    virtual ~CAsyncSocket();
    CAsyncSocket(const CAsyncSocket&) = delete;
    CAsyncSocket& operator=(const CAsyncSocket&) = delete;

    // Creates a socket of the type, binds it to the port on localAddress (dotted text) or
    // on all addresses when null/empty, and registers for the events. SO_REUSEADDR is not set:
    // a port in use is an error, as the program expects.
    bool Create(unsigned port = 0, int type = SOCK_DGRAM_TYPE, long events = FD_READ | FD_WRITE,
                const char* localAddress = nullptr);
    void Close();
    bool IsOpen() const { return m_hSocket >= 0; }
    int GetSocketHandle() const { return m_hSocket; }

    // POSIX option names and levels (SOL_SOCKET, IPPROTO_IP, ...).
    bool SetSockOpt(int optionName, const void* value, socklen_t length, int level = SOL_SOCKET);
    bool GetSockOpt(int optionName, void* value, socklen_t* length, int level = SOL_SOCKET);

    // Returns bytes sent or SOCKET_ERROR.
    int SendTo(const void* buffer, int length, const sockaddr* address, socklen_t addressLength,
               int flags = 0);
    int SendTo(const void* buffer, int length, unsigned port, const char* address, int flags = 0);
    // Returns the datagram's length or SOCKET_ERROR; a datagram longer than bufferLength is
    // an error (GetLastError() == QVL_EMSGSIZE) and is consumed. Sender in dotted text; it is
    // filled for a good or an oversized datagram and left as it was after other errors.
    int ReceiveFrom(void* buffer, int bufferLength, QString& senderAddress, unsigned& senderPort,
                    int flags = 0);
    bool GetSockName(QString& address, unsigned& port) const;

    // Every later send leaves by this interface (an index as if_nametoindex gives it),
    // whatever the routes say, so that a broadcast, a group query or a request to an address
    // that two networks share goes out where it is meant to; 0: as routed.
    // sourceAddr (network byte order, 0: the system's choice) is the address the datagrams
    // leave from, for a socket bound to every address.
    void SetSendInterface(unsigned ifIndex, uint32_t sourceAddr = 0) {
        m_nSendInterface = ifIndex;
        m_nSendSource = sourceAddr;
    }
    unsigned GetSendInterface() const { return m_nSendInterface; }
    // From then on each received datagram tells the interface it arrived on
    // (GetArrivalInterface after ReceiveFrom; 0 when unknown).
    bool EnableArrivalInterface();
    unsigned GetArrivalInterface() const { return m_nArrivalInterface; }

    int GetLastError() const { return m_nLastError; }

    // Called on the UI thread when a datagram can be read. Overrides read it and then call
    // the base version.
    virtual void OnReceive(int errorCode);

    // Safety net for the loopback demo: when set (QVL_LOOPBACK_ONLY=1 in the environment, or
    // by a call), every send to an address outside 127.0.0.0/8 fails.
    static void SetLoopbackOnly(bool on);
    static bool IsLoopbackOnly();

private:
    void DispatchReceive();

    int m_hSocket = -1;
    int m_nLastError = 0;
    int m_nDispatchDepth = 0; // > 0 while OnReceive runs from the notifier
    unsigned m_nSendInterface = 0;
    uint32_t m_nSendSource = 0;
    unsigned m_nArrivalInterface = 0;
    std::unique_ptr<QSocketNotifier> m_pReadNotifier;
};

// inet_addr: dotted text to a 32-bit address in network byte order; INADDR_NONE (0xFFFFFFFF)
// when the text is not an address (so "255.255.255.255" and bad text look alike, as ever).
uint32_t InetAddr(const QString& dotted);
// The same parse, but it tells "255.255.255.255" apart from text that is no address.
bool InetAton(const QString& dotted, uint32_t& networkOrder);
// inet_ntoa: network-order address to dotted text.
QString InetNtoa(uint32_t networkOrder);
