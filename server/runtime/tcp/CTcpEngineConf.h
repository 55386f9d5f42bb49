#pragma once
#include <cstdint>

#include "net/CAddr.h"
#include "net/CNetCacheConf.h"

// Options of a TCP engine.
struct CTcpEngineConf {
    CTcpEngineConf()
    {
        LocalAddrV6.BIPv6 = true;
        CacheConf.BIdleKeepalive = true;
    }

    bool OwnThread = true;     // run the loop on the engine's own thread
    bool OwnCache = true;      // frame received bytes with the engine's own cache
    bool EnableV4 = false;
    bool EnableV6 = false;
    CAddr LocalAddrV4;
    CAddr LocalAddrV6;
    CNetCacheConf CacheConf;   // BIdleKeepalive only
    uint32_t ActiveTimeoutMs = 20000;
    // Loop threads serving connections (with OwnThread): the accepting
    // loop and LoopCount - 1 more; each connection stays on one of them.
    uint32_t LoopCount = 1;
};
