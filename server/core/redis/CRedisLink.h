#pragma once
// The connection half shared by the Redis publisher and subscriber: one
// asynchronous hiredis connection driven by an event loop on a thread of its
// own, AUTH when a password is set, and a 5 ms timer on that loop that
// carries out the component's queued work. A lost connection, a failed
// connect or a refused AUTH is retried with a growing delay (250 ms doubling
// up to 5 s) until Stop.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "event/CEvEngine.h"
#include "event/CEvEngineCb.h"
#include "event/CEvTimer.h"
#include "event/CEvTimerCb.h"
#include "redis/CRedisConf.h"

struct event_base;
struct redisAsyncContext;
struct redisReply;

class CRedisLink : public CEvEngineCb, public CEvTimerCb {
public:
    ~CRedisLink() override;

    CRedisLink(const CRedisLink&) = delete;
    CRedisLink& operator=(const CRedisLink&) = delete;

    bool IsReady() const { return m_ready.load(); }
    bool IsRunning() const { return m_running.load(); }
    const CRedisConf& GetConf() const { return m_conf; }

    // The loop's timer callback; only the component's own queue timer acts.
    void OnTimer(CEvTimer* timer) override;

    static constexpr uint32_t kQueuePeriodMs = 5;
    static constexpr uint64_t kRetryFirstMs = 250;
    static constexpr uint64_t kRetryMaxMs = 5000;

protected:
    // role is "Pub" or "Sub": it names the component in every text.
    CRedisLink(const char* role, const CRedisConf& conf, event_base* base);

    // Starts the connection thread and logs "Redis <role> Thread Start!"; 0.
    int StartLink();
    // Breaks the loop, joins the thread ("Redis <role> Thread Stop!"),
    // clears the ready flag and logs "Redis <role> Stop!".
    void StopLink();

    // Hooks, all on the connection thread.
    virtual void OnLinkOpened() {}
    virtual void OnLinkTimer() = 0;
    // The connection can carry commands now (before the ready report).
    virtual void OnLinkReady() {}
    virtual void ReportConnected(int status) = 0;
    virtual void ReportDisconnected(int status) = 0;
    virtual void ReportReady(int result) = 0;

    // The live context, or null; connection thread only.
    redisAsyncContext* Context() const { return m_ctx; }

    std::atomic<bool> m_ready{false};
    std::atomic<bool> m_running{false};
    const std::string m_role;

private:
    void Run();
    int Open();
    int Connect();
    void ScheduleRetry();
    void CloseContext();

    void OnConnect(int status);
    void OnAuth(redisReply* reply);
    void OnDisconnect(int status, const std::string& errText);

    static void ConnectThunk(const redisAsyncContext* ac, int status);
    static void DisconnectThunk(const redisAsyncContext* ac, int status);
    static void AuthThunk(redisAsyncContext* ac, void* reply, void* priv);

    CRedisConf m_conf;
    redisAsyncContext* m_ctx = nullptr;
    event_base* m_base = nullptr;
    std::shared_ptr<CEvEngine> m_engine;
    std::mutex m_baseMtx;  // guards m_base against Stop's loop break
    std::thread m_thread;
    std::shared_ptr<CEvTimer> m_timer;
    std::atomic<bool> m_stopping{false};
    uint64_t m_retryAtMs = 0;    // steady clock; 0 = no retry planned
    uint64_t m_retryDelayMs = kRetryFirstMs;
    bool m_connecting = false;
};
