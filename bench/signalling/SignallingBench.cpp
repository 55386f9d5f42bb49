// BenchSignalling: N clients in groups of M log in to a Signalling server,
// join their group and send group messages at a given rate; prints logins/s,
// delivered messages/s, delivery latency (p50/p99/max) and the server's peak
// RSS. Starts its own server unless --port is given.
//
//   BenchSignalling [--transport tcp|kcp|ws] [--clients N] [--group M]
//                   [--rate msgs-per-second-per-client] [--seconds T]
//                   [--threads K] [--active A] [--port P --pid PID]
// --active A: only the first A clients send (the others only receive).
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "SigPackets.h"
#include "SignallingProcess.h"
#include "kcp/CKcpSession.h"
#include "net/CKcpCmdReq.h"
#include "net/CKcpCmdRsp.h"
#include "net/CKcpPkg.h"
#include "sig/CSigPkg.h"
#include "sig/PacketHeader.h"

namespace {

enum class Tr { Tcp, Kcp, Ws };

uint64_t NowNs()
{
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

struct Options {
    Tr tr = Tr::Tcp;
    int clients = 1000;
    int group = 50;
    double rate = 5.0;
    int seconds = 10;
    int threads = 4;
    uint16_t port = 0;
    int pid = 0;
    int active = -1;  // clients that send (-1: all)
};

enum State { Connecting, Upgrading, Handshaking, LoggingIn, Joining, Ready, Dead };

struct Client {
    int idx = 0;
    int fd = -1;
    State st = Connecting;
    std::string user, group;
    std::string in, out, ws;
    kcp::CKcpSession* kcp = nullptr;
    sockaddr_in server{};
    uint64_t nextSend = 0;
    uint64_t handshakeAt = 0;
};

struct Stats {
    std::atomic<int> loggedIn{0}, joined{0}, dead{0};
    std::atomic<uint64_t> delivered{0}, sent{0}, acked{0};
    std::atomic<bool> measuring{false}, sending{false}, stop{false};
    std::mutex latMtx;
    std::vector<uint32_t> latUs;
};

std::string Bytes(const CZDataBufPtr& p)
{
    return std::string(reinterpret_cast<const char*>(p->Data), p->Length);
}

std::string WsFrame(const std::string& payload)
{
    std::string f;
    f.push_back(static_cast<char>(0x82));
    const size_t n = payload.size();
    if (n < 126) {
        f.push_back(static_cast<char>(0x80 | n));
    } else {
        f.push_back(static_cast<char>(0x80 | 126));
        f.push_back(static_cast<char>(n >> 8));
        f.push_back(static_cast<char>(n & 0xff));
    }
    const char key[4] = {1, 2, 3, 4};
    f.append(key, 4);
    for (size_t i = 0; i < n; ++i)
        f.push_back(static_cast<char>(payload[i] ^ key[i % 4]));
    return f;
}

class Shard {
public:
    Shard(const Options& o, Stats& s, std::vector<Client*> cs) : m_o(o), m_s(s), m_clients(std::move(cs)) {}

    void Run()
    {
        m_ep = epoll_create1(0);
        for (Client* c : m_clients)
            Open(c);
        std::vector<epoll_event> evs(1024);
        uint64_t lastKcp = 0;
        while (!m_s.stop) {
            const int n = epoll_wait(m_ep, evs.data(), static_cast<int>(evs.size()), 1);
            for (int i = 0; i < n; ++i) {
                Client* c = static_cast<Client*>(evs[i].data.ptr);
                if (evs[i].events & (EPOLLERR | EPOLLHUP)) {
                    Kill(c);
                    continue;
                }
                if (evs[i].events & EPOLLOUT)
                    OnWritable(c);
                if (evs[i].events & EPOLLIN)
                    OnReadable(c);
            }
            const uint64_t now = NowNs();
            if (m_o.tr == Tr::Kcp && now - lastKcp > 5'000'000) {
                lastKcp = now;
                const uint32_t ms = static_cast<uint32_t>(now / 1'000'000);
                for (Client* c : m_clients) {
                    if (c->kcp)
                        c->kcp->Update(ms);
                    else if (c->st == Handshaking && now - c->handshakeAt > 500'000'000)
                        SendHandshake(c);
                }
            }
            if (m_s.sending)
                SendDue(now);
        }
        for (Client* c : m_clients) {
            if (c->kcp)
                kcp::CKcpSession::Release(c->kcp);
            if (c->fd >= 0)
                close(c->fd);
        }
        close(m_ep);
    }

private:
    void Open(Client* c)
    {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(m_o.port);
        if (m_o.tr == Tr::Kcp) {
            c->fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
            // Spread the sources over loopback addresses: the server caps
            // connections per source address.
            sockaddr_in local{};
            local.sin_family = AF_INET;
            local.sin_addr.s_addr = htonl((127u << 24) | (1u << 8) | (1u + static_cast<uint32_t>(c->idx / 200)));
            bind(c->fd, reinterpret_cast<sockaddr*>(&local), sizeof local);
            c->server = a;
            c->st = Handshaking;
            epoll_event ev{EPOLLIN, {c}};
            epoll_ctl(m_ep, EPOLL_CTL_ADD, c->fd, &ev);
            SendHandshake(c);
            return;
        }
        c->fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        int one = 1;
        setsockopt(c->fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        connect(c->fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        c->st = Connecting;
        epoll_event ev{EPOLLIN | EPOLLOUT, {c}};
        epoll_ctl(m_ep, EPOLL_CTL_ADD, c->fd, &ev);
    }

    void SendHandshake(Client* c)
    {
        auto req = std::make_shared<CKcpCmdReq>();
        req->Time = static_cast<uint64_t>(time(nullptr)) * 1000;
        req->Sn = CKcpPkg::GetInstance()->NextSn();
        req->Cmd = KCP_CTRL_CONNECT;
        std::shared_ptr<CZDataBuf> out;
        CKcpPkg::GetInstance()->EncodeCmdReq(req, out);
        sendto(c->fd, out->Data, out->Length, 0, reinterpret_cast<sockaddr*>(&c->server), sizeof c->server);
        c->handshakeAt = NowNs();
    }

    static int KcpOut(const char* data, int len, kcp::CKcpSession*, void* user)
    {
        Client* c = static_cast<Client*>(user);
        sendto(c->fd, data, static_cast<size_t>(len), 0, reinterpret_cast<sockaddr*>(&c->server), sizeof c->server);
        return 0;
    }

    void Kill(Client* c)
    {
        if (c->st == Dead)
            return;
        c->st = Dead;
        ++m_s.dead;
        epoll_ctl(m_ep, EPOLL_CTL_DEL, c->fd, nullptr);
    }

    void SendPacket(Client* c, const std::string& pkt)
    {
        if (c->st == Dead)
            return;
        if (m_o.tr == Tr::Kcp) {
            c->kcp->Send(pkt.data(), static_cast<int>(pkt.size()));
            c->kcp->Flush();
            return;
        }
        const std::string bytes = m_o.tr == Tr::Ws ? WsFrame(pkt) : pkt;
        if (c->out.empty()) {
            const ssize_t w = send(c->fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (w == static_cast<ssize_t>(bytes.size()))
                return;
            c->out.append(bytes, w > 0 ? static_cast<size_t>(w) : 0, std::string::npos);
        } else {
            c->out += bytes;
        }
        epoll_event ev{EPOLLIN | EPOLLOUT, {c}};
        epoll_ctl(m_ep, EPOLL_CTL_MOD, c->fd, &ev);
    }

    void OnWritable(Client* c)
    {
        if (c->st == Connecting) {
            int err = 0;
            socklen_t len = sizeof err;
            getsockopt(c->fd, SOL_SOCKET, SO_ERROR, &err, &len);
            if (err != 0) {
                Kill(c);
                return;
            }
            epoll_event ev{EPOLLIN, {c}};
            epoll_ctl(m_ep, EPOLL_CTL_MOD, c->fd, &ev);
            if (m_o.tr == Tr::Ws) {
                c->st = Upgrading;
                const std::string req = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\n"
                                        "Connection: Upgrade\r\nOrigin: http://127.0.0.1\r\n"
                                        "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                                        "Sec-WebSocket-Version: 13\r\n\r\n";
                send(c->fd, req.data(), req.size(), MSG_NOSIGNAL);
            } else {
                StartLogin(c);
            }
            return;
        }
        while (!c->out.empty()) {
            const ssize_t w = send(c->fd, c->out.data(), c->out.size(), MSG_NOSIGNAL);
            if (w <= 0)
                break;
            c->out.erase(0, static_cast<size_t>(w));
        }
        if (c->out.empty()) {
            epoll_event ev{EPOLLIN, {c}};
            epoll_ctl(m_ep, EPOLL_CTL_MOD, c->fd, &ev);
        }
    }

    void StartLogin(Client* c)
    {
        c->st = LoggingIn;
        SendPacket(c, Bytes(sigtest::Login(c->user, static_cast<uint32_t>(c->idx + 1))));
    }

    void OnReadable(Client* c)
    {
        char buf[65536];
        for (;;) {
            const ssize_t n = recv(c->fd, buf, sizeof buf, 0);
            if (n == 0) {
                Kill(c);
                return;
            }
            if (n < 0)
                return;
            if (m_o.tr == Tr::Kcp) {
                if (n >= 4 && static_cast<uint8_t>(buf[0]) == 0xFF && static_cast<uint8_t>(buf[1]) == 0xFF) {
                    OnControl(c, buf, n);
                    continue;
                }
                if (!c->kcp)
                    continue;
                c->kcp->Input(buf, static_cast<long>(n));
                char msg[65536];
                int r;
                while ((r = c->kcp->Recv(msg, sizeof msg)) > 0)
                    c->in.append(msg, static_cast<size_t>(r));
            } else if (m_o.tr == Tr::Ws) {
                c->ws.append(buf, static_cast<size_t>(n));
                WsCut(c);
            } else {
                c->in.append(buf, static_cast<size_t>(n));
            }
            Cut(c);
        }
    }

    void OnControl(Client* c, const char* buf, ssize_t n)
    {
        if (c->st != Handshaking || n < static_cast<ssize_t>(KCP_CTRL_RSP_LEN))
            return;
        auto in = std::make_shared<CZDataBuf>();
        in->Copy(buf, static_cast<int>(n));
        std::shared_ptr<CKcpCmdRsp> rsp;
        if (CKcpPkg::GetInstance()->ParseCmdRsp(rsp, in) != 0 || !rsp || rsp->Cmd != KCP_CTRL_CONNECT_RSP ||
            rsp->Result != 0)
            return;
        c->kcp = kcp::CKcpSession::Create(rsp->Conv, c);
        c->kcp->SetMtu(1400);
        c->kcp->NoDelay(1, 10, 2, 1);
        c->kcp->WndSize(256, 256);
        c->kcp->SetStream(true);
        c->kcp->SetOutput(&Shard::KcpOut);
        StartLogin(c);
    }

    void WsCut(Client* c)
    {
        if (c->st == Upgrading) {
            const size_t e = c->ws.find("\r\n\r\n");
            if (e == std::string::npos)
                return;
            c->ws.erase(0, e + 4);
            StartLogin(c);
        }
        for (;;) {
            if (c->ws.size() < 2)
                return;
            uint64_t len = static_cast<uint8_t>(c->ws[1]) & 0x7f;
            size_t hl = 2;
            if (len == 126) {
                if (c->ws.size() < 4)
                    return;
                len = (static_cast<uint8_t>(c->ws[2]) << 8) | static_cast<uint8_t>(c->ws[3]);
                hl = 4;
            } else if (len == 127) {
                if (c->ws.size() < 10)
                    return;
                len = 0;
                for (int i = 0; i < 8; ++i)
                    len = (len << 8) | static_cast<uint8_t>(c->ws[2 + i]);
                hl = 10;
            }
            if (c->ws.size() < hl + len)
                return;
            c->in.append(c->ws, hl, len);
            c->ws.erase(0, hl + len);
        }
    }

    void Cut(Client* c)
    {
        size_t off = 0;
        while (c->in.size() - off >= SIG_HEAD_LEN) {
            PacketHeader h;
            PacketHeaderRead(reinterpret_cast<const uint8_t*>(c->in.data() + off), h);
            if (h.TotalLen < SIG_HEAD_LEN || c->in.size() - off < h.TotalLen)
                break;
            OnPacket(c, h, c->in.data() + off, h.TotalLen);
            off += h.TotalLen;
        }
        c->in.erase(0, off);
    }

    void OnPacket(Client* c, const PacketHeader& h, const char* p, size_t n)
    {
        switch (h.Command) {
        case 0x8001:
            ++m_s.loggedIn;
            c->st = Joining;
            SendPacket(c, Bytes(sigtest::Join(c->user, c->user, c->group, 1)));
            break;
        case 0x8005:
            ++m_s.joined;
            c->st = Ready;
            break;
        case 0xA000:
            ++m_s.acked;
            break;
        case 0x2000: {
            if (!m_s.measuring)
                break;
            auto buf = std::make_shared<CZDataBuf>();
            buf->Copy(p, static_cast<int>(n));
            const uint8_t* head = nullptr;
            CZDataBufPtr body;
            CNetPkgIdx idx;
            std::shared_ptr<CSigMessage> m;
            if (CSigPkg::GetInstance()->ParseHead(buf, head, body, idx) != 0 ||
                CSigPkg::GetInstance()->ParseMessage(body, m) != 0 || m->Content.size() != 8)
                break;
            uint64_t sentNs;
            memcpy(&sentNs, m->Content.data(), 8);
            ++m_s.delivered;
            m_lat.push_back(static_cast<uint32_t>(std::min<uint64_t>((NowNs() - sentNs) / 1000, UINT32_MAX)));
            if (m_lat.size() >= 4096) {
                std::lock_guard<std::mutex> l(m_s.latMtx);
                m_s.latUs.insert(m_s.latUs.end(), m_lat.begin(), m_lat.end());
                m_lat.clear();
            }
            break;
        }
        default:
            break;
        }
    }

    void SendDue(uint64_t now)
    {
        const uint64_t period = static_cast<uint64_t>(1e9 / m_o.rate);
        for (Client* c : m_clients) {
            if (c->st != Ready || (m_o.active >= 0 && c->idx >= m_o.active))
                continue;
            if (c->nextSend == 0)
                c->nextSend = now + (static_cast<uint64_t>(c->idx) * 7919u) % period;
            if (now < c->nextSend)
                continue;
            c->nextSend += period;
            if (c->nextSend < now)
                c->nextSend = now + period;  // fell behind: do not burst
            sigtest::MsgSpec m;
            m.sender = c->user;
            m.recver = c->group;
            m.type = 2;
            const uint64_t t = NowNs();
            m.content.assign(reinterpret_cast<const char*>(&t), 8);
            m.binary = true;
            SendPacket(c, Bytes(sigtest::Message(m)));
            ++m_s.sent;
        }
    }

public:
    void FlushLatencies()
    {
        std::lock_guard<std::mutex> l(m_s.latMtx);
        m_s.latUs.insert(m_s.latUs.end(), m_lat.begin(), m_lat.end());
        m_lat.clear();
    }

private:
    const Options& m_o;
    Stats& m_s;
    std::vector<Client*> m_clients;
    int m_ep = -1;
    std::vector<uint32_t> m_lat;
};

long PeakRssKb(int pid)
{
    std::ifstream f("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return -1;
}

bool WaitFor(const std::function<bool()>& pred, int seconds)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (pred())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return pred();
}

}  // namespace

int main(int argc, char** argv)
{
    Options o;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string k = argv[i], v = argv[i + 1];
        if (k == "--transport")
            o.tr = v == "kcp" ? Tr::Kcp : v == "ws" ? Tr::Ws : Tr::Tcp;
        else if (k == "--clients")
            o.clients = std::atoi(v.c_str());
        else if (k == "--group")
            o.group = std::max(1, std::atoi(v.c_str()));
        else if (k == "--rate")
            o.rate = std::atof(v.c_str());
        else if (k == "--seconds")
            o.seconds = std::atoi(v.c_str());
        else if (k == "--threads")
            o.threads = std::max(1, std::atoi(v.c_str()));
        else if (k == "--port")
            o.port = static_cast<uint16_t>(std::atoi(v.c_str()));
        else if (k == "--active")
            o.active = std::atoi(v.c_str());
        else if (k == "--pid")
            o.pid = std::atoi(v.c_str());
    }
    rlimit rl;
    getrlimit(RLIMIT_NOFILE, &rl);
    rl.rlim_cur = rl.rlim_max;
    setrlimit(RLIMIT_NOFILE, &rl);

    std::unique_ptr<SignallingProcess> server;
    if (o.port == 0) {
        server.reset(new SignallingProcess());
        server->keys["NetActiveSvrTimeoutMsec"] = "600000";
        if (!server->Start()) {
            std::fprintf(stderr, "server did not start\n%s", server->Stdout().c_str());
            return 1;
        }
        o.port = server->PortFor(o.tr == Tr::Tcp ? 0 : o.tr == Tr::Kcp ? 1 : 2);
    }

    std::vector<Client> clients(static_cast<size_t>(o.clients));
    for (int i = 0; i < o.clients; ++i) {
        clients[i].idx = i;
        clients[i].user = "bench-" + std::to_string(i);
        clients[i].group = "room-" + std::to_string(i / o.group);
    }
    Stats s;
    std::vector<std::unique_ptr<Shard>> shards;
    for (int t = 0; t < o.threads; ++t) {
        std::vector<Client*> mine;
        for (int i = t; i < o.clients; i += o.threads)
            mine.push_back(&clients[i]);
        shards.emplace_back(new Shard(o, s, mine));
    }
    const auto t0 = std::chrono::steady_clock::now();
    std::vector<std::thread> threads;
    for (auto& sh : shards)
        threads.emplace_back([&sh] { sh->Run(); });

    WaitFor([&] { return s.loggedIn + s.dead >= o.clients; }, 120);
    const double loginSecs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    WaitFor([&] { return s.joined + s.dead >= o.clients; }, 120);

    s.sending = true;
    std::this_thread::sleep_for(std::chrono::seconds(1));  // warm-up
    s.measuring = true;
    const uint64_t d0 = s.delivered;
    const auto m0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(o.seconds));
    s.measuring = false;
    const double mSecs = std::chrono::duration<double>(std::chrono::steady_clock::now() - m0).count();
    const uint64_t d1 = s.delivered;
    s.sending = false;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const int serverPid = server ? static_cast<int>(server->Pid()) : o.pid;
    const long rss = serverPid > 0 ? PeakRssKb(serverPid) : -1;
    s.stop = true;
    for (auto& t : threads)
        t.join();
    for (auto& sh : shards)
        sh->FlushLatencies();
    std::sort(s.latUs.begin(), s.latUs.end());
    auto pct = [&](double q) -> double {
        if (s.latUs.empty())
            return 0;
        return s.latUs[std::min(s.latUs.size() - 1, static_cast<size_t>(q * s.latUs.size()))] / 1000.0;
    };
    const char* trName = o.tr == Tr::Tcp ? "tcp" : o.tr == Tr::Kcp ? "kcp" : "ws";
    std::printf("transport=%s clients=%d group=%d rate=%.1f/s/client seconds=%d\n", trName, o.clients, o.group,
                o.rate, o.seconds);
    std::printf("logged in: %d of %d in %.2f s (%.0f logins/s), joined %d, lost %d\n", s.loggedIn.load(), o.clients,
                loginSecs, s.loggedIn / loginSecs, s.joined.load(), s.dead.load());
    std::printf("sent %llu messages, %llu acknowledged\n", static_cast<unsigned long long>(s.sent.load()),
                static_cast<unsigned long long>(s.acked.load()));
    std::printf("delivered: %.0f messages/s (measured %.1f s)\n", (d1 - d0) / mSecs, mSecs);
    std::printf("latency ms: p50 %.3f p99 %.3f max %.3f (%zu samples)\n", pct(0.50), pct(0.99),
                s.latUs.empty() ? 0.0 : s.latUs.back() / 1000.0, s.latUs.size());
    if (rss >= 0)
        std::printf("server peak RSS: %ld kB\n", rss);
    if (server)
        server->Stop();
    return 0;
}
