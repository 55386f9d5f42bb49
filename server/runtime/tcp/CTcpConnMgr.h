#pragma once
// Every open TCP connection of one engine, keyed by connection id. Lives on
// the engine's loop: accepts, reads, the inactivity check and every close
// run there; a close asked for on another thread is handed to the loop.
#include <cstdint>
#include <event2/event.h>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "event/CEvTaskQueue.h"
#include "event/CEvTimer.h"
#include "tcp/CTcpConn.h"
#include "tcp/CTcpConnCb.h"
#include "tcp/CTcpConnMgrCb.h"

class CTcpConnMgr : public CTcpConnCb, public CEvTimerCb {
public:
    static constexpr uint32_t kCheckPeriodMs = 1000;

    CTcpConnMgr(CTcpConnMgrCb* cb, uint32_t activeTimeoutMs, event_base* base);
    ~CTcpConnMgr() override;

    // On the loop thread: starts the inactivity check; 0 or -1.
    int Init();
    // On the loop thread (or after the loop ended): stops the check and
    // closes every connection without reporting it.
    void Uninit();

    // On the loop thread: takes on an accepted socket; 0, or -1 when the
    // connection cannot read (the socket is closed then).
    int AddConn(NetSocket sock, const CAddr& peer);
    // Any thread: closes the connection of that id; with notify a
    // "Disconnect!" record is written and the owner told. An id the table
    // does not hold does nothing. From another thread the close is done by
    // the loop thread shortly after; sends fail from the call on.
    void Disconnect(uint64_t connId, bool notify);

    std::shared_ptr<CTcpConn> Find(uint64_t connId);
    size_t Count();

    void OnTimer(CEvTimer* timer) override;
    int OnRecvData(CTcpConn* conn, std::shared_ptr<CZDataBuf>& buf) override;
    int OnClose(CTcpConn* conn) override;

    void CheckActiveTimeout();

private:
    bool IsLoopThread() const;
    void CloseNow(uint64_t connId, bool notify);

    CTcpConnMgrCb* m_cb;
    std::map<uint64_t, std::shared_ptr<CTcpConn>> m_table;
    std::mutex m_lock;
    uint32_t m_activeTimeoutMs;
    std::shared_ptr<CEvTimer> m_timer;
    event_base* m_base;
    std::unique_ptr<CEvTaskQueue> m_tasks;
    std::thread::id m_loopThread;
};
