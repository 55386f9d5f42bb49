#pragma once
// Options of the KCP engine (the values the server core sets in brackets).
#include <algorithm>
#include <cstdint>
#include <thread>

#include "net/CAddr.h"
#include "net/CNetCacheConf.h"

struct CKcpEngineConf {
  bool OwnThread = true;   // run the loop on the engine's own thread (true)
  bool OwnCache = true;    // frame received bytes with the engine's own packet cache (true)
  bool OwnSocket = false;  // one UDP socket per connection (false)
  bool EnableV4 = true;    // open the IPv4 UDP socket (EnableIPv4)
  bool EnableV6 = false;   // open the IPv6 UDP socket (EnableIPv6)
  CAddr LocalAddrV4;       // SignalUdpPort, InnerIPv4, IFName, BSetIFScopeId; port 0: the system's choice
  CAddr LocalAddrV6;       // the same with InnerIPv6
  CNetCacheConf CacheConf; // BIdleKeepalive on, all others off
  uint32_t ActiveTimeoutMs = 20000;  // NetActiveSvrTimeoutMsec
  uint32_t MaxConns = 1024;          // connections in total (KcpMaxConns)
  uint32_t MaxConnsPerIp = 256;      // connections per source IP (KcpMaxConnsPerIp)
  // Loop threads reading the engine's port (with OwnThread, without
  // OwnSocket): the engine's own loop and LoopCount - 1 more, each with a
  // socket of its own on the same port; each connection stays on the loop
  // its peer's datagrams arrive at. More loops carry more datagrams, but
  // idle connections cost more with each: every loop wakes for its own
  // share of the keepalives, and fewer of them arrive together. By default
  // one for every eight cores (or part of eight), at most two.
  uint32_t LoopCount = DefaultLoopCount();

  static uint32_t DefaultLoopCount() {
    return std::max(1u, std::min(2u, (std::thread::hardware_concurrency() + 7) / 8));
  }
};
