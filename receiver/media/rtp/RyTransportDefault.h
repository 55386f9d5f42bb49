#pragma once
#include "RyRtpTransport.h"

#include <netinet/in.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

class RyRtpRtcp;

// One UDP socket of a stream: sends what the RTP library gives it to the
// peer and routes every datagram it receives to the library. Datagrams are
// taken only from the peer's signalled address; the peer's port follows the
// last datagram that came from there.
class RyTransportDefault : public RyRtpTransport {
public:
    RyTransportDefault();
    ~RyTransportDefault() override;
    RyTransportDefault(const RyTransportDefault&) = delete;
    RyTransportDefault& operator=(const RyTransportDefault&) = delete;

    static constexpr int kReceiveBufferSize = 1500;
    // Datagrams taken from the socket by one system call.
    static constexpr int kReceiveBatch = 16;
    static constexpr int kSocketBufferSize = 1048576;

    void setLocalIp(const std::string& ip);
    // Binds the local port (no address reuse). Returns 0, or -1 when the
    // socket cannot be made or bound, or an address is not an IPv4 address;
    // the transport then has no socket.
    int open(RyRtpRtcp* sender, RyRtpRtcp* receiver, int localPort, const std::string& remoteIp, int remotePort,
             bool isRtp);
    int send(const unsigned char* data, int length) override;
    void flush() override;
    // Takes every datagram waiting on the socket, in batches of up to
    // kReceiveBatch. A datagram longer than kReceiveBufferSize is lost and
    // ends the draining (the rest of its batch is still routed). Returns 0.
    int readAll();
    int close();

    uint32_t lastSsrc() const { return m_lastSsrc.load(); }
    int setRemoteSsrc(uint32_t ssrc);
    uint32_t remoteSsrc() const { return m_remoteSsrc.load(); }

    int socketHandle() const { return m_socket; }
    // The peer address datagrams go to now (network byte order inside).
    sockaddr_in remoteAddress() const;

private:
    int m_socket = -1;
    void route(const unsigned char* data, int length, const sockaddr_in& from);

    std::vector<unsigned char> m_buffer; // kReceiveBatch buffers of kReceiveBufferSize
    std::string m_localIp;
    int m_localPort = 0;
    bool m_isRtp = true;
    RyRtpRtcp* m_sender = nullptr;
    RyRtpRtcp* m_receiver = nullptr;
    mutable std::mutex m_remoteMutex;
    sockaddr_in m_remote{};
    std::atomic<uint32_t> m_remoteSsrc{0};
    std::atomic<uint32_t> m_lastSsrc{0};
};
