#pragma once

#include <cstdint>
#include <string>

#include "CTesselConf.h"

// The part of the client configuration the connection facade reads.
struct CNetClientConf {
  int NetProto = 1;
  std::string Reserved1;
  std::string Reserved2;
  std::string Reserved3;
  std::string Reserved4;
  std::string Reserved5;
  std::string Reserved6;
  bool KeepaliveEnable = true;
  uint32_t KeepaliveTimeoutMsec = 15000;

  static CNetClientConf From(const CTesselConf& conf) {
    CNetClientConf c;
    c.NetProto = conf.NetProto;
    c.Reserved1 = conf.Reserved1;
    c.Reserved2 = conf.Reserved2;
    c.Reserved3 = conf.Reserved3;
    c.Reserved4 = conf.Reserved4;
    c.Reserved5 = conf.Reserved5;
    c.Reserved6 = conf.Reserved6;
    c.KeepaliveEnable = conf.KeepaliveEnable;
    c.KeepaliveTimeoutMsec = conf.KeepaliveTimeoutMsec;
    return c;
  }
};
