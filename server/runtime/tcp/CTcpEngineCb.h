#pragma once
#include <memory>

#include "base/CZDataBuf.h"
#include "net/CNetCacheNode.h"
#include "net/CNetConn.h"
#include "net/CNetPkgIdx.h"
#include "net/CNetResult.h"

class CTcpEngine;
class CTcpConn;

// The owner of a TCP engine (the server core).
class CTcpEngineCb {
public:
    virtual ~CTcpEngineCb() = default;
    // Bytes arrived and the engine keeps no packet cache of its own.
    virtual int ProcessTcpEngineRecvData(CTcpEngine* engine, std::shared_ptr<CTcpConn>& conn,
                                         std::shared_ptr<CZDataBuf>& buf) = 0;
    // A connection was closed by the engine (peer close, error, inactivity).
    virtual void ProcessTcpEngineDisconn(CTcpEngine* engine, std::shared_ptr<CTcpConn>& conn) = 0;
    // A listener failed.
    virtual void ProcessTcpEngineError(CTcpEngine* engine) = 0;
    // One framed packet, on the engine's loop thread; the packet is valid
    // only during the call.
    virtual int ProcessTcpEnginePacket(CNetPkgIdx& idx, std::shared_ptr<CNetConn>& conn,
                                       std::shared_ptr<CZDataBuf>& pkg) = 0;
    // The outcome of a send through the engine's packet cache.
    virtual void ProcessTcpEngineSendResult(CNetCacheNode* node, CNetResult& result) = 0;
};
