#pragma once
// The WebSocket network engine: its own event loop on its own thread, with
// its packet cache, one connection manager for plain and TLS connections,
// and ws and wss listeners for IPv4 and IPv6, all made on that thread.
// Received packets are framed there and handed to the owner; the owner sends
// through the packet cache (one binary frame per packet) and closes through
// the connection manager from any thread. With LoopCount above 1, accepted
// connections (plain and TLS) are handed in turn to the accepting loop and
// to helper loops (CHelperLoop) of their own, each connection to one for its
// whole life; the callbacks stay the same, made on the thread of the
// connection's loop.
#include <event2/event.h>
#include <memory>

#include "cache/CSvrNetCache.h"
#include "engine/CStreamEngine.h"
#include "net/CNetCacheCb.h"
#include "ws/CNpConnMgr.h"
#include "ws/CNpConnMgrCb.h"
#include "ws/CNpEngineCb.h"
#include "ws/CNpEngineConf.h"
#include "ws/CNpListener.h"
#include "ws/CNpListenerCb.h"
#include "ws/CNpSListener.h"
#include "ws/CNpSListenerCb.h"

class CNpEngine : public CStreamEngine<CNpConnMgr, CNpConn, CNpConnMgrCb>,
                  public CNetCacheCb,
                  public CNpConnMgrCb,
                  public CNpListenerCb,
                  public CNpSListenerCb,
                  public CHelperLoopCb<CNpConnMgr, CNpConn> {
public:
    CNpEngine(CNpEngineCb* owner, const CNpEngineConf& conf, event_base* base);
    ~CNpEngine() override;

    CNpEngine(const CNpEngine&) = delete;
    CNpEngine& operator=(const CNpEngine&) = delete;

    // Start, Stop, Run, the waits and the stages: see CEngineLoop; GetCache,
    // GetConnMgr and ConnCount: see CStreamEngine.
    int CreateParts() override;

    const CNpEngineConf& GetConf() const { return m_conf; }
    // The port a listener is bound to; 0 while it is not bound.
    uint16_t GetListenPort(bool tls, bool v6);

    int OnAccept(CNpListener* listener, WsConn* conn) override;
    int OnAccept(CNpSListener* listener, WsConn* conn) override;
    int OnRecvPacket(CNetPkgIdx& idx, std::shared_ptr<CNetConn>& conn, std::shared_ptr<CZDataBuf>& pkg) override;
    void OnSendResult(CNetCacheNode* node, CNetResult& result) override;
    int OnRecvData(CNpConn* conn, std::shared_ptr<CZDataBuf>& buf) override;
    void OnClose(std::shared_ptr<CNpConn>& conn) override;
    int OnLoopRecvData(CNpConnMgr& mgr, std::shared_ptr<CNpConn>& conn, std::shared_ptr<CZDataBuf>& buf) override;
    void OnLoopClose(std::shared_ptr<CNpConn>& conn) override;

private:
    int OpenParts() override;
    void ReleaseParts() override;
    // Logs the failure of the ws or wss listener of one family.
    void ListenerFailed(bool tls, bool v6);
    int AddAccepted(WsConn* conn);
    int RecvToOwner(std::shared_ptr<CNpConn>& conn, std::shared_ptr<CZDataBuf>& buf);

    CNpEngineCb* m_owner;
    CNpEngineConf m_conf;
    std::shared_ptr<CNpListener> m_wsV4;
    std::shared_ptr<CNpListener> m_wsV6;
    std::shared_ptr<CNpSListener> m_wssV4;
    std::shared_ptr<CNpSListener> m_wssV6;
};
