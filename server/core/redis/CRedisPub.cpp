#include "redis/CRedisPub.h"

#include <cstdio>
#include <set>

#include <hiredis/async.h>
#include <hiredis/hiredis.h>

#include "base/ZTime.h"
#include "log/CDLogOpt.h"
#include "redis/MQLog.h"

CRedisPub::CRedisPub(CRedisPubCb* cb, const CRedisConf& conf, event_base* base)
    : CRedisLink("Pub", conf, base), m_cb(cb)
{
}

CRedisPub::~CRedisPub()
{
    ClearQueues();
}

int CRedisPub::Start()
{
    return StartLink();
}

void CRedisPub::Stop()
{
    StopLink();
}

int CRedisPub::AddPub(const std::string& channel, const std::shared_ptr<CZDataBuf>& payload)
{
    if (!m_ready || !payload)
        return -1;
    LogMQ(DLTAG_MQPUB, "Add MQ Pub!", channel);
    auto msg = std::make_shared<CMQMsg>();
    msg->Channel = channel;
    msg->Payload = payload;
    m_queue.Push(msg);
    return 0;
}

void CRedisPub::ClearQueues()
{
    m_queue.Clear();
    m_held.clear();
    std::lock_guard<std::mutex> lock(m_inMtx);
    m_heldIn.clear();
    m_heldByChannel.clear();
    m_heldCount = 0;
}

void CRedisPub::SetHeldLimits(uint32_t maxWaitMs, uint32_t maxCount)
{
    m_heldMaxWaitMs = maxWaitMs;
    m_heldMaxCount = maxCount;
}

void CRedisPub::SetClock(std::function<int64_t()> clock)
{
    m_clock = std::move(clock);
}

int64_t CRedisPub::Now() const
{
    return m_clock ? m_clock() : static_cast<int64_t>(GetSteadyMs());
}

int CRedisPub::AddHeldPub(const std::string& channel, const std::shared_ptr<CZDataBuf>& payload, HeldDone done)
{
    if (!payload)
        return -1;
    // Reserve a place first, so that concurrent adders cannot pass the bound.
    size_t n = m_heldCount.load();
    do {
        if (n >= m_heldMaxCount)
            return -1;
    } while (!m_heldCount.compare_exchange_weak(n, n + 1));
    LogMQ(DLTAG_MQPUB, "Add MQ Pub!", channel);
    HeldPub p;
    p.Channel = channel;
    p.Payload = payload;
    p.AddedMs = Now();
    p.Done = std::move(done);
    std::lock_guard<std::mutex> lock(m_inMtx);
    m_heldIn.push_back(std::move(p));
    return 0;
}

void CRedisPub::OnLinkReady()
{
    m_readySinceMs = Now();
    ++m_epoch;
}

void CRedisPub::FinishHeld(std::deque<HeldPub>& fifo, int result)
{
    HeldDone done = std::move(fifo.front().Done);
    fifo.pop_front();
    --m_heldCount;
    if (done)
        done(result);
}

void CRedisPub::RunHeld(int64_t now)
{
    {
        std::lock_guard<std::mutex> lock(m_inMtx);
        for (auto& p : m_heldIn)
            m_heldByChannel[p.Channel].push_back(std::move(p));
        m_heldIn.clear();
    }
    const bool canSend = m_ready && Context();
    for (auto it = m_heldByChannel.begin(); it != m_heldByChannel.end();) {
        std::deque<HeldPub>& fifo = it->second;
        while (!fifo.empty() && !fifo.front().InFlight && now - fifo.front().AddedMs >= m_heldMaxWaitMs)
            FinishHeld(fifo, Held_TimedOut);
        if (canSend && !fifo.empty() && !fifo.front().InFlight && fifo.front().RetryAtMs <= now &&
            !(m_hold && m_hold(it->first)))
            SendHeldFront(it->first, now);
        if (fifo.empty())
            it = m_heldByChannel.erase(it);
        else
            ++it;
    }
}

void CRedisPub::SendHeldFront(const std::string& channel, int64_t now)
{
    auto it = m_heldByChannel.find(channel);
    if (it == m_heldByChannel.end() || it->second.empty() || !Context())
        return;
    HeldPub& p = it->second.front();
    LogMQ(DLTAG_MQPUB, "Proc MQ Pub!", channel);
    const char* data = p.Payload->Data ? reinterpret_cast<const char*>(p.Payload->Data) : "";
    const size_t len = p.Payload->Length > 0 ? static_cast<size_t>(p.Payload->Length) : 0;
    auto* token = new HeldToken{this, channel, m_epoch};
    const int rc = redisAsyncCommand(Context(), &CRedisPub::HeldReplyThunk, token, "PUBLISH %b %b", channel.data(),
                                     channel.size(), data, len);
    if (rc != REDIS_OK) {
        delete token;
        std::printf("Publish command failed: %d %s\n", rc, channel.c_str());
        std::fflush(stdout);
        p.RetryAtMs = now + kHeldRetryMs;
        return;
    }
    p.InFlight = true;
}

void CRedisPub::OnHeldReply(HeldToken* token, void* r)
{
    auto it = m_heldByChannel.find(token->Channel);
    if (it == m_heldByChannel.end() || it->second.empty() || !it->second.front().InFlight)
        return;
    std::deque<HeldPub>& fifo = it->second;
    HeldPub& p = fifo.front();
    p.InFlight = false;
    const int64_t now = Now();
    auto* reply = static_cast<redisReply*>(r);
    if (!reply || reply->type != REDIS_REPLY_INTEGER) {
        // The connection went (hiredis answers what was in flight with no
        // reply) or Redis refused: the publication is sent again later.
        p.RetryAtMs = now + kHeldRetryMs;
        return;
    }
    if (m_cb)
        m_cb->OnReply(this, 0);
    const bool settling = now - m_readySinceMs < static_cast<int64_t>(m_heldMaxWaitMs);
    if (reply->integer <= 0 && settling) {
        // Nobody listened right after a (re)connection: the servers that
        // hold the channel may not have subscribed it again yet.
        if (now - p.AddedMs < static_cast<int64_t>(m_heldMaxWaitMs)) {
            p.RetryAtMs = now + kHeldRetryMs;
            return;
        }
        FinishHeld(fifo, Held_TimedOut);
    } else {
        FinishHeld(fifo, Held_Published);
    }
    if (!fifo.empty() && m_ready && !(m_hold && m_hold(token->Channel)))
        SendHeldFront(token->Channel, now);
}

void CRedisPub::HeldReplyThunk(redisAsyncContext*, void* reply, void* priv)
{
    auto* token = static_cast<HeldToken*>(priv);
    if (!token)
        return;
    if (token->Pub)
        token->Pub->OnHeldReply(token, reply);
    delete token;
}

void CRedisPub::SetHold(std::function<bool(const std::string&)> hold, uint32_t maxHoldMs)
{
    m_hold = std::move(hold);
    m_maxHoldMs = maxHoldMs;
}

void CRedisPub::OnLinkTimer()
{
    if (!m_running)
        return;
    RunHeld(Now());
    // Held while the connection is down: nothing acknowledged is dropped
    // because of a short loss of the connection.
    if (!m_ready)
        return;
    const uint64_t now = GetSteadyMs();
    std::set<std::string> blocked;
    auto mustWait = [&](const std::string& ch, uint64_t since) {
        if (blocked.count(ch))
            return true;
        if (m_hold && now < since + m_maxHoldMs && m_hold(ch)) {
            blocked.insert(ch);
            return true;
        }
        return false;
    };
    for (auto it = m_held.begin(); it != m_held.end();) {
        if (mustWait(it->second->Channel, it->first)) {
            ++it;
            continue;
        }
        ProcPub(it->second->Channel, it->second->Payload);
        it = m_held.erase(it);
    }
    std::shared_ptr<CMQMsg> msg;
    while (m_running && m_ready && m_queue.Pop(msg)) {
        if (mustWait(msg->Channel, now)) {
            m_held.emplace_back(now, msg);
            continue;
        }
        ProcPub(msg->Channel, msg->Payload);
    }
}

int CRedisPub::ProcPub(const std::string& channel, const std::shared_ptr<CZDataBuf>& payload)
{
    LogMQ(DLTAG_MQPUB, "Proc MQ Pub!", channel);
    if (!m_ready || !Context())
        return -1;
    const char* data = payload && payload->Data ? reinterpret_cast<const char*>(payload->Data) : "";
    const size_t len = payload && payload->Length > 0 ? static_cast<size_t>(payload->Length) : 0;
    const int rc = redisAsyncCommand(Context(), &CRedisPub::PubReplyThunk, this, "PUBLISH %b %b", channel.data(),
                                     channel.size(), data, len);
    if (rc != REDIS_OK) {
        std::printf("Publish command failed: %d %s\n", rc, channel.c_str());
        std::fflush(stdout);
        return -1;
    }
    return 0;
}

void CRedisPub::OnPubReply(void* r)
{
    auto* reply = static_cast<redisReply*>(r);
    const int result = reply && reply->type == REDIS_REPLY_INTEGER ? 0 : -1;
    if (m_cb)
        m_cb->OnReply(this, result);
}

void CRedisPub::PubReplyThunk(redisAsyncContext*, void* reply, void* priv)
{
    auto* self = static_cast<CRedisPub*>(priv);
    if (self)
        self->OnPubReply(reply);
}

void CRedisPub::ReportConnected(int status)
{
    if (m_cb)
        m_cb->OnConnected(this, status);
}

void CRedisPub::ReportDisconnected(int status)
{
    if (m_cb)
        m_cb->OnDisconnected(this, status);
}

void CRedisPub::ReportReady(int result)
{
    if (m_cb)
        m_cb->OnReady(this, result);
}
