#pragma once
// The TCP network engine: its own event loop on its own thread, with its
// packet cache, connection manager and IPv4 and IPv6 listeners made on that
// thread. Received packets are framed there and handed to the owner; the
// owner sends through the packet cache and closes through the connection
// manager from any thread. With LoopCount above 1, accepted connections are
// handed in turn to the accepting loop and to helper loops (CHelperLoop) of
// their own, each connection to one for its whole life; the callbacks stay
// the same, made on the thread of the connection's loop.
#include <event2/event.h>
#include <memory>

#include "cache/CSvrNetCache.h"
#include "engine/CStreamEngine.h"
#include "net/CNetCacheCb.h"
#include "tcp/CListener.h"
#include "tcp/CListenerCb.h"
#include "tcp/CTcpConnMgr.h"
#include "tcp/CTcpConnMgrCb.h"
#include "tcp/CTcpEngineCb.h"
#include "tcp/CTcpEngineConf.h"

class CTcpEngine : public CStreamEngine<CTcpConnMgr, CTcpConn, CTcpConnMgrCb>,
                   public CListenerCb,
                   public CNetCacheCb,
                   public CTcpConnMgrCb,
                   public CHelperLoopCb<CTcpConnMgr, CTcpConn> {
public:
    CTcpEngine(CTcpEngineCb* owner, const CTcpEngineConf& conf, event_base* base);
    ~CTcpEngine() override;

    CTcpEngine(const CTcpEngine&) = delete;
    CTcpEngine& operator=(const CTcpEngine&) = delete;

    // Start, Stop, Run, the waits and the stages: see CEngineLoop; GetCache,
    // GetConnMgr and ConnCount: see CStreamEngine.
    int CreateParts() override;

    const CTcpEngineConf& GetConf() const { return m_conf; }
    // The port the IPv4 or IPv6 listener is bound to; 0 while not bound.
    uint16_t GetListenPort(bool v6);

    int OnAccept(CListener* listener, NetSocket sock, CAddr& peer) override;
    int OnError(CListener* listener) override;
    int OnRecvPacket(CNetPkgIdx& idx, std::shared_ptr<CNetConn>& conn, std::shared_ptr<CZDataBuf>& pkg) override;
    void OnSendResult(CNetCacheNode* node, CNetResult& result) override;
    int OnRecvData(CTcpConn* conn, std::shared_ptr<CZDataBuf>& buf) override;
    void OnClose(std::shared_ptr<CTcpConn>& conn) override;
    int OnLoopRecvData(CTcpConnMgr& mgr, std::shared_ptr<CTcpConn>& conn, std::shared_ptr<CZDataBuf>& buf) override;
    void OnLoopClose(std::shared_ptr<CTcpConn>& conn) override;

private:
    int OpenParts() override;
    void ReleaseParts() override;
    // Logs the failure of the listener of one family.
    void ListenerFailed(bool v6);
    int RecvToOwner(std::shared_ptr<CTcpConn>& conn, std::shared_ptr<CZDataBuf>& buf);

    CTcpEngineCb* m_owner;
    CTcpEngineConf m_conf;
    std::shared_ptr<CListener> m_listenerV4;
    std::shared_ptr<CListener> m_listenerV6;
};
