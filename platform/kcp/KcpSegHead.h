#pragma once
// The 24-byte header that leads every KCP segment on the wire, and the
// command values it carries. All fields are little-endian.
#include <cstdint>

namespace kcp {

constexpr uint32_t KCP_HEAD_LEN = 24;

enum EKcpCmd : uint8_t {
  KCP_CMD_PUSH = 81,  // data
  KCP_CMD_ACK = 82,   // acknowledgement of one segment
  KCP_CMD_WASK = 83,  // window probe: "tell me your window"
  KCP_CMD_WINS = 84,  // window tell
};

struct SKcpSegHead {
  uint32_t Conv = 0;
  uint8_t Cmd = 0;
  uint8_t Frg = 0;  // fragments that still follow in this message (0: last)
  uint16_t Wnd = 0; // sender's free receive window, in segments
  uint32_t Ts = 0;  // sender's clock (ms); an ACK echoes the acknowledged segment's
  uint32_t Sn = 0;
  uint32_t Una = 0; // every sn below this has been received
  uint32_t Len = 0; // payload bytes after the header
};

// Writes the 24 header bytes to out.
void KcpWriteHead(const SKcpSegHead& head, uint8_t* out);
// Reads 24 header bytes from in.
void KcpReadHead(const uint8_t* in, SKcpSegHead& head);

}  // namespace kcp
