#pragma once

#include <cstdint>
#include <string>

#include "sig/SigExport.h"

// A network endpoint. An empty IP means the wildcard address of the family
// wherever a socket address is made from it. Ordered by IP text (as bytes),
// then port; the other fields do not take part.
class FRAME_EXPORT CAddr {
public:
  CAddr();
  CAddr(const CAddr& other);
  CAddr& operator=(const CAddr& other);
  virtual ~CAddr();

  bool operator<(const CAddr& other) const;

  // Copies the interface fields (IfName, BSetScopeId) from other.
  void CopyIF(const CAddr& other);

  bool BIPv6;
  uint16_t Port;  // host byte order
  std::string IP;
  std::string IfName;
  bool BSetScopeId;
};
