#pragma once

#include <memory>

#include "base/CZDataBuf.h"
#include "net/CNetConn.h"
#include "net/CNetResult.h"

// Owner of a CUdpClient.
class CUdpClientCb {
public:
  virtual ~CUdpClientCb() = default;
  // One datagram, at the start of buf. Negative: the receive fails.
  virtual int OnUdpRecv(CNetConn* sender, std::shared_ptr<CZDataBuf>& datagram) = 0;
  // The socket failed (15 while sending, inSend true; 14 while receiving).
  virtual int OnUdpError(CNetConn* sender, CNetResult& result, bool inSend) = 0;
};
