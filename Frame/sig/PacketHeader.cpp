#include "sig/PacketHeader.h"

#include "base/CZDataBuf.h"
#include "net/CNetPkgIdx.h"

namespace {

void PutLe(uint8_t* out, uint64_t v, int width) {
  for (int i = 0; i < width; ++i) {
    out[i] = static_cast<uint8_t>(v >> (8 * i));
  }
}

uint64_t GetLe(const uint8_t* in, int width) {
  uint64_t v = 0;
  for (int i = width - 1; i >= 0; --i) {
    v = (v << 8) | in[i];
  }
  return v;
}

}  // namespace

void PacketHeaderWrite(const PacketHeader& h, uint8_t* out) {
  PutLe(out + 0, h.TotalLen, 4);
  out[4] = h.Version;
  out[5] = h.Flag;
  PutLe(out + 6, h.Sequence, 4);
  PutLe(out + 10, h.SendTime, 8);
  PutLe(out + 18, h.Command, 2);
}

void PacketHeaderRead(const uint8_t* in, PacketHeader& h) {
  h.TotalLen = static_cast<uint32_t>(GetLe(in + 0, 4));
  h.Version = in[4];
  h.Flag = in[5];
  h.Sequence = static_cast<uint32_t>(GetLe(in + 6, 4));
  h.SendTime = GetLe(in + 10, 8);
  h.Command = static_cast<uint16_t>(GetLe(in + 18, 2));
}

uint32_t PacketHeaderTotalLen(const uint8_t* in) {
  return static_cast<uint32_t>(GetLe(in, 4));
}

void PacketHeaderAppend(CZDataBuf& buf, uint32_t totalLen, const CNetPkgIdx& idx) {
  PacketHeader h;
  h.TotalLen = totalLen;
  h.Version = SIG_HEAD_VERSION;
  h.Flag = idx.Flag;
  h.Sequence = idx.Sequence;
  h.SendTime = idx.SendTime;
  h.Command = idx.Command;
  uint8_t image[SIG_HEAD_LEN];
  PacketHeaderWrite(h, image);
  buf.Append(image, SIG_HEAD_LEN);
}

void PacketHeaderToIdx(const PacketHeader& h, CNetPkgIdx& idx) {
  idx.Flag = h.Flag;
  idx.SendTime = h.SendTime;
  idx.Sequence = h.Sequence;
  idx.Command = h.Command;
}
