#pragma once
// The KCP engine's owner (the server core): the six operations every
// network engine reports through.
#include <memory>

#include "base/CZDataBuf.h"
#include "net/CNetCacheNode.h"
#include "net/CNetConn.h"
#include "net/CNetPkgIdx.h"
#include "net/CNetResult.h"

class CKcpEngine;
class CKcpConn;

class CKcpEngineCb {
public:
  virtual ~CKcpEngineCb() = default;
  // Raw stream bytes, only for an engine without its own packet cache.
  virtual int ProcessKcpEngineRecvData(CKcpEngine* engine, std::shared_ptr<CKcpConn>& conn,
                                       std::shared_ptr<CZDataBuf>& rbuf) = 0;
  // A connection was released by the engine.
  virtual void ProcessKcpEngineDisconn(CKcpEngine* engine, std::shared_ptr<CKcpConn>& conn) = 0;
  // A UDP socket reported a receive error.
  virtual void ProcessKcpEngineError(CKcpEngine* engine) = 0;
  // One framed packet, valid only during the call.
  virtual int ProcessKcpEnginePacket(CNetPkgIdx& idx, std::shared_ptr<CNetConn>& conn,
                                     std::shared_ptr<CZDataBuf>& pkg) = 0;
  // A send outcome of the engine's packet cache.
  virtual void ProcessKcpEngineSendResult(CNetCacheNode* node, CNetResult& result) = 0;
};
