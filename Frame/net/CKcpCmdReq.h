#pragma once
// The KCP control request: asks the server for a conversation (connect) or
// closes one (disconnect). 24 bytes on the wire, little-endian, behind the
// leading word 0xFFFFFFFF that tells a control datagram from a KCP segment.
#include <cstdint>

// Leading word of every control datagram.
constexpr uint32_t KCP_CTRL_MARK = 0xFFFFFFFFu;
constexpr uint32_t KCP_CTRL_REQ_LEN = 24;
constexpr uint32_t KCP_CTRL_RSP_LEN = 28;

// Control commands.
constexpr uint32_t KCP_CTRL_CONNECT = 1;
constexpr uint32_t KCP_CTRL_CONNECT_RSP = 2;
constexpr uint32_t KCP_CTRL_DISCONNECT = 3;
constexpr uint32_t KCP_CTRL_DISCONNECT_RSP = 4;

class CKcpCmdReq {
public:
  int32_t Mark = -1;   // always -1
  uint64_t Time = 0;   // sender's wall clock when built, ns since 1970
  uint32_t Sn = 0;     // from the process-wide CKcpPkg generator
  uint32_t Cmd = 0;    // KCP_CTRL_CONNECT or KCP_CTRL_DISCONNECT
  uint32_t Conv = 0;   // connect: the conversation to keep (0: none); disconnect: the one to close

  // Writes the 24-byte image to out.
  void Write(uint8_t* out) const;
  // Reads the first 24 bytes of in (the caller checked the length).
  void Read(const uint8_t* in);
};
