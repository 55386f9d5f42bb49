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
}

void CRedisPub::SetHold(std::function<bool(const std::string&)> hold, uint32_t maxHoldMs)
{
    m_hold = std::move(hold);
    m_maxHoldMs = maxHoldMs;
}

void CRedisPub::OnLinkTimer()
{
    // Held while the connection is down: nothing acknowledged is dropped
    // because of a short loss of the connection.
    if (!m_running || !m_ready)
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
