#pragma once
// The KCP control response: the answer to a CKcpCmdReq. The request's five
// fields and a result, 28 bytes on the wire, little-endian.
#include <cstdint>

#include "net/CKcpCmdReq.h"

class CKcpCmdRsp {
public:
  int32_t Mark = -1;
  uint64_t Time = 0;   // responder's wall clock when built, ns since 1970 (not an echo)
  uint32_t Sn = 0;     // the Sn of the request answered
  uint32_t Cmd = 0;    // KCP_CTRL_CONNECT_RSP or KCP_CTRL_DISCONNECT_RSP
  uint32_t Conv = 0;   // the conversation concerned
  uint32_t Result = 0; // 0 success; 1 the server could not open a connection

  void Write(uint8_t* out) const;
  void Read(const uint8_t* in);
};
