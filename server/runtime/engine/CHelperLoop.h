#pragma once
// One more loop thread of a stream engine (TCP, WebSocket): its own event
// base and connection manager, serving the connections the engine's
// accepting loop hands to it for their whole life. What they read goes to
// the engine, which frames it with its packet cache and reports to its
// owner as for the connections of its own loop. TConnMgr is the engine's
// connection manager (a CLoopConnTable), TMgrCb what that manager reports
// to.
#include <cstdint>
#include <memory>
#include <mutex>

#include "base/CZDataBuf.h"
#include "engine/CEngineLoop.h"
#include "log/CDLogOpt.h"

// What a helper loop reports to its engine, on the loop's thread.
template <class TConnMgr, class TConn>
class CHelperLoopCb {
public:
    virtual ~CHelperLoopCb() = default;
    // Bytes read by conn, a connection of mgr.
    virtual int OnLoopRecvData(TConnMgr& mgr, std::shared_ptr<TConn>& conn, std::shared_ptr<CZDataBuf>& buf) = 0;
    // mgr closed conn (peer close, error, inactivity).
    virtual void OnLoopClose(std::shared_ptr<TConn>& conn) = 0;
};

template <class TConnMgr, class TConn, class TMgrCb>
class CHelperLoop : public CEngineLoop, public TMgrCb {
public:
    using Owner = CHelperLoopCb<TConnMgr, TConn>;

    // name: the engine's name; failures are logged in it ("Net <name>
    // Engine ..."), and the loop logs no start line of its own.
    CHelperLoop(const char* name, Owner* owner, uint32_t activeTimeoutMs)
        : CEngineLoop(name, true, nullptr), m_owner(owner), m_activeTimeoutMs(activeTimeoutMs)
    {
        SetQuiet();
    }

    ~CHelperLoop() override { StopOnDestroy(); }

    CHelperLoop(const CHelperLoop&) = delete;
    CHelperLoop& operator=(const CHelperLoop&) = delete;

    int CreateParts() override
    {
        auto mgr = std::make_shared<TConnMgr>(this, m_activeTimeoutMs, m_base);
        {
            std::lock_guard<std::mutex> lock(m_stateMtx);
            m_connMgr = mgr;
        }
        if (mgr->Init() < 0) {
            LogError(Text("Create Conn Mgr Failed!"));
            return -1;
        }
        return 0;
    }

    // Any thread: the manager of this loop; empty while the loop does not
    // run. Its AdoptConn hands a connection to this loop.
    std::shared_ptr<TConnMgr> GetConnMgr()
    {
        std::lock_guard<std::mutex> lock(m_stateMtx);
        return m_connMgr;
    }

    int OnRecvData(TConn* conn, std::shared_ptr<CZDataBuf>& buf) override
    {
        std::shared_ptr<TConnMgr> mgr = GetConnMgr();
        if (!mgr || !conn || !m_owner)
            return -1;
        std::shared_ptr<TConn> shared = mgr->Find(conn->GetConnId());
        if (!shared)
            return 0;
        return m_owner->OnLoopRecvData(*mgr, shared, buf);
    }

    void OnClose(std::shared_ptr<TConn>& conn) override
    {
        if (m_owner)
            m_owner->OnLoopClose(conn);
    }

private:
    void ReleaseParts() override
    {
        std::shared_ptr<TConnMgr> mgr;
        {
            std::lock_guard<std::mutex> lock(m_stateMtx);
            mgr.swap(m_connMgr);
        }
        if (mgr)
            mgr->Uninit();
    }

    Owner* m_owner;
    uint32_t m_activeTimeoutMs;
    std::shared_ptr<TConnMgr> m_connMgr;
};
