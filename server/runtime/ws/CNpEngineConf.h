#pragma once
#include <algorithm>
#include <cstdint>
#include <thread>

#include "net/CAddr.h"
#include "net/CNetCacheConf.h"
#include "ws/CNpTlsConf.h"

// Options of the WebSocket engine.
struct CNpEngineConf {
    CNpEngineConf()
    {
        WsAddrV6.BIPv6 = true;
        WssAddrV6.BIPv6 = true;
        CacheConf.BIdleKeepalive = true;
    }

    bool OwnThread = true;     // run the loop on the engine's own thread
    bool OwnCache = true;      // frame received bytes with the engine's own cache
    bool EnableV4 = false;     // open the IPv4 ws and wss listeners
    bool EnableV6 = false;     // open the IPv6 ws and wss listeners
    CAddr WsAddrV4;
    CAddr WsAddrV6;
    CAddr WssAddrV4;
    CAddr WssAddrV6;
    CNpTlsConf TlsConf;        // certificate and key unset: no wss listeners
    CNetCacheConf CacheConf;   // BIdleKeepalive only
    uint32_t ActiveTimeoutMs = 20000;
    // Loop threads serving connections (with OwnThread): the accepting
    // loop and LoopCount - 1 more; each connection stays on one of them.
    // One loop reading, framing and writing for every WebSocket client caps
    // the server near one core's worth of messages: by default one for
    // every four cores (or part of four), at most four.
    uint32_t LoopCount = DefaultLoopCount();

    static uint32_t DefaultLoopCount()
    {
        return std::max(1u, std::min(4u, (std::thread::hardware_concurrency() + 3) / 4));
    }
};
