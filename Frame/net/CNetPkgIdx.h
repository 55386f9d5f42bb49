#pragma once

#include <cstdint>

#include "sig/SigExport.h"

// Identity of one packet: the header fields that tell packets apart, its
// command, and the id of the local connection it arrived on (never on the
// wire). Equality and order ignore Command.
class FRAME_EXPORT CNetPkgIdx {
public:
  CNetPkgIdx();
  CNetPkgIdx(const CNetPkgIdx& other);
  CNetPkgIdx& operator=(const CNetPkgIdx& other);
  virtual ~CNetPkgIdx();

  bool operator==(const CNetPkgIdx& other) const;
  bool operator!=(const CNetPkgIdx& other) const { return !(*this == other); }
  bool operator<(const CNetPkgIdx& other) const;
  bool operator>(const CNetPkgIdx& other) const;

  uint8_t Flag;
  uint64_t SendTime;  // ns since 1970, the sender's clock
  uint64_t ConnId;
  uint32_t Sequence;
  uint16_t Command;
};
