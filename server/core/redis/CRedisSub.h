#pragma once
// Subscribes Redis channels and hands every received packet to its owner.
// Channel requests from any thread are queued and carried out by the
// connection thread's 5 ms timer. The subscriber keeps the set of channels
// it was asked to hold: requests made while not ready are kept, and the whole
// set is subscribed again whenever the connection becomes ready (after a
// reconnection too). Received messages are handed out on a thread of their
// own.
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <memory>
#include <map>
#include <set>
#include <string>
#include <thread>

#include "redis/CMQCHN.h"
#include "redis/CMQMsg.h"
#include "redis/CMQQueue.h"
#include "redis/CRedisLink.h"
#include "redis/CRedisSubCb.h"

struct redisAsyncContext;

class CRedisSub : public CRedisLink {
public:
    CRedisSub(CRedisSubCb* cb, const CRedisConf& conf, event_base* base);
    ~CRedisSub() override;

    int Start();
    void Stop();

    // Queues a channel request; 0 (also while not ready).
    int AddSub(const std::shared_ptr<CMQCHN>& req);
    // True while a channel was asked for and Redis has not confirmed the
    // subscription yet (also during a reconnection). A publication on such a
    // channel would not come back to this server. Any thread.
    bool IsPending(const std::string& channel);
    // True while Redis holds the subscription of the channel and no request
    // about it waits. Any thread.
    bool IsHeld(const std::string& channel);
    void ClearQueues();

    static constexpr unsigned kHandOutWaitMs = 50;

private:
    void OnLinkTimer() override;
    void OnLinkReady() override;
    void ReportConnected(int status) override;
    void ReportDisconnected(int status) override;
    void Confirmed(bool subscribed, const std::string& channel);
    void ReportReady(int result) override;

    int ProcSub(const std::shared_ptr<CMQCHN>& req);
    int SendChannelCommand(bool subscribe, const std::string& channel);
    void OnSubReply(void* reply);
    static void SubReplyThunk(redisAsyncContext* ac, void* reply, void* priv);
    int AddMsg(const std::shared_ptr<CMQMsg>& msg);
    void MsgLoop();
    void ProcMsg(std::shared_ptr<CMQMsg>& msg);

    CRedisSubCb* m_cb;
    std::mutex m_wakeMtx;
    std::condition_variable m_wake;
    bool m_wakePending = false;
    CMQQueue<CMQMsg> m_msgs;
    std::thread m_handOut;
    std::atomic<bool> m_handOutRun{false};
    CMQQueue<CMQCHN> m_chans;
    std::set<std::string> m_wanted;  // connection thread only
    // Per channel, for IsPending: whether the last request asked to hold it,
    // how many requests are not answered yet, and whether Redis holds it.
    struct ChanState {
        bool wanted = false;
        int outstanding = 0;
        bool confirmed = false;
    };
    std::mutex m_chMtx;
    std::map<std::string, ChanState> m_chState;
    void Answered(const std::string& channel);
};
