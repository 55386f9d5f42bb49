#pragma once
#include <memory>

#include "base/CZDataBuf.h"

class CTcpConn;

// Owner of TCP connections (the connection manager).
class CTcpConnCb {
public:
    virtual ~CTcpConnCb() = default;
    // Bytes were appended to the connection's receive buffer.
    virtual int OnRecvData(CTcpConn* conn, std::shared_ptr<CZDataBuf>& buf) = 0;
    // The peer closed, or reading or sending failed. May come from any thread.
    virtual int OnClose(CTcpConn* conn) = 0;
};
