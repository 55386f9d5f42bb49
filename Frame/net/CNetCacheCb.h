#pragma once

#include <memory>

#include "base/CZDataBuf.h"
#include "net/CNetCacheNode.h"
#include "net/CNetConn.h"
#include "net/CNetPkgIdx.h"
#include "net/CNetResult.h"

// The owner of a packet cache.
class CNetCacheCb {
public:
  virtual ~CNetCacheCb() = default;

  // A received packet. Delivered on the receiving thread the packet borrows
  // the connection's receive buffer and is valid only during the call.
  // The result is ignored.
  virtual int OnRecvPacket(CNetPkgIdx& idx, std::shared_ptr<CNetConn>& conn,
                           std::shared_ptr<CZDataBuf>& pkg) = 0;

  // After every sending attempt and every rule check. In rule-map mode it
  // runs with the send map locked: do not queue packets from inside it.
  virtual void OnSendResult(CNetCacheNode* node, CNetResult& result) = 0;
};
