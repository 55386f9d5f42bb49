#pragma once
#include <memory>

#include "base/CZDataBuf.h"

class CNpConn;

// Owner of the WebSocket connection manager (the WebSocket engine).
class CNpConnMgrCb {
public:
    virtual ~CNpConnMgrCb() = default;
    virtual int OnRecvData(CNpConn* conn, std::shared_ptr<CZDataBuf>& buf) = 0;
    // A connection was closed by the manager (peer close, error, inactivity).
    virtual void OnClose(std::shared_ptr<CNpConn>& conn) = 0;
};
