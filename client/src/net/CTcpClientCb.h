#pragma once

#include <memory>

#include "base/CZDataBuf.h"
#include "net/CNetConn.h"
#include "net/CNetResult.h"

// Owner of a CTcpClient.
class CTcpClientCb {
public:
  virtual ~CTcpClientCb() = default;
  // Bytes were appended to buf (the transport's receive buffer); consume the
  // complete packets at its start. Negative: the receive fails.
  virtual int OnTcpRecv(CNetConn* sender, std::shared_ptr<CZDataBuf>& buf) = 0;
  // The connection is gone (17 send failed, 18 receive failed or closed).
  virtual int OnTcpError(CNetConn* sender, CNetResult& result) = 0;
};
