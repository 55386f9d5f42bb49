#include "redis/CRedisLink.h"

#include <cstdio>
#include <system_error>

#include <event2/event.h>
#include <hiredis/adapters/libevent.h>
#include <hiredis/async.h>
#include <hiredis/hiredis.h>

#include "base/ZTime.h"
#include "log/CDLogOpt.h"

namespace {
void PrintLine(const std::string& text)
{
    std::printf("%s \n", text.c_str());
    std::fflush(stdout);
}
}  // namespace

CRedisLink::CRedisLink(const char* role, const CRedisConf& conf, event_base* base)
    : m_role(role), m_conf(conf), m_base(base)
{
}

CRedisLink::~CRedisLink()
{
    // The owner stops the component first; joining here only guards against
    // a forgotten Stop ending the process with a joinable thread.
    m_stopping = true;
    m_running = false;
    if (m_thread.joinable()) {
        {
            std::lock_guard<std::mutex> lock(m_baseMtx);
            if (m_engine && m_base)
                event_base_loopbreak(m_base);
        }
        m_thread.join();
    }
}

int CRedisLink::StartLink()
{
    if (m_thread.joinable())
        return -1;
    m_stopping = false;
    try {
        m_thread = std::thread(&CRedisLink::Run, this);
    } catch (const std::system_error&) {
        return -1;
    }
    LogInfo("Redis " + m_role + " Thread Start!");
    return 0;
}

void CRedisLink::StopLink()
{
    m_running = false;
    m_stopping = true;
    if (m_thread.joinable()) {
        {
            std::lock_guard<std::mutex> lock(m_baseMtx);
            if (m_engine && m_base)
                event_base_loopbreak(m_base);
        }
        m_thread.join();
        LogInfo("Redis " + m_role + " Thread Stop!");
    }
    m_ready = false;
    LogInfo("Redis " + m_role + " Stop!");
}

void CRedisLink::Run()
{
    event_base* base = CEvEngine::NewBase();
    if (!base)
        return;
    auto engine = std::make_shared<CEvEngine>(this);
    engine->SetBase(base);
    {
        std::lock_guard<std::mutex> lock(m_baseMtx);
        m_engine = engine;
        m_base = base;
    }

    if (Open() == 0 && !m_stopping)
        event_base_dispatch(base);

    m_running = false;
    m_timer.reset();
    CloseContext();
    m_ready = false;
    {
        std::lock_guard<std::mutex> lock(m_baseMtx);
        m_base = nullptr;
        m_engine.reset();
    }
    engine->FreeBase();
}

int CRedisLink::Open()
{
    // A connect that fails at once is retried like a lost connection.
    if (Connect() != 0)
        ScheduleRetry();
    m_running = true;
    m_timer = std::make_shared<CEvTimer>(this, m_base, kQueuePeriodMs, false, true);
    if (m_timer->Start() != 0) {
        LogError("Redis " + m_role + " Cache Timer Failed!");
        m_running = false;
        return -1;
    }
    OnLinkOpened();
    return 0;
}

int CRedisLink::Connect()
{
    redisAsyncContext* ac = redisAsyncConnect(m_conf.Host.c_str(), m_conf.Port);
    int code = 0;
    std::string text;
    if (!ac) {
        code = -1;
        text = "Connect redis failed.";
    } else if (ac->err) {
        code = ac->err;
        text = ac->errstr;
        redisAsyncFree(ac);
        ac = nullptr;
    }
    if (!ac) {
        LogError("Redis " + m_role + " Connect Failed! Code(" + std::to_string(code) + ") " + text);
        return -1;
    }
    ac->data = this;
    if (redisLibeventAttach(ac, m_base) != REDIS_OK) {
        redisAsyncFree(ac);
        LogError("Redis " + m_role + " Connect Failed! Code(-1) Connect redis failed.");
        return -1;
    }
    redisAsyncSetConnectCallback(ac, &CRedisLink::ConnectThunk);
    redisAsyncSetDisconnectCallback(ac, &CRedisLink::DisconnectThunk);
    m_ctx = ac;
    m_connecting = true;
    return 0;
}

void CRedisLink::ScheduleRetry()
{
    if (m_stopping)
        return;
    m_retryAtMs = static_cast<uint64_t>(GetSteadyMs()) + m_retryDelayMs;
    m_retryDelayMs = m_retryDelayMs * 2 > kRetryMaxMs ? kRetryMaxMs : m_retryDelayMs * 2;
}

void CRedisLink::CloseContext()
{
    if (!m_ctx)
        return;
    // redisAsyncFree releases at once (pending callbacks get no reply and
    // the disconnect handler runs here); a plain disconnect would wait for
    // replies that the ended loop can no longer read.
    redisAsyncContext* ac = m_ctx;
    redisAsyncFree(ac);
    m_ctx = nullptr;
}

void CRedisLink::OnTimer(CEvTimer* timer)
{
    if (timer != m_timer.get())
        return;
    if (m_stopping) {
        event_base_loopbreak(m_base);
        return;
    }
    if (!m_ctx && m_retryAtMs != 0 && static_cast<uint64_t>(GetSteadyMs()) >= m_retryAtMs) {
        m_retryAtMs = 0;
        if (Connect() != 0)
            ScheduleRetry();
    }
    if (m_running)
        OnLinkTimer();
}

void CRedisLink::OnConnect(int status)
{
    m_connecting = false;
    std::string text;
    bool readyNow = false;
    if (status == REDIS_OK && m_conf.Password.empty()) {
        m_ready = true;
        readyNow = true;
        text = "Connect Success!";
    } else if (status == REDIS_OK) {
        const int rc = redisAsyncCommand(m_ctx, &CRedisLink::AuthThunk, this, "AUTH %b", m_conf.Password.data(),
                                         m_conf.Password.size());
        text = rc == REDIS_OK ? "Connect Success Then To Auth Waiting!" : "Connect Success Then To Auth Failed!";
    } else {
        text = "Connect Error!";
        if (m_ctx && m_ctx->errstr[0] != '\0')
            text += "ENo(" + std::to_string(m_ctx->err ? m_ctx->err : m_ctx->c.err) + ")--" + m_ctx->errstr + "!";
        // The library releases a context that failed to connect after this
        // handler returns.
        m_ctx = nullptr;
        ScheduleRetry();
    }
    PrintLine(text);
    ReportConnected(status);
    if (readyNow) {
        m_retryDelayMs = kRetryFirstMs;
        OnLinkReady();
        ReportReady(0);
    }
}

void CRedisLink::OnAuth(redisReply* reply)
{
    int result = -1;
    std::string text;
    if (!reply) {
        text = "Auth Error! NULLPTR!";
    } else if (reply->type == REDIS_REPLY_STATUS) {
        m_ready = true;
        result = 0;
        text = "Auth Success!" + std::string(reply->str ? reply->str : "", reply->str ? reply->len : 0);
    } else {
        text = "Auth Error!Type(" + std::to_string(reply->type) + ")";
        if (reply->str)
            text.append(reply->str, reply->len);
    }
    PrintLine(text);
    if (result == 0) {
        m_retryDelayMs = kRetryFirstMs;
        OnLinkReady();
    } else if (m_ctx && !m_stopping) {
        // Close; the disconnect handler plans the next attempt.
        redisAsyncDisconnect(m_ctx);
    }
    ReportReady(result);
}

void CRedisLink::OnDisconnect(int status, const std::string& errText)
{
    m_ready = false;
    m_ctx = nullptr;
    m_connecting = false;
    std::string text;
    if (status == REDIS_OK) {
        text = "Disonnect Success!";
    } else {
        text = "Disonnect Error!" + errText;
    }
    if (!m_stopping) {
        text += "ReConnect Waiting!";
        ScheduleRetry();
    }
    PrintLine(text);
    ReportDisconnected(status);
}

void CRedisLink::ConnectThunk(const redisAsyncContext* ac, int status)
{
    auto* self = static_cast<CRedisLink*>(ac->data);
    if (self)
        self->OnConnect(status);
}

void CRedisLink::DisconnectThunk(const redisAsyncContext* ac, int status)
{
    auto* self = static_cast<CRedisLink*>(ac->data);
    if (!self)
        return;
    std::string extra;
    if (status != REDIS_OK && ac->errstr[0] != '\0')
        extra = "ENo(" + std::to_string(ac->err) + ")--" + ac->errstr + "!\t";
    self->OnDisconnect(status, extra);
}

void CRedisLink::AuthThunk(redisAsyncContext* ac, void* reply, void* priv)
{
    (void)ac;
    auto* self = static_cast<CRedisLink*>(priv);
    if (self)
        self->OnAuth(static_cast<redisReply*>(reply));
}
