#pragma once

#include <cstdint>
#include <string>

#include "TesselExport.h"

// The client's configuration, handed to CTessel::Init.
class TESSEL_EXPORT CTesselConf {
public:
  CTesselConf();
  CTesselConf(const CTesselConf& other);
  CTesselConf(CTesselConf&& other) noexcept;
  CTesselConf& operator=(const CTesselConf& other);
  CTesselConf& operator=(CTesselConf&& other) noexcept;
  ~CTesselConf();

  // false: a login notice naming another login id of this user ends ours.
  bool MultiLogin;
  // Extra connect attempts Login makes before it fails with 6006.
  uint32_t ConnectRetry;
  // Automatic re-login attempts after a lost login; 0 switches them off.
  uint32_t ReconnectMax;
  // Period of the reconnect tick, ms; Init raises it to at least 3000.
  uint32_t ReconnectMsec;
  // Transport: 1 KCP over UDP, 2 TCP, 4 WebSocket, 5 WebSocket over TLS
  // (ENetProto values).
  int NetProto;
  // With NetProto 5: the PEM file of the certificate authorities the
  // server's certificate must chain to (empty: the system's trusted ones).
  std::string Reserved1;
  // With NetProto 5: the name the server's certificate must carry (empty:
  // the server address given to Login).
  std::string Reserved2;
  std::string Reserved3;
  std::string Reserved4;
  std::string Reserved5;
  std::string Reserved6;
  // Keepalive tick (1000 ms) on or off.
  bool KeepaliveEnable;
  // Nothing received for longer than this ends the connection (code 9).
  uint32_t KeepaliveTimeoutMsec;
};
