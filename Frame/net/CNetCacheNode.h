#pragma once

#include <cstdint>
#include <memory>

#include "base/CZDataBuf.h"
#include "net/CNetConn.h"
#include "net/CNetPkgIdx.h"
#include "net/CNetSendRule.h"

// One packet in the cache: its identity, its connection, the whole packet
// (header included) and, for packets sent under a rule, the rule.
struct CNetCacheNode {
  CNetPkgIdx Idx;
  std::shared_ptr<CNetConn> Conn;
  std::shared_ptr<CZDataBuf> Data;
  std::shared_ptr<CNetSendRule> Rule;

  // Kept by the cache: steady-clock ms at which the packet's age was 0
  // (derived from Rule->PacketTime when the packet was queued).
  int64_t AgeBaseMs = 0;
};

using CNetCacheNodePtr = std::shared_ptr<CNetCacheNode>;
