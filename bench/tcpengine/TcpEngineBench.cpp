// Echo benchmark of the TCP engine: each client connection sends one packet,
// waits for the engine's owner to echo it back through the engine's packet
// cache, and sends the next. Prints packets per second and the p50 / p99
// round trip for 1, 100 and 1000 connections. Usage: BenchTcpEngine [seconds]
#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <string>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "sig/PacketHeader.h"
#include "tcp/CTcpEngine.h"
#include "util/PathUtil.h"

namespace {

using Clock = std::chrono::steady_clock;

// Sends every framed packet straight back on its connection.
class EchoOwner : public CTcpEngineCb {
public:
    explicit EchoOwner(CTcpEngine** engine) : m_engine(engine) {}
    int ProcessTcpEngineRecvData(CTcpEngine*, std::shared_ptr<CTcpConn>&, std::shared_ptr<CZDataBuf>&) override
    {
        return 0;
    }
    void ProcessTcpEngineDisconn(CTcpEngine*, std::shared_ptr<CTcpConn>&) override {}
    void ProcessTcpEngineError(CTcpEngine*) override {}
    int ProcessTcpEnginePacket(CNetPkgIdx& idx, std::shared_ptr<CNetConn>& conn,
                               std::shared_ptr<CZDataBuf>& pkg) override
    {
        auto node = std::make_shared<CNetCacheNode>();
        node->Idx = idx;
        node->Conn = conn;
        node->Data = std::make_shared<CZDataBuf>();
        node->Data->Copy(pkg->Data, pkg->Length);
        auto cache = (*m_engine)->GetCache();
        return cache ? cache->AddSendPacket(node) : -1;
    }
    void ProcessTcpEngineSendResult(CNetCacheNode*, CNetResult&) override {}

private:
    CTcpEngine** m_engine;
};

struct Client {
    int fd = -1;
    std::string in;
    Clock::time_point sentAt;
};

const uint32_t kPacketLen = 120;

void SendOne(Client& c, uint32_t seq)
{
    uint8_t buf[kPacketLen];
    std::memset(buf, 'p', sizeof(buf));
    PacketHeader h;
    h.TotalLen = kPacketLen;
    h.Sequence = seq;
    h.SendTime = 1;
    h.Command = 0x2000;
    PacketHeaderWrite(h, buf);
    c.sentAt = Clock::now();
    ssize_t n = ::send(c.fd, buf, sizeof(buf), MSG_NOSIGNAL);
    (void)n;
}

void RunRound(uint16_t port, int conns, double seconds)
{
    std::vector<Client> clients(static_cast<size_t>(conns));
    const int ep = epoll_create1(0);
    for (int i = 0; i < conns; ++i) {
        Client& c = clients[static_cast<size_t>(i)];
        c.fd = ::socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        ::setsockopt(c.fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(c.fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0) {
            std::printf("connect %d failed\n", i);
            return;
        }
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.u32 = static_cast<uint32_t>(i);
        epoll_ctl(ep, EPOLL_CTL_ADD, c.fd, &ev);
    }
    std::vector<double> rtts;
    rtts.reserve(1 << 20);
    uint32_t seq = 1;
    for (auto& c : clients)
        SendOne(c, seq++);
    const auto start = Clock::now();
    const auto end = start + std::chrono::duration<double>(seconds);
    std::vector<epoll_event> evs(1024);
    char buf[65536];
    while (Clock::now() < end) {
        const int n = epoll_wait(ep, evs.data(), static_cast<int>(evs.size()), 100);
        for (int k = 0; k < n; ++k) {
            Client& c = clients[evs[static_cast<size_t>(k)].data.u32];
            const ssize_t r = ::recv(c.fd, buf, sizeof(buf), 0);
            if (r <= 0)
                continue;
            c.in.append(buf, static_cast<size_t>(r));
            while (c.in.size() >= 20) {
                const uint32_t total = PacketHeaderTotalLen(reinterpret_cast<const uint8_t*>(c.in.data()));
                if (c.in.size() < total)
                    break;
                PacketHeader h;
                PacketHeaderRead(reinterpret_cast<const uint8_t*>(c.in.data()), h);
                c.in.erase(0, total);
                if (h.Command != 0x2000)
                    continue;   // an idle keepalive
                rtts.push_back(std::chrono::duration<double, std::micro>(Clock::now() - c.sentAt).count());
                SendOne(c, seq++);
            }
        }
    }
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    std::sort(rtts.begin(), rtts.end());
    auto pct = [&](double p) { return rtts.empty() ? 0.0 : rtts[static_cast<size_t>(p * (rtts.size() - 1))]; };
    std::printf("%5d connections: %9.0f packets/s  rtt p50 %8.1f us  p99 %8.1f us  (%zu round trips)\n", conns,
                rtts.size() / elapsed, pct(0.50), pct(0.99), rtts.size());
    for (auto& c : clients)
        ::close(c.fd);
    ::close(ep);
}

}  // namespace

int main(int argc, char** argv)
{
    const double seconds = argc > 1 ? std::atof(argv[1]) : 2.0;
    RaiseFileLimit();
    CTcpEngine* enginePtr = nullptr;
    EchoOwner owner(&enginePtr);
    CTcpEngineConf conf;
    conf.EnableV4 = true;
    conf.LocalAddrV4.IP = "127.0.0.1";
    CTcpEngine engine(&owner, conf, nullptr);
    enginePtr = &engine;
    if (engine.Start() != 0 || !engine.WaitServing(3000)) {
        std::printf("engine did not start\n");
        return 1;
    }
    const uint16_t port = engine.GetListenPort(false);
    for (int conns : {1, 100, 1000})
        RunRound(port, conns, seconds);
    engine.Stop();
    return 0;
}
