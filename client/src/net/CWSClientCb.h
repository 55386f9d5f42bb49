#pragma once

#include <memory>

#include "base/CZDataBuf.h"
#include "net/CNetConn.h"
#include "net/CNetResult.h"

// Owner of a CWSClient.
class CWSClientCb {
public:
  virtual ~CWSClientCb() = default;
  // Payload bytes were appended to buf; negative: the receive fails.
  virtual int OnWSRecv(CNetConn* sender, std::shared_ptr<CZDataBuf>& buf) = 0;
  // The connection is gone (19 send failed, 20 receive failed or closed).
  virtual int OnWSError(CNetConn* sender, CNetResult& result) = 0;
};
