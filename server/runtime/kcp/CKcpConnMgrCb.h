#pragma once
// Owner of the KCP connection manager (the KCP engine).
#include <memory>

#include "base/CZDataBuf.h"
#include "net/CAddr.h"

class CKcpConn;

class CKcpConnMgrCb {
public:
  virtual ~CKcpConnMgrCb() = default;
  // One datagram to dest; conn is null for control answers. 0 sent, -1 not.
  // May run with the manager's mutex held: must not call the manager.
  virtual int OnSendData(CKcpConn* conn, std::shared_ptr<CZDataBuf>& datagram, CAddr& dest) = 0;
  // Stream bytes of conn in its receive buffer; the owner consumes whole
  // packets from the front. Negative: failure.
  virtual int OnRecvData(CKcpConn* conn, std::shared_ptr<CZDataBuf>& rbuf) = 0;
  // conn was released (disconnect request, failed input, replacement, inactivity).
  virtual void OnClose(std::shared_ptr<CKcpConn>& conn) = 0;
};
