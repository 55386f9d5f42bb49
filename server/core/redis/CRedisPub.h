#pragma once
// Publishes encoded packets on Redis channels. Any thread may add a
// publication while the connection is ready; the connection thread's 5 ms
// timer sends everything queued. Publications queued when the connection is
// lost stay queued and go out once it is ready again.
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "base/CZDataBuf.h"
#include "redis/CMQMsg.h"
#include "redis/CMQQueue.h"
#include "redis/CRedisLink.h"
#include "redis/CRedisPubCb.h"

struct redisAsyncContext;

class CRedisPub : public CRedisLink {
public:
    CRedisPub(CRedisPubCb* cb, const CRedisConf& conf, event_base* base);
    ~CRedisPub() override;

    int Start();
    void Stop();

    // While hold(channel) is true a publication on that channel waits (up to
    // maxHoldMs after it was added), and so do later ones on the same
    // channel; the order per channel is kept. Set before Start.
    void SetHold(std::function<bool(const std::string&)> hold, uint32_t maxHoldMs);

    // -1 (nothing queued) while not ready; else 0.
    int AddPub(const std::string& channel, const std::shared_ptr<CZDataBuf>& payload);
    void ClearQueues();

    // Outcome of a held publication, on the connection thread.
    enum EHeldResult : int {
        Held_Published = 0,   // Redis took it: a subscriber got it, or none holds the channel
        Held_TimedOut = 1,    // Redis was away (or, right after a reconnection, nobody listened) too long
    };
    using HeldDone = std::function<void(int result)>;

    // A publication whose outcome counts (a client's message): it is kept,
    // also while Redis is unreachable, and sent in order per channel, one
    // at a time, once the connection is ready; done runs once with the
    // outcome. Right after a (re)connection a publication that reached no
    // subscriber is tried again (the other servers may not have subscribed
    // their channels again yet) for as long as it may wait. -1 when
    // maxCount publications wait already (done is not called then); else 0.
    // Any thread.
    int AddHeldPub(const std::string& channel, const std::shared_ptr<CZDataBuf>& payload, HeldDone done);
    // How long a held publication may wait and how many may wait at once.
    // Set before Start.
    void SetHeldLimits(uint32_t maxWaitMs, uint32_t maxCount);
    // The clock of the held publications (steady milliseconds); tests set
    // their own. Set before Start.
    void SetClock(std::function<int64_t()> clock);
    // Held publications not yet done.
    size_t HeldCount() const { return m_heldCount.load(); }

    static constexpr uint32_t kHeldRetryMs = 50;

private:
    struct HeldPub {
        std::string Channel;
        std::shared_ptr<CZDataBuf> Payload;
        int64_t AddedMs = 0;
        HeldDone Done;
        bool InFlight = false;
        int64_t RetryAtMs = 0;
    };
    struct HeldToken {
        CRedisPub* Pub;
        std::string Channel;
        uint64_t Epoch;
    };

    void OnLinkReady() override;
    void OnLinkTimer() override;
    // Connection thread: takes in new held publications, ends those whose
    // time is up and sends the next of every channel that may go.
    void RunHeld(int64_t now);
    void SendHeldFront(const std::string& channel, int64_t now);
    void FinishHeld(std::deque<HeldPub>& fifo, int result);
    void OnHeldReply(HeldToken* token, void* reply);
    static void HeldReplyThunk(redisAsyncContext* ac, void* reply, void* priv);
    int64_t Now() const;

    void ReportConnected(int status) override;
    void ReportDisconnected(int status) override;
    void ReportReady(int result) override;

    int ProcPub(const std::string& channel, const std::shared_ptr<CZDataBuf>& payload);
    void OnPubReply(void* reply);
    static void PubReplyThunk(redisAsyncContext* ac, void* reply, void* priv);

    CRedisPubCb* m_cb;
    CMQQueue<CMQMsg> m_queue;
    std::function<bool(const std::string&)> m_hold;
    uint32_t m_maxHoldMs = 0;
    // Connection thread only: held publications with the time they came.
    std::list<std::pair<uint64_t, std::shared_ptr<CMQMsg>>> m_held;

    // Held publications: added under m_inMtx, then owned by the connection
    // thread, one queue per channel.
    std::mutex m_inMtx;
    std::deque<HeldPub> m_heldIn;
    std::map<std::string, std::deque<HeldPub>> m_heldByChannel;
    std::atomic<size_t> m_heldCount{0};
    uint32_t m_heldMaxWaitMs = 5000;
    uint32_t m_heldMaxCount = 10000;
    std::function<int64_t()> m_clock;
    int64_t m_readySinceMs = 0;   // connection thread: when the link became ready
    uint64_t m_epoch = 0;         // connection thread: counts readiness, so stale replies are known
};
