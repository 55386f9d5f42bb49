#pragma once
// The table of one engine's stream connections, keyed by connection id, and
// what every such engine does with it: it lives on the engine's loop, where
// accepts, reads, the inactivity check and every close run; a close asked
// for on another thread is handed to the loop. The connection type brings
// Init, Uninit, MarkClosing, PendingOut, SetSelf, GetConnId and
// IsRecvTimeout; the table answers the connections' callbacks (TConnCb:
// OnRecvData, OnClose, OnEnd) and reports to its owner (TOwnerCb:
// OnRecvData and OnClose).
#include <cstdint>
#include <event2/event.h>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/CZDataBuf.h"
#include "engine/CIdleTrim.h"
#include "event/CEvTaskQueue.h"
#include "event/CEvTimer.h"
#include "event/CEvTimerCb.h"
#include "log/CDLogOpt.h"
#include "log/CDbgLog.h"

template <class TConn, class TConnCb, class TOwnerCb>
class CLoopConnTable : public TConnCb, public CEvTimerCb {
public:
    static constexpr uint32_t kCheckPeriodMs = 1000;
    // A connection ended by the server gets this long to send what waits
    // for it, checked every kDrainPeriodMs.
    static constexpr uint32_t kFlushDeadlineMs = 1000;
    static constexpr uint32_t kDrainPeriodMs = 10;

    ~CLoopConnTable() override { Uninit(); }

    CLoopConnTable(const CLoopConnTable&) = delete;
    CLoopConnTable& operator=(const CLoopConnTable&) = delete;

    // On the loop thread: makes the inactivity check, which is armed only
    // while the table holds a connection; 0 or -1.
    int Init()
    {
        m_loopThread = std::this_thread::get_id();
        m_tasks.reset(new CEvTaskQueue(m_base));
        int r = m_tasks->Init();
        if (r >= 0) {
            m_timer = std::make_shared<CEvTimer>(this, m_base, kCheckPeriodMs, false, false);
            r = m_timer->Start();
        }
        if (r >= 0) {
            m_drainTimer = std::make_shared<CEvTimer>(this, m_base, kDrainPeriodMs, false, false);
            r = m_drainTimer->Start();
        }
        if (r < 0) {
            if (!m_initFailText.empty())
                LogError(m_initFailText);
            return -1;
        }
        return 0;
    }

    // On the loop thread (or after the loop ended): stops the check and
    // closes every connection without reporting it.
    void Uninit()
    {
        m_timer.reset();
        m_drainTimer.reset();
        m_draining.clear();
        if (m_tasks)
            m_tasks->Uninit();
        std::map<uint64_t, std::shared_ptr<TConn>> all;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            all.swap(m_table);
        }
        for (auto& kv : all)
            if (kv.second)
                kv.second->Uninit();
    }

    // Any thread: closes the connection of that id; with notify a
    // "Disconnect!" record is written and the owner told. An id the table
    // does not hold does nothing. From another thread the close is done by
    // the loop thread shortly after; sends fail from the call on.
    void Disconnect(uint64_t connId, bool notify)
    {
        if (IsLoopThread()) {
            CloseNow(connId, notify);
            return;
        }
        std::shared_ptr<TConn> conn = Find(connId);
        if (!conn)
            return;
        conn->MarkClosing();
        if (m_tasks)
            m_tasks->Post([this, connId, notify] { CloseNow(connId, notify); });
    }

    // Any thread: ends the connection as the server's own decision. Sends
    // fail from the call on and what arrives is no longer handed on; what
    // waits to be sent leaves first (for at most kFlushDeadlineMs), then the
    // connection is closed, its "Disconnect!" record written and the owner
    // told, as for a peer's close.
    void CloseGently(uint64_t connId)
    {
        std::shared_ptr<TConn> conn = Find(connId);
        if (!conn)
            return;
        conn->MarkClosing();
        if (IsLoopThread())
            StartDrain(connId);
        else if (m_tasks)
            m_tasks->Post([this, connId] { StartDrain(connId); });
    }

    std::shared_ptr<TConn> Find(uint64_t connId)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        auto it = m_table.find(connId);
        if (it == m_table.end())
            return nullptr;
        if (!it->second) {
            m_table.erase(it);
            return nullptr;
        }
        return it->second;
    }

    size_t Count()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_table.size();
    }

    void OnTimer(CEvTimer* timer) override
    {
        if (timer && timer == m_timer.get())
            CheckActiveTimeout();
        else if (timer && timer == m_drainTimer.get())
            CheckDrains();
    }

    int OnRecvData(TConn* conn, std::shared_ptr<CZDataBuf>& buf) override
    {
        if (!m_cb)
            return -1;
        return m_cb->OnRecvData(conn, buf);
    }

    int OnClose(TConn* conn) override
    {
        if (conn)
            Disconnect(conn->GetConnId(), true);
        return 0;
    }

    void OnEnd(TConn* conn) override
    {
        if (conn)
            CloseGently(conn->GetConnId());
    }

    void CheckActiveTimeout()
    {
        std::vector<std::shared_ptr<TConn>> expired;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            for (auto it = m_table.begin(); it != m_table.end();) {
                if (!it->second) {
                    it = m_table.erase(it);
                } else if (it->second->IsRecvTimeout(m_activeTimeoutMs)) {
                    expired.push_back(it->second);
                    it = m_table.erase(it);
                } else {
                    ++it;
                }
            }
        }
        for (auto& conn : expired) {
            conn->Uninit();
            LogConnEvent(DLTAG_DISCONNECT, "Disconnect By Active Over Time!", *conn);
            if (m_cb)
                m_cb->OnClose(conn);
        }
        CIdleTrim::NoteReleased(expired.size());
        CheckOnlyWhenHeld();
    }

    // Whether the inactivity check is armed now (tests).
    bool IsCheckArmed() const { return m_timer && m_timer->IsArmed(); }

protected:
    // initFailText: logged when Init fails; empty logs nothing.
    CLoopConnTable(TOwnerCb* cb, uint32_t activeTimeoutMs, event_base* base, std::string initFailText)
        : m_cb(cb), m_activeTimeoutMs(activeTimeoutMs), m_base(base), m_initFailText(std::move(initFailText))
    {
    }

    // On the loop thread: starts a new connection and takes it into the
    // table; 0, or -1 when it cannot start (releasing it closes it then).
    int Insert(const std::shared_ptr<TConn>& conn)
    {
        conn->SetSelf(conn);
        if (conn->Init() < 0)
            return -1;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_table[conn->GetConnId()] = conn;
        }
        if (m_timer)
            m_timer->SetEnabled(true);
        LogConnEvent(DLTAG_CONNECT, "Connect!", *conn);
        return 0;
    }

    event_base* GetBase() const { return m_base; }

    // Any thread: runs fn on the loop thread; -1 when the table has no
    // loop queue (before Init or after Uninit).
    int PostToLoop(std::function<void()> fn) { return m_tasks ? m_tasks->Post(std::move(fn)) : -1; }
    // The same, for a connection of the table (see CTcpConnCb).
    int PostToConnLoop(std::function<void()> fn) { return PostToLoop(std::move(fn)); }

private:
    bool IsLoopThread() const { return std::this_thread::get_id() == m_loopThread; }

    // Loop thread: an empty table has nobody to check; the next Insert arms
    // the check again.
    void CheckOnlyWhenHeld()
    {
        bool empty;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            empty = m_table.empty();
        }
        if (empty && m_timer)
            m_timer->SetEnabled(false);
    }

    static int64_t NowMs()
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }

    // Loop thread.
    void StartDrain(uint64_t connId)
    {
        std::shared_ptr<TConn> conn = Find(connId);
        if (!conn)
            return;
        if (conn->PendingOut() == 0) {
            CloseNow(connId, true);
            return;
        }
        m_draining.emplace(connId, NowMs() + kFlushDeadlineMs);
        if (m_drainTimer)
            m_drainTimer->SetEnabled(true);
    }

    // Loop thread: closes the draining connections that have sent
    // everything or whose time is up.
    void CheckDrains()
    {
        const int64_t now = NowMs();
        std::vector<uint64_t> done;
        for (auto it = m_draining.begin(); it != m_draining.end();) {
            std::shared_ptr<TConn> conn = Find(it->first);
            if (!conn) {
                it = m_draining.erase(it);
            } else if (conn->PendingOut() == 0 || now >= it->second) {
                done.push_back(it->first);
                it = m_draining.erase(it);
            } else {
                ++it;
            }
        }
        if (m_draining.empty() && m_drainTimer)
            m_drainTimer->SetEnabled(false);
        for (uint64_t id : done)
            CloseNow(id, true);
    }

    void CloseNow(uint64_t connId, bool notify)
    {
        std::shared_ptr<TConn> conn;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            auto it = m_table.find(connId);
            if (it == m_table.end())
                return;
            conn = it->second;
            m_table.erase(it);
        }
        CheckOnlyWhenHeld();
        if (!conn)
            return;
        conn->Uninit();
        if (notify && m_cb) {
            LogConnEvent(DLTAG_DISCONNECT, "Disconnect!", *conn);
            m_cb->OnClose(conn);
        }
        CIdleTrim::NoteReleased(1);
    }

    TOwnerCb* m_cb;
    std::map<uint64_t, std::shared_ptr<TConn>> m_table;
    std::mutex m_lock;
    uint32_t m_activeTimeoutMs;
    std::shared_ptr<CEvTimer> m_timer;
    std::shared_ptr<CEvTimer> m_drainTimer;
    std::map<uint64_t, int64_t> m_draining;   // loop thread only: id -> deadline (steady ms)
    event_base* m_base;
    std::string m_initFailText;
    std::unique_ptr<CEvTaskQueue> m_tasks;
    std::thread::id m_loopThread;
};
