#pragma once

#include <memory>

#include "base/CZDataBuf.h"
#include "net/CNetConn.h"
#include "net/CNetResult.h"

// Owner of a CKcpClient: carries its datagrams and takes its bytes.
class CKcpClientCb {
public:
  virtual ~CKcpClientCb() = default;
  // Send one datagram to the server; negative on failure. May be called with
  // the session lock held (from inside the session's update or flush).
  virtual int OnKcpOutput(CNetConn* sender, std::shared_ptr<CZDataBuf>& datagram) = 0;
  // Bytes were appended to buf; negative: the owner refuses them.
  virtual int OnKcpRecv(CNetConn* sender, std::shared_ptr<CZDataBuf>& buf) = 0;
  // The transport closed itself (4 server disconnect, 13 input failure).
  virtual int OnKcpDisconnect(CNetConn* sender, CNetResult& result) = 0;
};
