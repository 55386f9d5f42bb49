#pragma once
// The server's build of the packet cache: the send worker can be a 5 ms
// timer on an event loop (BSendQueue on, BSendThread off), the traffic is
// written as log records, and the send list hands out packets whatever the
// state of their connection. The timer is armed only while something waits
// in the send queue: a queued packet arms it, and a pass that leaves the
// queue empty disarms it, so an idle cache costs its loop no wake-up.
#include <event2/event.h>
#include <memory>
#include <mutex>

#include "event/CEvTimer.h"
#include "net/CNetCache.h"

class CSvrNetCache : public CNetCache, public CEvTimerCb {
public:
    static constexpr uint32_t kSendTimerMs = 5;

    CSvrNetCache(CNetCacheCb* owner, const CNetCacheConf& conf, event_base* base);
    ~CSvrNetCache() override;

    // Starts the receive thread, the send timer or the send thread as the
    // switches say; always 0.
    int Start() override;
    // Ends the threads, then removes the send timer.
    void Stop() override;

    // One send pass on the loop thread when timer is the cache's own.
    void OnTimer(CEvTimer* timer) override;

    event_base* GetBase() const { return m_base; }
    bool HasSendTimer() const;
    // True while the send timer waits for its next pass.
    bool IsSendTimerArmed() const;
    const CNetCacheConf& GetConf() const { return m_conf; }

protected:
    void OnCacheEvent(ENetCacheEvent event, const CNetPkgIdx& idx, const std::shared_ptr<CNetConn>& conn) override;
    int PopSendPacket(std::shared_ptr<CNetCacheNode>& out) override;
    // Arms the send timer (any thread).
    void WakeSend() override;

private:
    std::shared_ptr<CEvTimer> SendTimer() const;
    bool SendQueued();

    event_base* m_base;
    mutable std::mutex m_timerMtx;   // guards the pointer, not the timer
    std::shared_ptr<CEvTimer> m_sendTimer;
};
