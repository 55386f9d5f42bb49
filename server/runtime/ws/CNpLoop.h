#pragma once
// One more loop thread of the WebSocket engine: its own event base and
// connection manager, serving the plain and TLS connections the engine's
// accepting loop hands to it for their whole life. What they read goes to
// the engine, which frames it with its packet cache and reports to its
// owner as for the connections of its own loop.
#include <memory>

#include "engine/CEngineLoop.h"
#include "ws/CNpConnMgr.h"
#include "ws/CNpConnMgrCb.h"

struct WsConn;

// What a helper loop reports to its engine, on the loop's thread.
class CNpLoopCb {
public:
    virtual ~CNpLoopCb() = default;
    // Bytes read by conn, a connection of mgr.
    virtual int OnLoopRecvData(CNpConnMgr& mgr, std::shared_ptr<CNpConn>& conn, std::shared_ptr<CZDataBuf>& buf) = 0;
    // mgr closed conn (peer close, error, inactivity).
    virtual void OnLoopClose(std::shared_ptr<CNpConn>& conn) = 0;
};

class CNpLoop : public CEngineLoop, public CNpConnMgrCb {
public:
    CNpLoop(CNpLoopCb* owner, uint32_t activeTimeoutMs);
    ~CNpLoop() override;

    CNpLoop(const CNpLoop&) = delete;
    CNpLoop& operator=(const CNpLoop&) = delete;

    int CreateParts() override;
    // Any thread: the accepted library connection lives on this loop from
    // now on; -1 (it is closed) when the loop does not run.
    int Adopt(WsConn* ws);
    std::shared_ptr<CNpConnMgr> GetConnMgr();

    int OnRecvData(CNpConn* conn, std::shared_ptr<CZDataBuf>& buf) override;
    void OnClose(std::shared_ptr<CNpConn>& conn) override;

private:
    void ReleaseParts() override;

    CNpLoopCb* m_owner;
    uint32_t m_activeTimeoutMs;
    std::shared_ptr<CNpConnMgr> m_connMgr;
};
