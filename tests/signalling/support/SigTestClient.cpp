#include "SigTestClient.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "SignallingConfig.h"
#include "WsClientFrame.h"
#include "base/ZTime.h"
#include "kcp/CKcpSession.h"
#include "net/CKcpCmdReq.h"
#include "net/CKcpCmdRsp.h"
#include "net/CKcpPkg.h"
#include "sig/PacketHeader.h"

const char* SigTransportName(SigTransport t)
{
    switch (t) {
    case SigTransport::Tcp:
        return "Tcp";
    case SigTransport::Kcp:
        return "Kcp";
    case SigTransport::Ws:
        return "Ws";
    }
    return "?";
}

SigTestClient::~SigTestClient() = default;

bool SigTestClient::Send(const CZDataBufPtr& pkg)
{
    if (!pkg || pkg->Length <= 0)
        return false;
    return SendBytes(std::string(reinterpret_cast<const char*>(pkg->Data), pkg->Length));
}

void SigTestClient::Feed(const char* data, size_t n)
{
    std::lock_guard<std::mutex> l(m_mtx);
    m_stream.append(data, n);
    while (m_stream.size() >= SIG_HEAD_LEN) {
        PacketHeader h;
        PacketHeaderRead(reinterpret_cast<const uint8_t*>(m_stream.data()), h);
        if (h.TotalLen < SIG_HEAD_LEN || h.TotalLen > 1u << 20) {
            m_stream.clear();  // not our protocol: nothing more can be cut
            break;
        }
        if (m_stream.size() < h.TotalLen)
            break;
        std::string pkt = m_stream.substr(0, h.TotalLen);
        m_stream.erase(0, h.TotalLen);
        if (h.Command != 0xFFFF)
            m_packets.push_back(std::move(pkt));
    }
    m_cv.notify_all();
}

void SigTestClient::MarkClosed()
{
    std::lock_guard<std::mutex> l(m_mtx);
    m_closed = true;
    m_cv.notify_all();
}

void SigTestClient::StartKeepalive(int periodMs)
{
    if (m_keepalive.joinable())
        return;
    m_kaRun = true;
    m_keepalive = std::thread([this, periodMs] {
        PacketHeader h;
        h.TotalLen = SIG_HEAD_LEN;
        h.Command = 0xFFFF;
        std::string ka(SIG_HEAD_LEN, '\0');
        PacketHeaderWrite(h, reinterpret_cast<uint8_t*>(&ka[0]));
        while (m_kaRun) {
            SendBytes(ka);
            for (int waited = 0; waited < periodMs && m_kaRun; waited += 10)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
}

void SigTestClient::StopKeepalive()
{
    m_kaRun = false;
    if (m_keepalive.joinable())
        m_keepalive.join();
}

void SigTestClient::StopReader()
{
    StopKeepalive();
    m_run = false;
    if (m_reader.joinable())
        m_reader.join();
}

size_t SigTestClient::Queued()
{
    std::lock_guard<std::mutex> l(m_mtx);
    return m_packets.size();
}

bool SigTestClient::Recv(std::string& pkt, int timeoutMs)
{
    std::unique_lock<std::mutex> l(m_mtx);
    if (!m_cv.wait_for(l, std::chrono::milliseconds(timeoutMs), [&] { return !m_packets.empty(); }))
        return false;
    pkt = std::move(m_packets.front());
    m_packets.pop_front();
    return true;
}

bool SigTestClient::WaitCmd(uint16_t cmd, std::string& pkt, int timeoutMs)
{
    // Takes the first queued packet of that command; the others stay queued
    // in their order.
    std::unique_lock<std::mutex> l(m_mtx);
    bool found = false;
    m_cv.wait_for(l, std::chrono::milliseconds(timeoutMs), [&] {
        for (auto it = m_packets.begin(); it != m_packets.end(); ++it) {
            PacketHeader h;
            PacketHeaderRead(reinterpret_cast<const uint8_t*>(it->data()), h);
            if (h.Command == cmd) {
                pkt = std::move(*it);
                m_packets.erase(it);
                found = true;
                return true;
            }
        }
        return false;
    });
    return found;
}

bool SigTestClient::Sees(uint16_t cmd, int timeoutMs)
{
    std::unique_lock<std::mutex> l(m_mtx);
    return m_cv.wait_for(l, std::chrono::milliseconds(timeoutMs), [&] {
        for (const auto& p : m_packets) {
            PacketHeader h;
            PacketHeaderRead(reinterpret_cast<const uint8_t*>(p.data()), h);
            if (h.Command == cmd)
                return true;
        }
        return false;
    });
}

bool SigTestClient::WaitClosed(int timeoutMs)
{
    std::unique_lock<std::mutex> l(m_mtx);
    return m_cv.wait_for(l, std::chrono::milliseconds(timeoutMs), [&] { return m_closed.load(); });
}

namespace {

int ConnectTcp(uint16_t port, int timeoutMs)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return -1;
    sockaddr_in a = sigconf::Ipv4(INADDR_LOOPBACK, port);
    timeval tv{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

bool WriteAll(int fd, const char* p, size_t n)
{
    while (n > 0) {
        const ssize_t w = send(fd, p, n, MSG_NOSIGNAL);
        if (w <= 0)
            return false;
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

// ---- TCP and WebSocket: one stream socket read by the reader thread ----

class StreamClient : public SigTestClient {
public:
    bool Connect(uint16_t port, int timeoutMs) override
    {
        m_fd = ConnectTcp(port, timeoutMs);
        if (m_fd < 0 || !Handshake(port, timeoutMs))
            return false;
        m_run = true;
        m_reader = std::thread([this] { Read(); });
        return true;
    }
    void Close() override
    {
        StopReader();
        if (m_fd >= 0) {
            close(m_fd);
            m_fd = -1;
        }
    }

protected:
    // What the transport exchanges on the new socket before packets flow.
    virtual bool Handshake(uint16_t /*port*/, int /*timeoutMs*/) { return true; }
    // What arrived on the socket; false ends the connection. The reader
    // reads until the server closes or this returns false.
    virtual bool OnBytes(const char* data, size_t n) = 0;
    bool Write(const std::string& b)
    {
        std::lock_guard<std::mutex> l(m_sendMtx);
        return m_fd >= 0 && WriteAll(m_fd, b.data(), b.size());
    }

    int m_fd = -1;

private:
    void Read()
    {
        char buf[65536];
        while (m_run) {
            pollfd p{m_fd, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0)
                continue;
            const ssize_t n = recv(m_fd, buf, sizeof buf, 0);
            if (n <= 0) {
                MarkClosed();
                return;
            }
            if (!OnBytes(buf, static_cast<size_t>(n)))
                return;
        }
    }
    std::mutex m_sendMtx;
};

class TcpClient : public StreamClient {
public:
    ~TcpClient() override { Close(); }

    bool SendBytes(const std::string& b) override { return Write(b); }

private:
    bool OnBytes(const char* data, size_t n) override
    {
        Feed(data, n);
        return true;
    }
};

class WsClient : public StreamClient {
public:
    ~WsClient() override { Close(); }

    bool SendBytes(const std::string& payload) override
    {
        const unsigned char key[4] = {0x12, 0x34, 0x56, 0x78};
        return Write(sigtest::WsClientFrame(payload, key));
    }

private:
    bool Handshake(uint16_t port, int timeoutMs) override
    {
        const std::string req = "GET /signal HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                                "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                                "Origin: http://127.0.0.1\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                                "Sec-WebSocket-Version: 13\r\n\r\n";
        if (!WriteAll(m_fd, req.data(), req.size()))
            return false;
        // The 101 head, byte by byte up to the blank line.
        std::string head;
        const int64_t end = GetSteadyMs() + timeoutMs;
        while (head.find("\r\n\r\n") == std::string::npos) {
            pollfd p{m_fd, POLLIN, 0};
            if (GetSteadyMs() > end || poll(&p, 1, 50) < 0)
                return false;
            if (!(p.revents & (POLLIN | POLLHUP)))
                continue;
            char c;
            if (recv(m_fd, &c, 1, 0) != 1)
                return false;
            head.push_back(c);
        }
        return head.compare(0, 12, "HTTP/1.1 101") == 0;
    }
    // Server frames are unmasked; data frames carry packet bytes.
    bool OnBytes(const char* data, size_t n) override
    {
        std::string& in = m_in;
        in.append(data, n);
        for (;;) {
            if (in.size() < 2)
                break;
            const uint8_t b0 = in[0], b1 = in[1];
            uint64_t len = b1 & 0x7f;
            size_t hl = 2;
            if (len == 126) {
                if (in.size() < 4)
                    break;
                len = (static_cast<uint8_t>(in[2]) << 8) | static_cast<uint8_t>(in[3]);
                hl = 4;
            } else if (len == 127) {
                if (in.size() < 10)
                    break;
                len = 0;
                for (int i = 0; i < 8; ++i)
                    len = (len << 8) | static_cast<uint8_t>(in[2 + i]);
                hl = 10;
            }
            if (b1 & 0x80)
                hl += 4;
            if (in.size() < hl + len)
                break;
            const int op = b0 & 0x0f;
            const std::string payload = in.substr(hl, len);
            in.erase(0, hl + len);
            if (op == 0x8) {
                MarkClosed();
                return false;
            }
            if (op == 0x2 || op == 0x1 || op == 0x0)
                Feed(payload.data(), payload.size());
        }
        return true;
    }
    std::string m_in;  // frame bytes not yet whole
};

// ---- KCP ----

class KcpClient : public SigTestClient {
public:
    ~KcpClient() override { Close(); }

    bool Connect(uint16_t port, int timeoutMs) override
    {
        m_fd = socket(AF_INET, SOCK_DGRAM, 0);
        if (m_fd < 0)
            return false;
        sockaddr_in a = sigconf::Ipv4(INADDR_LOOPBACK, 0);
        bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        fcntl(m_fd, F_SETFL, fcntl(m_fd, F_GETFL) | O_NONBLOCK);
        m_server = sigconf::Ipv4(INADDR_LOOPBACK, port);

        const int64_t end = GetSteadyMs() + timeoutMs;
        uint32_t conv = 0;
        while (GetSteadyMs() < end && conv == 0) {
            auto req = std::make_shared<CKcpCmdReq>();
            req->Time = static_cast<uint64_t>(GetTimeMs());
            req->Sn = CKcpPkg::GetInstance()->NextSn();
            req->Cmd = KCP_CTRL_CONNECT;
            req->Conv = 0;
            std::shared_ptr<CZDataBuf> out;
            CKcpPkg::GetInstance()->EncodeCmdReq(req, out);
            sendto(m_fd, out->Data, out->Length, 0, reinterpret_cast<sockaddr*>(&m_server), sizeof m_server);
            const int64_t wait = GetSteadyMs() + 200;
            while (GetSteadyMs() < wait && conv == 0) {
                pollfd p{m_fd, POLLIN, 0};
                poll(&p, 1, 10);
                uint8_t buf[2048];
                const ssize_t n = recv(m_fd, buf, sizeof buf, 0);
                if (n >= static_cast<ssize_t>(KCP_CTRL_RSP_LEN) && buf[0] == 0xFF && buf[1] == 0xFF) {
                    auto in = std::make_shared<CZDataBuf>();
                    in->Copy(buf, static_cast<int>(n));
                    std::shared_ptr<CKcpCmdRsp> rsp;
                    if (CKcpPkg::GetInstance()->ParseCmdRsp(rsp, in) == 0 && rsp &&
                        rsp->Cmd == KCP_CTRL_CONNECT_RSP && rsp->Result == 0)
                        conv = rsp->Conv;
                }
            }
        }
        if (conv == 0)
            return false;
        m_conv = conv;
        m_kcp = kcp::CKcpSession::Create(conv, this);
        m_kcp->SetMtu(1400);
        m_kcp->NoDelay(1, 10, 2, 1);
        m_kcp->WndSize(128, 128);
        m_kcp->SetStream(true);
        m_kcp->SetOutput(&KcpClient::Output);
        m_run = true;
        m_reader = std::thread([this] { Pump(); });
        return true;
    }
    bool SendBytes(const std::string& b) override
    {
        std::lock_guard<std::mutex> l(m_kcpMtx);
        if (!m_kcp || m_closed)
            return false;
        if (m_kcp->Send(b.data(), static_cast<int>(b.size())) < 0)
            return false;
        m_kcp->Flush();
        return true;
    }
    void Close() override
    {
        StopReader();
        if (m_kcp) {
            kcp::CKcpSession::Release(m_kcp);
            m_kcp = nullptr;
        }
        if (m_fd >= 0) {
            close(m_fd);
            m_fd = -1;
        }
    }

private:
    void Pump()
    {
        std::vector<char> msg(1 << 16);
        while (m_run) {
            pollfd p{m_fd, POLLIN, 0};
            poll(&p, 1, 2);
            uint8_t buf[65536];
            std::lock_guard<std::mutex> l(m_kcpMtx);
            for (;;) {
                const ssize_t n = recv(m_fd, buf, sizeof buf, 0);
                if (n <= 0)
                    break;
                if (n >= 4 && buf[0] == 0xFF && buf[1] == 0xFF && buf[2] == 0xFF && buf[3] == 0xFF) {
                    // A control datagram: the server's disconnect ends us.
                    auto in = std::make_shared<CZDataBuf>();
                    in->Copy(buf, static_cast<int>(n));
                    std::shared_ptr<CKcpCmdReq> req;
                    if (n >= static_cast<ssize_t>(KCP_CTRL_REQ_LEN) &&
                        CKcpPkg::GetInstance()->ParseCmdReq(req, in) == 0 && req &&
                        req->Cmd == KCP_CTRL_DISCONNECT) {
                        MarkClosed();
                        m_run = false;
                        return;
                    }
                    continue;
                }
                m_kcp->Input(reinterpret_cast<const char*>(buf), static_cast<long>(n));
            }
            int r;
            while ((r = m_kcp->Recv(msg.data(), static_cast<int>(msg.size()))) > 0)
                Feed(msg.data(), static_cast<size_t>(r));
            m_kcp->Update(static_cast<uint32_t>(GetSteadyMs()));
        }
    }
    static int Output(const char* data, int len, kcp::CKcpSession*, void* user)
    {
        auto* self = static_cast<KcpClient*>(user);
        sendto(self->m_fd, data, static_cast<size_t>(len), 0, reinterpret_cast<sockaddr*>(&self->m_server),
               sizeof self->m_server);
        return 0;
    }

    int m_fd = -1;
    sockaddr_in m_server{};
    uint32_t m_conv = 0;
    kcp::CKcpSession* m_kcp = nullptr;
    std::mutex m_kcpMtx;
};

}  // namespace

std::unique_ptr<SigTestClient> SigTestClient::Make(SigTransport t)
{
    switch (t) {
    case SigTransport::Tcp:
        return std::unique_ptr<SigTestClient>(new TcpClient());
    case SigTransport::Kcp:
        return std::unique_ptr<SigTestClient>(new KcpClient());
    case SigTransport::Ws:
        return std::unique_ptr<SigTestClient>(new WsClient());
    }
    return nullptr;
}
