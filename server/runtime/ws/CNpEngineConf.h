#pragma once
#include <cstdint>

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
};
