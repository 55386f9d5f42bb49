#include "BenchWorker.h"

#include <arpa/inet.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "BenchHost.h"
#include "BenchWorkerLoop.h"
#include "kcp/CKcpSession.h"
#include "net/CKcpCmdReq.h"
#include "net/CKcpCmdRsp.h"
#include "net/CKcpPkg.h"
#include "sig/ECmdType.h"
#include "sig/PacketHeader.h"

namespace {

constexpr int64_t kKcpRetryMs = 500;
constexpr int kKcpMaxTries = 20;
// Acknowledgements wait this long for a packet of ours to ride along with,
// as the server's do.
constexpr int64_t kKcpAckDelayMs = 2;
constexpr int64_t kHousekeepingNs = 50'000'000;
constexpr size_t kRecvChunk = 65536;

uint32_t KcpClock(int64_t ms)
{
    return static_cast<uint32_t>(ms);
}

bool IsSetupState(EBenchClientState s)
{
    return s != EBenchClientState::Waiting && s != EBenchClientState::Ready && s != EBenchClientState::Closed;
}

}  // namespace

BenchWorker::BenchWorker(BenchShared& shared, std::vector<BenchClient*> clients)
    : m_shared(shared),
      m_o(shared.Opts),
      m_clients(std::move(clients)),
      m_seed(0x9E3779B97F4A7C15ULL ^ (m_clients.empty() ? 1 : m_clients.front()->Index + 1)),
      m_packets(shared.Opts.ContentBytes),
      m_keepalive(m_packets.Keepalive())
{
}

BenchWorker::~BenchWorker()
{
    CloseAll();
}

bool BenchWorker::IsKcp() const
{
    return m_o.Transport == EBenchTransport::Kcp;
}

bool BenchWorker::IsWs() const
{
    return m_o.Transport == EBenchTransport::Ws;
}

bool BenchWorker::IsReady(const BenchClient& c)
{
    return c.State == EBenchClientState::Ready;
}

int BenchWorker::ReadyClients() const
{
    return BenchCountReady(m_clients, &BenchWorker::IsReady);
}

void BenchWorker::Run()
{
    m_ep = epoll_create1(EPOLL_CLOEXEC);
    if (m_ep < 0)
        return;
    // The first connections open at once, not after a first wait: the
    // setup time of a single client (a login probe) is its round trip.
    if (static_cast<EBenchPhase>(m_shared.Phase.load(std::memory_order_acquire)) == EBenchPhase::Setup)
        StartWaiting(BenchNowNs());
    BenchRunWorkerLoop<EBenchPhase, BenchClient>(
        m_ep, m_shared.Phase, m_pacer, [this](EBenchPhase phase) { return IsKcp() || phase == EBenchPhase::Send; },
        [this](BenchClient* c, uint32_t events, int64_t recvNs) { OnEvent(c, events, recvNs); },
        [this](EBenchPhase phase, int64_t now) {
            if (phase == EBenchPhase::Setup)
                StartWaiting(now);
            if (IsKcp())
                KcpTick(now / 1'000'000);
            if (phase == EBenchPhase::Send)
                SendDue(now);
        },
        kHousekeepingNs, [this](int64_t now) { Housekeeping(now); });
    CloseAll();
    close(m_ep);
    m_ep = -1;
}

void BenchWorker::StartWaiting(int64_t nowNs)
{
    while (m_nextToOpen < m_clients.size() && BenchTakeConnectToken(m_shared.ConnectTokens)) {
        BenchClient* c = m_clients[m_nextToOpen++];
        c->HoldsToken = true;
        Open(c, nowNs);
    }
}

void BenchWorker::Open(BenchClient* c, int64_t nowNs)
{
    c->SetupStartNs = nowNs;
    c->LastSendMs = nowNs / 1'000'000;
    if (IsKcp()) {
        c->Fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (c->Fd < 0) {
            Fail(c, false);
            return;
        }
        // The server limits connections per source address: spread the
        // clients over loopback addresses, 200 on each.
        const uint32_t k = c->Index / 200;
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl((127u << 24) | (1u << 16) | ((k / 254) << 8) | (k % 254 + 1));
        if (bind(c->Fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
            connect(c->Fd, reinterpret_cast<const sockaddr*>(&m_shared.Server), sizeof m_shared.Server) != 0) {
            Fail(c, false);
            return;
        }
        int buf = 1 << 20;
        setsockopt(c->Fd, SOL_SOCKET, SO_RCVBUF, &buf, sizeof buf);
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.ptr = c;
        epoll_ctl(m_ep, EPOLL_CTL_ADD, c->Fd, &ev);
        c->State = EBenchClientState::KcpHandshaking;
        auto req = std::make_shared<CKcpCmdReq>();
        req->Time = static_cast<uint64_t>(nowNs);  // only compared with itself on a repeat
        req->Sn = CKcpPkg::GetInstance()->NextSn();
        req->Cmd = KCP_CTRL_CONNECT;
        req->Conv = 0;
        std::shared_ptr<CZDataBuf> out;
        CKcpPkg::GetInstance()->EncodeCmdReq(req, out);
        c->KcpSn = req->Sn;
        c->KcpReq.assign(reinterpret_cast<const char*>(out->Data), static_cast<size_t>(out->Length));
        SendKcpRequest(c, nowNs / 1'000'000);
        return;
    }
    c->Fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (c->Fd < 0) {
        Fail(c, false);
        return;
    }
    int one = 1;
    setsockopt(c->Fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    const int r = connect(c->Fd, reinterpret_cast<const sockaddr*>(&m_shared.Server), sizeof m_shared.Server);
    if (r != 0 && errno != EINPROGRESS) {
        Fail(c, false);
        return;
    }
    c->State = EBenchClientState::Connecting;
    epoll_event ev{};
    ev.events = EPOLLIN | EPOLLOUT;
    ev.data.ptr = c;
    epoll_ctl(m_ep, EPOLL_CTL_ADD, c->Fd, &ev);
    c->WantWrite = true;
}

void BenchWorker::SendKcpRequest(BenchClient* c, int64_t nowMs)
{
    ++c->KcpTries;
    c->KcpReqMs = nowMs;
    (void)send(c->Fd, c->KcpReq.data(), c->KcpReq.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
}

void BenchWorker::OnEvent(BenchClient* c, uint32_t events, int64_t recvNs)
{
    if (c->State == EBenchClientState::Closed)
        return;
    if (IsKcp()) {
        if (events & EPOLLIN)
            OnDatagrams(c, recvNs);
        return;
    }
    if (c->State == EBenchClientState::Connecting) {
        if (!(events & (EPOLLOUT | EPOLLERR | EPOLLHUP)))
            return;
        int err = 0;
        socklen_t len = sizeof err;
        getsockopt(c->Fd, SOL_SOCKET, SO_ERROR, &err, &len);
        if (err != 0 || (events & (EPOLLERR | EPOLLHUP))) {
            Fail(c, false);
            return;
        }
        OnConnected(c);
        return;
    }
    if (events & EPOLLOUT)
        FlushOut(c);
    if (c->State != EBenchClientState::Closed && (events & (EPOLLIN | EPOLLHUP | EPOLLERR)))
        OnStreamReadable(c, recvNs);
}

void BenchWorker::OnConnected(BenchClient* c)
{
    WantWrite(c, false);
    if (IsWs()) {
        c->State = EBenchClientState::WsUpgrading;
        c->WsKey = wsclient::MakeKey(m_seed);
        char host[INET_ADDRSTRLEN] = {0};
        inet_ntop(AF_INET, &m_shared.Server.sin_addr, host, sizeof host);
        const std::string req = wsclient::UpgradeRequest(host, ntohs(m_shared.Server.sin_port), c->WsKey);
        WriteRaw(c, req.data(), req.size());
        return;
    }
    StartLogin(c);
}

void BenchWorker::StartLogin(BenchClient* c)
{
    c->State = EBenchClientState::LoggingIn;
    c->ConnectedNs = BenchNowNs();
    AtomicMax(m_shared.SlowestConnectNs, c->ConnectedNs - c->SetupStartNs);
    SendPacket(c, m_packets.Login(c->User, ++c->Seq));
}

void BenchWorker::OnStreamReadable(BenchClient* c, int64_t recvNs)
{
    char buf[kRecvChunk];
    std::string pong;
    for (;;) {
        const ssize_t n = recv(c->Fd, buf, sizeof buf, 0);
        if (n == 0) {
            Fail(c, false);
            return;
        }
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                break;
            if (errno == EINTR)
                continue;
            Fail(c, false);
            return;
        }
        if (!IsWs()) {
            c->In.append(buf, static_cast<size_t>(n));
        } else {
            const char* data = buf;
            size_t len = static_cast<size_t>(n);
            std::string rest;
            if (c->State == EBenchClientState::WsUpgrading) {
                c->WsHandshake.append(buf, len);
                const int r = wsclient::TakeUpgradeReply(c->WsHandshake, c->WsKey);
                if (r < 0) {
                    Fail(c, true);
                    return;
                }
                if (r == 0)
                    continue;
                rest.swap(c->WsHandshake);
                data = rest.data();
                len = rest.size();
                StartLogin(c);
                if (c->State == EBenchClientState::Closed)
                    return;
            }
            if (c->WsReader.Feed(data, len, c->In, pong, m_seed) != 0) {
                Fail(c, !c->WsReader.Closed());
                return;
            }
            if (!pong.empty()) {
                WriteRaw(c, pong.data(), pong.size());
                pong.clear();
            }
        }
        CutPackets(c, recvNs);
        if (c->State == EBenchClientState::Closed)
            return;
        if (static_cast<size_t>(n) < sizeof buf)
            break;
    }
}

void BenchWorker::OnDatagrams(BenchClient* c, int64_t recvNs)
{
    char buf[kRecvChunk];
    bool got = false;
    for (;;) {
        const ssize_t n = recv(c->Fd, buf, sizeof buf, 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            break;  // EAGAIN; ICMP errors of a datagram socket are not fatal
        }
        if (n >= 4 && std::memcmp(buf, "\xFF\xFF\xFF\xFF", 4) == 0) {
            OnKcpControl(c, buf, static_cast<size_t>(n));
            if (c->State == EBenchClientState::Closed)
                return;
            continue;
        }
        if (c->Kcp != nullptr && n > 0) {
            c->Kcp->InputAt(buf, static_cast<long>(n), KcpClock(recvNs / 1'000'000));
            got = true;
        }
    }
    if (!got || c->Kcp == nullptr)
        return;
    if (c->KcpAckDueMs < 0 && c->Kcp->HasPendingOutput())
        c->KcpAckDueMs = recvNs / 1'000'000 + kKcpAckDelayMs;
    for (int size = c->Kcp->PeekSize(); size > 0; size = c->Kcp->PeekSize()) {
        const size_t at = c->In.size();
        c->In.resize(at + static_cast<size_t>(size));
        const int r = c->Kcp->Recv(&c->In[at], size);
        c->In.resize(at + static_cast<size_t>(std::max(r, 0)));
        if (r <= 0)
            break;
    }
    CutPackets(c, recvNs);
}

void BenchWorker::OnKcpControl(BenchClient* c, const char* data, size_t len)
{
    if (c->State != EBenchClientState::KcpHandshaking || len < KCP_CTRL_RSP_LEN)
        return;
    CKcpCmdRsp rsp;
    rsp.Read(reinterpret_cast<const uint8_t*>(data));
    if (rsp.Cmd != KCP_CTRL_CONNECT_RSP || rsp.Sn != c->KcpSn)
        return;
    if (rsp.Result != 0 || rsp.Conv == 0) {
        Fail(c, false);
        return;
    }
    c->Kcp = kcp::CKcpSession::Create(rsp.Conv, c);
    c->Kcp->SetMtu(1400);
    c->Kcp->NoDelay(1, 10, 2, 1);
    c->Kcp->WndSize(128, 256);
    c->Kcp->SetStream(true);
    c->Kcp->SetOutput(&BenchWorker::KcpOutput);
    c->KcpAckDueMs = -1;
    StartLogin(c);
}

int BenchWorker::KcpOutput(const char* data, int len, kcp::CKcpSession*, void* user)
{
    auto* c = static_cast<BenchClient*>(user);
    if (c->Fd >= 0)
        (void)send(c->Fd, data, static_cast<size_t>(len), MSG_DONTWAIT | MSG_NOSIGNAL);
    return 0;
}

void BenchWorker::WantWrite(BenchClient* c, bool on)
{
    if (c->WantWrite == on || c->Fd < 0)
        return;
    c->WantWrite = on;
    epoll_event ev{};
    ev.events = EPOLLIN | (on ? EPOLLOUT : 0u);
    ev.data.ptr = c;
    epoll_ctl(m_ep, EPOLL_CTL_MOD, c->Fd, &ev);
}

void BenchWorker::FlushOut(BenchClient* c)
{
    size_t off = 0;
    while (off < c->Out.size()) {
        const ssize_t w = send(c->Fd, c->Out.data() + off, c->Out.size() - off, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (w > 0) {
            off += static_cast<size_t>(w);
            continue;
        }
        if (w < 0 && errno == EINTR)
            continue;
        if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        c->Out.erase(0, off);
        Fail(c, false);
        return;
    }
    c->Out.erase(0, off);
    WantWrite(c, !c->Out.empty());
}

void BenchWorker::WriteRaw(BenchClient* c, const char* data, size_t len)
{
    if (c->State == EBenchClientState::Closed)
        return;
    if (!c->Out.empty()) {
        c->Out.append(data, len);
        return;
    }
    size_t off = 0;
    while (off < len) {
        const ssize_t w = send(c->Fd, data + off, len - off, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (w > 0) {
            off += static_cast<size_t>(w);
            continue;
        }
        if (w < 0 && errno == EINTR)
            continue;
        if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        Fail(c, false);
        return;
    }
    if (off < len) {
        c->Out.append(data + off, len - off);
        WantWrite(c, true);
    }
}

void BenchWorker::SendPacket(BenchClient* c, const std::string& pkt)
{
    if (c->State == EBenchClientState::Closed || pkt.empty())
        return;
    c->LastSendMs = BenchNowNs() / 1'000'000;
    if (IsKcp()) {
        if (c->Kcp == nullptr)
            return;
        c->Kcp->Send(pkt.data(), static_cast<int>(pkt.size()));
        // Out now, with the acknowledgements that waited.
        c->Kcp->FlushAt(KcpClock(c->LastSendMs));
        c->KcpAckDueMs = -1;
        return;
    }
    if (IsWs()) {
        m_frame.clear();
        wsclient::AppendFrame(m_frame, wsclient::kOpBinary, pkt.data(), pkt.size(), m_seed);
        WriteRaw(c, m_frame.data(), m_frame.size());
        return;
    }
    WriteRaw(c, pkt.data(), pkt.size());
}

void BenchWorker::CutPackets(BenchClient* c, int64_t recvNs)
{
    size_t off = 0;
    while (c->In.size() - off >= SIG_HEAD_LEN) {
        const auto* p = reinterpret_cast<const uint8_t*>(c->In.data() + off);
        const uint32_t total = PacketHeaderTotalLen(p);
        if (total < SIG_HEAD_LEN || total > SIG_PKG_MAX_LEN) {
            Fail(c, true);
            return;
        }
        if (c->In.size() - off < total)
            break;
        OnPacket(c, p, total, recvNs);
        if (c->State == EBenchClientState::Closed)
            return;
        off += total;
    }
    c->In.erase(0, off);
}

void BenchWorker::OnPacket(BenchClient* c, const uint8_t* p, uint32_t n, int64_t recvNs)
{
    BenchReceived r;
    ReadBenchPacket(p, n, r);
    switch (static_cast<ECmdType>(r.Command)) {
    case ECmdType::Login_Rsp:
        if (c->State != EBenchClientState::LoggingIn)
            return;
        if (!r.Decoded || r.Code != 0) {
            m_stats.LoginRefused.fetch_add(1, std::memory_order_relaxed);
            Fail(c, !r.Decoded);
            return;
        }
        m_stats.LoggedIn.fetch_add(1, std::memory_order_relaxed);
        AtomicMax(m_shared.LastLoginNs, recvNs);
        AtomicMax(m_shared.SlowestLoginNs, recvNs - c->ConnectedNs);
        c->State = EBenchClientState::Joining;
        SendPacket(c, m_packets.Join(c->User, c->Group, ++c->Seq));
        return;
    case ECmdType::GroupJoin_Rsp:
        if (c->State != EBenchClientState::Joining)
            return;
        if (!r.Decoded || r.Code != 0) {
            m_stats.JoinRefused.fetch_add(1, std::memory_order_relaxed);
            Fail(c, !r.Decoded);
            return;
        }
        m_stats.Joined.fetch_add(1, std::memory_order_relaxed);
        AtomicMax(m_shared.LastJoinNs, recvNs);
        c->State = EBenchClientState::Ready;
        m_shared.GroupReady[c->GroupIdx].fetch_add(1, std::memory_order_relaxed);
        ReleaseToken(c);
        return;
    case ECmdType::Message_Ack:
        if (r.Decoded && r.Code == 0)
            m_stats.Acked.fetch_add(1, std::memory_order_relaxed);
        else
            m_stats.AckRefused.fetch_add(1, std::memory_order_relaxed);
        return;
    case ECmdType::Message: {
        if (!r.Decoded) {
            m_stats.ProtocolErrors.fetch_add(1, std::memory_order_relaxed);
            return;
        }
        if (r.RecverId != c->Group)
            m_stats.WrongGroup.fetch_add(1, std::memory_order_relaxed);
        m_stats.Delivered.fetch_add(1, std::memory_order_relaxed);
        const int64_t from = m_shared.MeasureStartNs.load(std::memory_order_relaxed);
        const int64_t to = m_shared.MeasureEndNs.load(std::memory_order_relaxed);
        if (from != 0 && recvNs >= from && recvNs < to) {
            m_stats.DeliveredInWindow.fetch_add(1, std::memory_order_relaxed);
            const int64_t lat = recvNs - static_cast<int64_t>(r.SentNs);
            m_latency.Add(lat > 0 ? static_cast<uint64_t>(lat) : 0);
        }
        return;
    }
    default:
        m_stats.Notices.fetch_add(1, std::memory_order_relaxed);
        return;
    }
}

void BenchWorker::ReleaseToken(BenchClient* c)
{
    BenchReturnConnectToken(m_shared.ConnectTokens, c->HoldsToken);
}

void BenchWorker::Fail(BenchClient* c, bool protocolError)
{
    if (c->State == EBenchClientState::Closed)
        return;
    if (protocolError)
        m_stats.ProtocolErrors.fetch_add(1, std::memory_order_relaxed);
    if (c->State == EBenchClientState::Ready) {
        m_stats.Lost.fetch_add(1, std::memory_order_relaxed);
        m_shared.GroupReady[c->GroupIdx].fetch_sub(1, std::memory_order_relaxed);
    } else {
        m_stats.SetupFailed.fetch_add(1, std::memory_order_relaxed);
    }
    c->State = EBenchClientState::Closed;
    ReleaseToken(c);
    if (c->Kcp != nullptr) {
        kcp::CKcpSession::Release(c->Kcp);
        c->Kcp = nullptr;
    }
    if (c->Fd >= 0) {
        epoll_ctl(m_ep, EPOLL_CTL_DEL, c->Fd, nullptr);
        close(c->Fd);
        c->Fd = -1;
    }
    c->In.clear();
    c->Out.clear();
}

void BenchWorker::KcpTick(int64_t nowMs)
{
    if (nowMs == m_lastKcpTickMs)
        return;
    m_lastKcpTickMs = nowMs;
    const uint32_t now = KcpClock(nowMs);
    for (BenchClient* c : m_clients) {
        if (c->Kcp == nullptr)
            continue;
        // Served when acknowledgements have waited long enough or a
        // retransmission is due; an idle session is not touched.
        const bool acks = c->KcpAckDueMs >= 0 && nowMs >= c->KcpAckDueMs;
        if (!acks && (c->Kcp->IsIdle() || static_cast<int32_t>(c->Kcp->CheckOnDemand(now) - now) > 0))
            continue;
        c->Kcp->FlushAt(now);
        c->KcpAckDueMs = -1;
        if (c->Kcp->IsDeadLink())
            Fail(c, false);
    }
}

void BenchWorker::Housekeeping(int64_t nowNs)
{
    const int64_t nowMs = nowNs / 1'000'000;
    const int64_t setupLimitNs = static_cast<int64_t>(m_o.SetupTimeout * 1e9);
    for (BenchClient* c : m_clients) {
        if (IsSetupState(c->State)) {
            if (nowNs - c->SetupStartNs > setupLimitNs) {
                Fail(c, false);
                continue;
            }
            if (c->State == EBenchClientState::KcpHandshaking && nowMs - c->KcpReqMs >= kKcpRetryMs) {
                if (c->KcpTries >= kKcpMaxTries)
                    Fail(c, false);
                else
                    SendKcpRequest(c, nowMs);
            }
        } else if (c->State == EBenchClientState::Ready && nowMs - c->LastSendMs >= m_o.KeepaliveMs) {
            SendPacket(c, m_keepalive);
        }
    }
}

void BenchWorker::SendDue(int64_t nowNs)
{
    const int64_t mFrom = m_shared.MeasureStartNs.load(std::memory_order_relaxed);
    const uint64_t owed = m_pacer.Owed(nowNs, m_shared.SendStartNs.load(std::memory_order_relaxed),
                                       m_shared.MeasureEndNs.load(std::memory_order_relaxed), m_rate, m_stats.Skipped);
    for (uint64_t i = 0; i < owed; ++i) {
        BenchClient* c = BenchNextReady(m_clients, m_nextSender, &BenchWorker::IsReady);
        if (c == nullptr)
            return;
        m_pacer.Sent();
        const int64_t sentNs = BenchNowNs();
        const int members = m_shared.GroupReady[c->GroupIdx].load(std::memory_order_relaxed);
        SendPacket(c, m_packets.GroupMessage(c->User, c->Index, c->Group, ++c->Seq, static_cast<uint64_t>(sentNs)));
        m_stats.Sent.fetch_add(1, std::memory_order_relaxed);
        m_stats.Expected.fetch_add(static_cast<uint64_t>(std::max(members - 1, 0)), std::memory_order_relaxed);
        if (sentNs >= mFrom)
            m_stats.SentInWindow.fetch_add(1, std::memory_order_relaxed);
    }
}

void BenchWorker::CloseAll()
{
    for (BenchClient* c : m_clients) {
        if (c->Kcp != nullptr) {
            std::shared_ptr<CZDataBuf> bye;
            if (!m_o.LoseDisconnect && CKcpPkg::GetInstance()->BuildDisconnReq(c->Kcp->Conv(), bye) == 0 && bye &&
                c->Fd >= 0)
                (void)send(c->Fd, bye->Data, static_cast<size_t>(bye->Length), MSG_DONTWAIT | MSG_NOSIGNAL);
            kcp::CKcpSession::Release(c->Kcp);
            c->Kcp = nullptr;
        }
        if (c->Fd >= 0) {
            if (m_ep >= 0)
                epoll_ctl(m_ep, EPOLL_CTL_DEL, c->Fd, nullptr);
            close(c->Fd);
            c->Fd = -1;
        }
    }
}
