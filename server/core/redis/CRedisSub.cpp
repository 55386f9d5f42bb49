#include "redis/CRedisSub.h"

#include <cctype>
#include <chrono>
#include <cstdio>
#include <system_error>

#include <hiredis/async.h>
#include <hiredis/hiredis.h>

#include "log/CDLogOpt.h"
#include "redis/MQLog.h"

CRedisSub::CRedisSub(CRedisSubCb* cb, const CRedisConf& conf, event_base* base)
    : CRedisLink("Sub", conf, base), m_cb(cb)
{
}

CRedisSub::~CRedisSub()
{
    m_handOutRun = false;
    if (m_handOut.joinable())
        m_handOut.join();
    ClearQueues();
}

int CRedisSub::Start()
{
    if (m_handOut.joinable())
        return -1;
    m_handOutRun = true;
    try {
        m_handOut = std::thread(&CRedisSub::MsgLoop, this);
    } catch (const std::system_error&) {
        m_handOutRun = false;
        return -1;
    }
    if (StartLink() != 0) {
        m_handOutRun = false;
        m_handOut.join();
        return -1;
    }
    return 0;
}

void CRedisSub::Stop()
{
    m_running = false;
    m_handOutRun = false;
    if (m_handOut.joinable()) {
        {
            std::lock_guard<std::mutex> lock(m_wakeMtx);
        }
        m_wake.notify_all();
        m_handOut.join();
    }
    StopLink();
}

int CRedisSub::AddSub(const std::shared_ptr<CMQCHN>& req)
{
    if (!req)
        return -1;
    LogMQ(req->BSubscribe ? DLTAG_MQSUB : DLTAG_MQUNSUB, "Add MQ Sub!", req->Channel);
    {
        std::lock_guard<std::mutex> lock(m_chMtx);
        ChanState& st = m_chState[req->Channel];
        st.wanted = req->BSubscribe != 0;
        ++st.outstanding;
    }
    m_chans.Push(req);
    return 0;
}

bool CRedisSub::IsPending(const std::string& channel)
{
    std::lock_guard<std::mutex> lock(m_chMtx);
    auto it = m_chState.find(channel);
    if (it == m_chState.end())
        return false;
    const ChanState& st = it->second;
    return st.wanted && (st.outstanding > 0 || !st.confirmed);
}

bool CRedisSub::IsHeld(const std::string& channel)
{
    std::lock_guard<std::mutex> lock(m_chMtx);
    auto it = m_chState.find(channel);
    return it != m_chState.end() && it->second.wanted && it->second.confirmed && it->second.outstanding == 0;
}

void CRedisSub::Answered(const std::string& channel)
{
    std::lock_guard<std::mutex> lock(m_chMtx);
    auto it = m_chState.find(channel);
    if (it == m_chState.end())
        return;
    if (it->second.outstanding > 0)
        --it->second.outstanding;
    if (!it->second.wanted && it->second.outstanding == 0 && !it->second.confirmed)
        m_chState.erase(it);
}

void CRedisSub::Confirmed(bool subscribed, const std::string& channel)
{
    {
        std::lock_guard<std::mutex> lock(m_chMtx);
        auto it = m_chState.find(channel);
        if (it == m_chState.end())
            return;
        it->second.confirmed = subscribed;
    }
    Answered(channel);
}

void CRedisSub::ClearQueues()
{
    m_chans.Clear();
    m_msgs.Clear();
}

void CRedisSub::OnLinkTimer()
{
    std::shared_ptr<CMQCHN> req;
    while (m_running && m_chans.Pop(req))
        ProcSub(req);
}

int CRedisSub::ProcSub(const std::shared_ptr<CMQCHN>& req)
{
    LogMQ(req->BSubscribe ? DLTAG_MQSUB : DLTAG_MQUNSUB, "Proc MQ Sub!", req->Channel);
    bool known;
    if (req->BSubscribe) {
        known = !m_wanted.insert(req->Channel).second;
    } else {
        known = m_wanted.erase(req->Channel) > 0;
        if (!known) {
            Answered(req->Channel);
            return 0;  // never subscribed: nothing to undo
        }
    }
    (void)known;
    // Not ready: kept in the set, subscribed once the connection is ready.
    if (!m_ready || !Context()) {
        Answered(req->Channel);
        return -1;
    }
    const int r = SendChannelCommand(req->BSubscribe != 0, req->Channel);
    if (r != 0)
        Answered(req->Channel);
    return r;
}

int CRedisSub::SendChannelCommand(bool subscribe, const std::string& channel)
{
    const int rc = redisAsyncCommand(Context(), &CRedisSub::SubReplyThunk, this,
                                     subscribe ? "SUBSCRIBE %b" : "UNSUBSCRIBE %b", channel.data(), channel.size());
    if (rc != REDIS_OK) {
        std::printf(subscribe ? "Subscribe command failed: %d %s\n" : "UnSubscribe command failed: %d %s\n", rc,
                    channel.c_str());
        std::fflush(stdout);
        return -1;
    }
    return 0;
}

void CRedisSub::OnLinkReady()
{
    for (const auto& ch : m_wanted)
        SendChannelCommand(true, ch);
}

void CRedisSub::OnSubReply(void* r)
{
    auto* reply = static_cast<redisReply*>(r);
    const bool shaped = reply && reply->type == REDIS_REPLY_ARRAY && reply->elements == 3 && reply->element[0] &&
                        reply->element[0]->type == REDIS_REPLY_STRING && reply->element[0]->str;
    std::string kind;
    if (shaped) {
        kind.assign(reply->element[0]->str, reply->element[0]->len);
        for (auto& c : kind)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    if (kind == "message") {
        auto msg = std::make_shared<CMQMsg>();
        const redisReply* ch = reply->element[1];
        if (ch && ch->str)
            msg->Channel.assign(ch->str, ch->len);
        msg->Payload = std::make_shared<CZDataBuf>();
        const redisReply* body = reply->element[2];
        if (body && body->str && body->len > 0)
            msg->Payload->Copy(body->str, static_cast<int>(body->len));
        AddMsg(msg);
        return;
    }
    if ((kind == "subscribe" || kind == "unsubscribe") && reply->element[1] && reply->element[1]->str)
        Confirmed(kind == "subscribe", std::string(reply->element[1]->str, reply->element[1]->len));
    const int result = kind == "subscribe" || kind == "unsubscribe" ? 0 : -1;
    if (m_cb)
        m_cb->OnReply(this, result);
}

void CRedisSub::SubReplyThunk(redisAsyncContext*, void* reply, void* priv)
{
    auto* self = static_cast<CRedisSub*>(priv);
    if (self)
        self->OnSubReply(reply);
}

int CRedisSub::AddMsg(const std::shared_ptr<CMQMsg>& msg)
{
    LogMQ(DLTAG_MQMSG, "Add MQ Msg!", msg->Channel);
    m_msgs.Push(msg);
    {
        std::lock_guard<std::mutex> lock(m_wakeMtx);
        m_wakePending = true;
    }
    m_wake.notify_all();
    return 0;
}

void CRedisSub::MsgLoop()
{
    while (m_handOutRun) {
        {
            // The flag is set under the mutex, so no wake-up is lost between
            // the last look at the queue and the wait.
            std::unique_lock<std::mutex> lock(m_wakeMtx);
            m_wake.wait_for(lock, std::chrono::milliseconds(kHandOutWaitMs),
                            [this] { return m_wakePending || !m_handOutRun; });
            m_wakePending = false;
        }
        std::shared_ptr<CMQMsg> msg;
        while (m_handOutRun && m_msgs.Pop(msg))
            ProcMsg(msg);
    }
}

void CRedisSub::ProcMsg(std::shared_ptr<CMQMsg>& msg)
{
    if (!m_cb)
        return;
    LogMQ(DLTAG_MQMSG, "Proc MQ Msg!", msg->Channel);
    m_cb->OnMessage(this, msg);
}

void CRedisSub::ReportConnected(int status)
{
    if (m_cb)
        m_cb->OnConnected(this, status);
}

void CRedisSub::ReportDisconnected(int status)
{
    {
        // Every held channel waits for its subscription again.
        std::lock_guard<std::mutex> lock(m_chMtx);
        for (auto& kv : m_chState) {
            kv.second.confirmed = false;
            kv.second.outstanding = 0;
        }
    }
    if (m_cb)
        m_cb->OnDisconnected(this, status);
}

void CRedisSub::ReportReady(int result)
{
    if (m_cb)
        m_cb->OnReady(this, result);
}
