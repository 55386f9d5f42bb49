#pragma once
#include <functional>
#include <memory>

#include "base/CZDataBuf.h"

class CNpConn;

// Owner of WebSocket connections (the connection manager).
class CNpConnCb {
public:
    virtual ~CNpConnCb() = default;
    // Message bytes were appended to the connection's receive buffer.
    virtual int OnRecvData(CNpConn* conn, std::shared_ptr<CZDataBuf>& buf) = 0;
    // The peer closed, or reading or sending failed. May come from any thread.
    virtual int OnClose(CNpConn* conn) = 0;
    // The server ends the connection (CNetConn::Disconnect): what waits to
    // be sent leaves first, then it is closed and reported like a close.
    // May come from any thread.
    virtual void OnEnd(CNpConn* conn) = 0;
    // Runs fn on the connections' loop thread; -1 when it cannot (the
    // loop has ended). Any thread.
    virtual int PostToConnLoop(std::function<void()> fn)
    {
        (void)fn;
        return -1;
    }
};
