#pragma once

#include <memory>

#include "base/CZDataBuf.h"
#include "net/CNetConn.h"
#include "net/CNetResult.h"

// Owner of the connection facade (the client core).
class CNetClientCb {
public:
  virtual ~CNetClientCb() = default;
  // Bytes arrived in buf (the receiving transport's buffer); consume the
  // complete packets at its start. Negative: the receive fails.
  virtual int OnNetRecv(CNetConn* conn, std::shared_ptr<CZDataBuf>& buf) = 0;
  // The connection failed or was lost; reported once per lost connection.
  virtual int OnNetDisconnect(CNetConn* conn, CNetResult& result) = 0;
};
