#pragma once
// One more loop thread of a TCP engine: its own event base and connection
// manager, serving the connections the engine's accepting loop hands to it
// for their whole life. What they read goes to the engine, which frames it
// with its packet cache and reports to its owner as for the connections of
// its own loop.
#include <memory>

#include "engine/CEngineLoop.h"
#include "tcp/CTcpConnMgr.h"
#include "tcp/CTcpConnMgrCb.h"

// What a helper loop reports to its engine, on the loop's thread.
class CTcpLoopCb {
public:
    virtual ~CTcpLoopCb() = default;
    // Bytes read by conn, a connection of mgr.
    virtual int OnLoopRecvData(CTcpConnMgr& mgr, std::shared_ptr<CTcpConn>& conn, std::shared_ptr<CZDataBuf>& buf) = 0;
    // mgr closed conn (peer close, error, inactivity).
    virtual void OnLoopClose(std::shared_ptr<CTcpConn>& conn) = 0;
};

class CTcpLoop : public CEngineLoop, public CTcpConnMgrCb {
public:
    CTcpLoop(CTcpLoopCb* owner, uint32_t activeTimeoutMs);
    ~CTcpLoop() override;

    CTcpLoop(const CTcpLoop&) = delete;
    CTcpLoop& operator=(const CTcpLoop&) = delete;

    int CreateParts() override;
    // Any thread: the connection of that socket lives on this loop from now
    // on; -1 (the socket closed) when the loop does not run.
    int Adopt(NetSocket sock, const CAddr& peer);
    std::shared_ptr<CTcpConnMgr> GetConnMgr();

    int OnRecvData(CTcpConn* conn, std::shared_ptr<CZDataBuf>& buf) override;
    void OnClose(std::shared_ptr<CTcpConn>& conn) override;

private:
    void ReleaseParts() override;

    CTcpLoopCb* m_owner;
    uint32_t m_activeTimeoutMs;
    std::shared_ptr<CTcpConnMgr> m_connMgr;
};
