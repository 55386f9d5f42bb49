#pragma once
#include <memory>

#include "base/CZDataBuf.h"

class CTcpConn;

// Owner of the TCP connection manager (the TCP engine).
class CTcpConnMgrCb {
public:
    virtual ~CTcpConnMgrCb() = default;
    virtual int OnRecvData(CTcpConn* conn, std::shared_ptr<CZDataBuf>& buf) = 0;
    // A connection was closed by the manager (peer close, error, inactivity).
    virtual void OnClose(std::shared_ptr<CTcpConn>& conn) = 0;
};
