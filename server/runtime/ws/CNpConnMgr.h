#pragma once
// Every open WebSocket connection (plain and TLS) of the engine, keyed by
// connection id. Lives on the engine's loop: accepts, reads, the inactivity
// check and every close run there; a close asked for on another thread is
// handed to the loop.
#include <cstdint>
#include <event2/event.h>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "event/CEvTaskQueue.h"
#include "event/CEvTimer.h"
#include "ws/CNpConn.h"
#include "ws/CNpConnCb.h"
#include "ws/CNpConnMgrCb.h"

struct WsConn;

class CNpConnMgr : public CNpConnCb, public CEvTimerCb {
public:
    static constexpr uint32_t kCheckPeriodMs = 1000;

    CNpConnMgr(CNpConnMgrCb* cb, uint32_t activeTimeoutMs, event_base* base);
    ~CNpConnMgr() override;

    // On the loop thread: starts the inactivity check; 0, or -1 after logging
    // "Net Np Conn Check Timer Start Failed!".
    int Init();
    // On the loop thread (or after the loop ended): stops the check and
    // closes every connection without reporting it.
    void Uninit();

    // On the loop thread: takes over an accepted library connection; 0, or
    // -1 when it cannot be started (it is closed then).
    int AddConn(WsConn* ws);
    // Any thread: closes the connection of that id; with the log flag a
    // "Disconnect!" record is written and the owner told. An id the table
    // does not hold does nothing. From another thread the close is done by
    // the loop thread shortly after; sends fail from the call on.
    void Disconnect(uint64_t connId, bool log);

    std::shared_ptr<CNpConn> Find(uint64_t connId);
    size_t Count();

    void OnTimer(CEvTimer* timer) override;
    int OnRecvData(CNpConn* conn, std::shared_ptr<CZDataBuf>& buf) override;
    int OnClose(CNpConn* conn) override;

    void CheckActiveTimeout();

private:
    bool IsLoopThread() const;
    void CloseNow(uint64_t connId, bool log);

    CNpConnMgrCb* m_cb;
    std::map<uint64_t, std::shared_ptr<CNpConn>> m_table;
    std::mutex m_lock;
    uint32_t m_activeTimeoutMs;
    std::shared_ptr<CEvTimer> m_timer;
    event_base* m_base;
    std::unique_ptr<CEvTaskQueue> m_tasks;
    std::thread::id m_loopThread;
};
