#pragma once
// Options of the KCP connection manager, taken from the KCP engine's.
#include <cstdint>

#include "net/CAddr.h"

struct CKcpConnMgrConf {
  bool OwnSocket = false;          // each connection gets a UDP socket of its own
  CAddr LocalAddrV4;               // local address of own sockets for IPv4 peers
  CAddr LocalAddrV6;               // ... for IPv6 peers
  uint32_t ActiveTimeoutMs = 20000;  // release a connection that received nothing for longer
  // Caps on live connections, in total and per source IP (any port). A
  // connect request over a cap is answered with result 1. Source addresses
  // of UDP datagrams can be forged, so the per-address cap bounds what one
  // sender can hold, not who it is.
  uint32_t MaxConns = 1024;
  uint32_t MaxConnsPerIp = 256;
};
