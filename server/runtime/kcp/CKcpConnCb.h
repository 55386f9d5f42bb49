#pragma once
// Owner of a CKcpConn (the KCP connection manager).
#include <cstdint>
#include <memory>

#include "base/CZDataBuf.h"

class CKcpConn;

class CKcpConnCb {
public:
  virtual ~CKcpConnCb() = default;
  // One datagram to send to the connection's peer; called with the
  // connection's mutex held: must not call back into the connection.
  virtual int OnSendData(CKcpConn* conn, std::shared_ptr<CZDataBuf>& datagram) = 0;
  // Stream bytes were appended to the receive buffer; the owner consumes
  // whole packets from its front. Negative: failure.
  virtual int OnRecvData(CKcpConn* conn, std::shared_ptr<CZDataBuf>& rbuf) = 0;
  // The connection cannot go on (own-socket mode, failed timer drain).
  virtual void OnClose(CKcpConn* conn, uint32_t conv) = 0;
};
