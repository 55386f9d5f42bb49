#include "kcp/KcpSegHead.h"

namespace kcp {
namespace {

void Put32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

uint32_t Get32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

}  // namespace

void KcpWriteHead(const SKcpSegHead& head, uint8_t* out) {
  Put32(out, head.Conv);
  out[4] = head.Cmd;
  out[5] = head.Frg;
  out[6] = static_cast<uint8_t>(head.Wnd);
  out[7] = static_cast<uint8_t>(head.Wnd >> 8);
  Put32(out + 8, head.Ts);
  Put32(out + 12, head.Sn);
  Put32(out + 16, head.Una);
  Put32(out + 20, head.Len);
}

void KcpReadHead(const uint8_t* in, SKcpSegHead& head) {
  head.Conv = Get32(in);
  head.Cmd = in[4];
  head.Frg = in[5];
  head.Wnd = static_cast<uint16_t>(in[6] | (in[7] << 8));
  head.Ts = Get32(in + 8);
  head.Sn = Get32(in + 12);
  head.Una = Get32(in + 16);
  head.Len = Get32(in + 20);
}

}  // namespace kcp
