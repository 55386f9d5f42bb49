#pragma once

#include <cstdint>

class CNetPkgIdx;
class CZDataBuf;

// Size of the fixed header in front of every signalling packet.
constexpr uint32_t SIG_HEAD_LEN = 20;
// Largest total length (header included) that a receiver accepts.
constexpr uint32_t SIG_PKG_MAX_LEN = 4096;
// Version byte every writer puts into the header.
constexpr uint8_t SIG_HEAD_VERSION = 1;

// Decoded value of the 20-byte header. The wire image is packed and
// little-endian with fields at unaligned offsets, so it is only ever read
// and written byte by byte through PacketHeaderRead / PacketHeaderWrite:
//   0 total length (u32) | 4 version (u8) | 5 flag (u8) | 6 sequence (u32)
//   10 send time (u64, ns since 1970) | 18 command (u16)
struct PacketHeader {
  uint32_t TotalLen = 0;
  uint8_t Version = SIG_HEAD_VERSION;
  uint8_t Flag = 0;
  uint32_t Sequence = 0;
  uint64_t SendTime = 0;
  uint16_t Command = 0;
};

// Writes the 20 header bytes of h to out (which must hold 20 bytes).
void PacketHeaderWrite(const PacketHeader& h, uint8_t* out);

// Reads the 20 header bytes at in (which must hold 20 bytes) into h.
void PacketHeaderRead(const uint8_t* in, PacketHeader& h);

// Reads only the total length (first four bytes) at in.
uint32_t PacketHeaderTotalLen(const uint8_t* in);

// Appends to buf the 20 header bytes of a packet of totalLen bytes, composed
// from the identity: version 1, its flag, sequence, send time and command.
void PacketHeaderAppend(CZDataBuf& buf, uint32_t totalLen, const CNetPkgIdx& idx);

// Copies flag, sequence, send time and command of h into idx (ConnId stays).
void PacketHeaderToIdx(const PacketHeader& h, CNetPkgIdx& idx);
