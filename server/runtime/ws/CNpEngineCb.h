#pragma once
#include <memory>

#include "base/CZDataBuf.h"
#include "net/CNetCacheNode.h"
#include "net/CNetConn.h"
#include "net/CNetPkgIdx.h"
#include "net/CNetResult.h"

class CNpEngine;
class CNpConn;

// The owner of the WebSocket engine (the server core).
class CNpEngineCb {
public:
    virtual ~CNpEngineCb() = default;
    // Message bytes arrived and the engine keeps no packet cache of its own.
    virtual int ProcessNpEngineRecvData(CNpEngine* engine, std::shared_ptr<CNpConn>& conn,
                                        std::shared_ptr<CZDataBuf>& buf) = 0;
    // A connection was closed by the engine (peer close, error, inactivity).
    virtual void ProcessNpEngineDisconn(CNpEngine* engine, std::shared_ptr<CNpConn>& conn) = 0;
    // A listener failed (this engine's listeners report no errors).
    virtual void ProcessNpEngineError(CNpEngine* engine) = 0;
    // One framed packet, on the engine's loop thread; the packet is valid
    // only during the call.
    virtual int ProcessNpEnginePacket(CNetPkgIdx& idx, std::shared_ptr<CNetConn>& conn,
                                      std::shared_ptr<CZDataBuf>& pkg) = 0;
    // The outcome of a send through the engine's packet cache.
    virtual void ProcessNpEngineSendResult(CNetCacheNode* node, CNetResult& result) = 0;
};
