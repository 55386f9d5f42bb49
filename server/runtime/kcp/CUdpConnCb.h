#pragma once
// Owner of a CUdpConn: receives every datagram and receive errors.
#include <memory>

#include "base/CZDataBuf.h"
#include "net/CAddr.h"

class CUdpConn;

class CUdpConnCb {
public:
  virtual ~CUdpConnCb() = default;
  // One datagram, in the connection's receive buffer; buffer and sender are
  // valid only during the call. The result is not examined.
  virtual int OnRecvData(CUdpConn* conn, std::shared_ptr<CZDataBuf>& datagram, CAddr& sender) = 0;
  // A receive error other than interruption or would-block.
  virtual void OnError(CUdpConn* conn) = 0;
};
