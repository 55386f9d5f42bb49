#include "FanoutWorker.h"

#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "BenchHost.h"
#include "BenchWorkerLoop.h"
#include "MqttCodec.h"
#include "NatsCodec.h"

namespace {

constexpr size_t kRecvChunk = 65536;
constexpr int64_t kCheckNs = 50'000'000;

}  // namespace

FanoutWorker::FanoutWorker(FanoutShared& shared, std::vector<FanoutClient*> clients)
    : m_shared(shared), m_o(shared.Opts), m_clients(std::move(clients))
{
    m_payload.assign(static_cast<size_t>(m_o.PayloadBytes), '\0');
}

FanoutWorker::~FanoutWorker()
{
    CloseAll();
}

bool FanoutWorker::IsReady(const FanoutClient& c)
{
    return c.State == EFanoutClientState::Ready;
}

int FanoutWorker::ReadyClients() const
{
    return BenchCountReady(m_clients, &FanoutWorker::IsReady);
}

void FanoutWorker::Run()
{
    m_ep = epoll_create1(EPOLL_CLOEXEC);
    if (m_ep < 0)
        return;
    BenchRunWorkerLoop<EFanoutPhase, FanoutClient>(
        m_ep, m_shared.Phase, m_pacer, [](EFanoutPhase phase) { return phase == EFanoutPhase::Send; },
        [this](FanoutClient* c, uint32_t events, int64_t recvNs) { OnEvent(c, events, recvNs); },
        [this](EFanoutPhase phase, int64_t now) {
            if (phase == EFanoutPhase::Setup)
                StartWaiting(now);
            if (phase == EFanoutPhase::Send)
                SendDue(now);
        },
        kCheckNs, [this](int64_t now) { CheckSetupTimeouts(now); });
    CloseAll();
    close(m_ep);
    m_ep = -1;
}

void FanoutWorker::StartWaiting(int64_t nowNs)
{
    while (m_nextToOpen < m_clients.size() && BenchTakeConnectToken(m_shared.ConnectTokens)) {
        FanoutClient* c = m_clients[m_nextToOpen++];
        c->HoldsToken = true;
        Open(c, nowNs);
    }
}

void FanoutWorker::Open(FanoutClient* c, int64_t nowNs)
{
    c->SetupStartNs = nowNs;
    c->Fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (c->Fd < 0) {
        Fail(c, false, std::string("socket: ") + std::strerror(errno));
        return;
    }
    const int one = 1;
    setsockopt(c->Fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    c->State = EFanoutClientState::Connecting;
    epoll_event ev{};
    ev.events = EPOLLIN | EPOLLOUT;
    ev.data.ptr = c;
    c->WantWrite = true;
    if (epoll_ctl(m_ep, EPOLL_CTL_ADD, c->Fd, &ev) != 0) {
        Fail(c, false, "epoll_ctl");
        return;
    }
    const int r = connect(c->Fd, reinterpret_cast<const sockaddr*>(&m_shared.Broker), sizeof m_shared.Broker);
    if (r != 0 && errno != EINPROGRESS)
        Fail(c, false, std::string("connect: ") + std::strerror(errno));
}

void FanoutWorker::OnEvent(FanoutClient* c, uint32_t events, int64_t recvNs)
{
    if (c->State == EFanoutClientState::Closed)
        return;
    if (c->State == EFanoutClientState::Connecting) {
        int soErr = 0;
        socklen_t len = sizeof soErr;
        getsockopt(c->Fd, SOL_SOCKET, SO_ERROR, &soErr, &len);
        if (soErr != 0 || (events & (EPOLLERR | EPOLLHUP))) {
            Fail(c, false, std::string("connect: ") + std::strerror(soErr));
            return;
        }
        if (events & EPOLLOUT)
            OnConnected(c);
        return;
    }
    if (events & EPOLLIN)
        OnReadable(c, recvNs);
    if (c->State == EFanoutClientState::Closed)
        return;
    if (events & EPOLLOUT)
        FlushOut(c);
    if ((events & (EPOLLERR | EPOLLHUP)) && c->State != EFanoutClientState::Closed)
        Fail(c, false, "hang-up");
}

void FanoutWorker::OnConnected(FanoutClient* c)
{
    c->State = EFanoutClientState::Subscribing;
    WantWrite(c, false);
    std::string hello;
    const std::string name = "fan-" + std::to_string(c->Index);
    if (IsMqtt()) {
        // CONNECT and SUBSCRIBE together; the SUBACK makes it ready.
        mqtt::AppendConnect(hello, name, 0);
        mqtt::AppendSubscribe(hello, 1, c->Topic);
    } else {
        // CONNECT, SUB and a PING; the PONG says the subscription is in place.
        nats::AppendConnect(hello, name);
        nats::AppendSub(hello, c->Topic, 1);
        nats::AppendPing(hello);
    }
    Write(c, hello);
}

void FanoutWorker::OnReadable(FanoutClient* c, int64_t recvNs)
{
    char buf[kRecvChunk];
    for (int rounds = 0; rounds < 8; ++rounds) {
        const ssize_t n = recv(c->Fd, buf, sizeof buf, 0);
        if (n > 0) {
            c->In.append(buf, static_cast<size_t>(n));
            if (IsMqtt())
                ParseMqtt(c, recvNs);
            else
                ParseNats(c, recvNs);
            if (c->State == EFanoutClientState::Closed || static_cast<size_t>(n) < sizeof buf)
                return;
            continue;
        }
        if (n == 0) {
            Fail(c, false, "closed by the broker");
            return;
        }
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            Fail(c, false, std::string("recv: ") + std::strerror(errno));
        return;
    }
}

void FanoutWorker::ParseMqtt(FanoutClient* c, int64_t recvNs)
{
    size_t at = 0;
    const uint8_t* d = reinterpret_cast<const uint8_t*>(c->In.data());
    while (c->State != EFanoutClientState::Closed) {
        mqtt::Packet p;
        const long used = mqtt::NextPacket(d + at, c->In.size() - at, p);
        if (used == 0)
            break;
        if (used < 0) {
            Fail(c, true, "malformed MQTT packet");
            return;
        }
        at += static_cast<size_t>(used);
        switch (p.Type) {
        case mqtt::kConnAck:
            if (p.BodyLen < 2 || p.Body[1] != 0)
                Fail(c, true, "CONNACK refused");
            break;
        case mqtt::kSubAck:
            if (p.BodyLen < 3 || p.Body[2] == 0x80)
                Fail(c, true, "SUBACK refused");
            else if (c->State == EFanoutClientState::Subscribing)
                BecomeReady(c);
            break;
        case mqtt::kPublish: {
            const uint8_t* payload = nullptr;
            size_t len = 0;
            if (!mqtt::PublishPayload(p, payload, len))
                Fail(c, true, "malformed PUBLISH");
            else
                OnPayload(c, payload, len, recvNs);
            break;
        }
        case mqtt::kPingResp:
            break;
        default:
            m_stats.ProtocolErrors.fetch_add(1, std::memory_order_relaxed);
            break;
        }
    }
    if (c->State != EFanoutClientState::Closed)
        c->In.erase(0, at);
}

void FanoutWorker::ParseNats(FanoutClient* c, int64_t recvNs)
{
    size_t at = 0;
    const uint8_t* d = reinterpret_cast<const uint8_t*>(c->In.data());
    nats::Event ev;
    while (c->State != EFanoutClientState::Closed) {
        const long used = nats::NextEvent(d + at, c->In.size() - at, ev);
        if (used == 0)
            break;
        if (used < 0) {
            Fail(c, true, "malformed NATS operation");
            return;
        }
        at += static_cast<size_t>(used);
        switch (ev.What) {
        case nats::Kind::Msg:
            OnPayload(c, ev.Payload, ev.PayloadLen, recvNs);
            break;
        case nats::Kind::Ping: {
            std::string pong;
            nats::AppendPong(pong);
            Write(c, pong);
            break;
        }
        case nats::Kind::Pong:
            if (c->State == EFanoutClientState::Subscribing)
                BecomeReady(c);
            break;
        case nats::Kind::Err:
            Fail(c, true, ev.Text);
            break;
        case nats::Kind::Info:
        case nats::Kind::Ok:
            break;
        }
    }
    if (c->State != EFanoutClientState::Closed)
        c->In.erase(0, at);
}

void FanoutWorker::OnPayload(FanoutClient* c, const uint8_t* p, size_t n, int64_t recvNs)
{
    FanoutStamp s;
    if (n < sizeof s) {
        m_stats.ProtocolErrors.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    std::memcpy(&s, p, sizeof s);
    if (s.Magic != FanoutStamp::kMagic) {
        m_stats.ProtocolErrors.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    if (s.Sender == c->Index) {
        // MQTT 3.1.1 has no way to leave out a subscriber's own messages;
        // they are counted apart and are not deliveries.
        m_stats.Echoes.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    if (s.Group != c->GroupIdx)
        m_stats.WrongGroup.fetch_add(1, std::memory_order_relaxed);
    m_stats.Delivered.fetch_add(1, std::memory_order_relaxed);
    const int64_t from = m_shared.MeasureStartNs.load(std::memory_order_relaxed);
    const int64_t to = m_shared.MeasureEndNs.load(std::memory_order_relaxed);
    if (from != 0 && recvNs >= from && recvNs < to) {
        m_stats.DeliveredInWindow.fetch_add(1, std::memory_order_relaxed);
        const int64_t lat = recvNs - static_cast<int64_t>(s.SentNs);
        m_latency.Add(lat > 0 ? static_cast<uint64_t>(lat) : 0);
    }
}

void FanoutWorker::BecomeReady(FanoutClient* c)
{
    c->State = EFanoutClientState::Ready;
    m_stats.Ready.fetch_add(1, std::memory_order_relaxed);
    m_shared.GroupReady[c->GroupIdx].fetch_add(1, std::memory_order_relaxed);
    ReleaseToken(c);
}

void FanoutWorker::Write(FanoutClient* c, const std::string& bytes)
{
    if (c->State == EFanoutClientState::Closed)
        return;
    if (!c->Out.empty()) {
        c->Out += bytes;
        return;
    }
    size_t off = 0;
    while (off < bytes.size()) {
        const ssize_t n = send(c->Fd, bytes.data() + off, bytes.size() - off, MSG_NOSIGNAL);
        if (n > 0) {
            off += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        Fail(c, false, std::string("send: ") + std::strerror(errno));
        return;
    }
    if (off < bytes.size()) {
        c->Out.assign(bytes, off, std::string::npos);
        WantWrite(c, true);
    }
}

void FanoutWorker::FlushOut(FanoutClient* c)
{
    while (!c->Out.empty()) {
        const ssize_t n = send(c->Fd, c->Out.data(), c->Out.size(), MSG_NOSIGNAL);
        if (n > 0) {
            c->Out.erase(0, static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        Fail(c, false, std::string("send: ") + std::strerror(errno));
        return;
    }
    WantWrite(c, false);
}

void FanoutWorker::WantWrite(FanoutClient* c, bool on)
{
    if (c->WantWrite == on || c->Fd < 0)
        return;
    c->WantWrite = on;
    epoll_event ev{};
    ev.events = EPOLLIN | (on ? EPOLLOUT : 0u);
    ev.data.ptr = c;
    epoll_ctl(m_ep, EPOLL_CTL_MOD, c->Fd, &ev);
}

void FanoutWorker::Fail(FanoutClient* c, bool protocolError, const std::string& why)
{
    if (c->State == EFanoutClientState::Closed)
        return;
    if (m_firstError.empty())
        m_firstError = "client " + std::to_string(c->Index) + ": " + why;
    if (protocolError)
        m_stats.ProtocolErrors.fetch_add(1, std::memory_order_relaxed);
    if (c->State == EFanoutClientState::Ready) {
        m_stats.Lost.fetch_add(1, std::memory_order_relaxed);
        m_shared.GroupReady[c->GroupIdx].fetch_sub(1, std::memory_order_relaxed);
    } else {
        m_stats.SetupFailed.fetch_add(1, std::memory_order_relaxed);
    }
    c->State = EFanoutClientState::Closed;
    ReleaseToken(c);
    if (c->Fd >= 0) {
        epoll_ctl(m_ep, EPOLL_CTL_DEL, c->Fd, nullptr);
        close(c->Fd);
        c->Fd = -1;
    }
    c->In.clear();
    c->Out.clear();
}

void FanoutWorker::ReleaseToken(FanoutClient* c)
{
    BenchReturnConnectToken(m_shared.ConnectTokens, c->HoldsToken);
}

void FanoutWorker::CheckSetupTimeouts(int64_t nowNs)
{
    const int64_t limit = static_cast<int64_t>(m_o.SetupTimeout * 1e9);
    for (FanoutClient* c : m_clients) {
        if ((c->State == EFanoutClientState::Connecting || c->State == EFanoutClientState::Subscribing) &&
            nowNs - c->SetupStartNs > limit)
            Fail(c, false, "setup timed out");
    }
}

void FanoutWorker::SendDue(int64_t nowNs)
{
    const int64_t mFrom = m_shared.MeasureStartNs.load(std::memory_order_relaxed);
    const uint64_t owed = m_pacer.Owed(nowNs, m_shared.SendStartNs.load(std::memory_order_relaxed),
                                       m_shared.MeasureEndNs.load(std::memory_order_relaxed), m_rate, m_stats.Skipped);
    for (uint64_t i = 0; i < owed; ++i) {
        FanoutClient* c = BenchNextReady(m_clients, m_nextSender, &FanoutWorker::IsReady);
        if (c == nullptr)
            return;
        m_pacer.Sent();
        FanoutStamp s;
        s.Group = c->GroupIdx;
        s.Sender = c->Index;
        s.Seq = ++c->Seq;
        const int64_t sentNs = BenchNowNs();
        s.SentNs = static_cast<uint64_t>(sentNs);
        std::memcpy(&m_payload[0], &s, sizeof s);
        m_msg.clear();
        if (IsMqtt())
            mqtt::AppendPublish(m_msg, c->Topic, m_payload.data(), m_payload.size());
        else
            nats::AppendPub(m_msg, c->Topic, m_payload.data(), m_payload.size());
        const int members = m_shared.GroupReady[c->GroupIdx].load(std::memory_order_relaxed);
        Write(c, m_msg);
        m_stats.Sent.fetch_add(1, std::memory_order_relaxed);
        m_stats.Expected.fetch_add(static_cast<uint64_t>(std::max(members - 1, 0)), std::memory_order_relaxed);
        if (sentNs >= mFrom)
            m_stats.SentInWindow.fetch_add(1, std::memory_order_relaxed);
    }
}

void FanoutWorker::CloseAll()
{
    for (FanoutClient* c : m_clients) {
        if (c->Fd >= 0) {
            if (m_ep >= 0)
                epoll_ctl(m_ep, EPOLL_CTL_DEL, c->Fd, nullptr);
            close(c->Fd);
            c->Fd = -1;
        }
    }
}
