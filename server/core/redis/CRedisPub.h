#pragma once
// Publishes encoded packets on Redis channels. Any thread may add a
// publication while the connection is ready; the connection thread's 5 ms
// timer sends everything queued. Publications queued when the connection is
// lost stay queued and go out once it is ready again.
#include <functional>
#include <list>
#include <memory>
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

private:
    void OnLinkTimer() override;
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
};
