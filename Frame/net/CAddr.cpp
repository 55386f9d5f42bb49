#include "net/CAddr.h"

CAddr::CAddr() : BIPv6(false), Port(0), BSetScopeId(false) {}

CAddr::CAddr(const CAddr& other) = default;

CAddr& CAddr::operator=(const CAddr& other) {
  if (this != &other) {
    BIPv6 = other.BIPv6;
    Port = other.Port;
    IP = other.IP;
    IfName = other.IfName;
    BSetScopeId = other.BSetScopeId;
  }
  return *this;
}

CAddr::~CAddr() = default;

bool CAddr::operator<(const CAddr& other) const {
  // std::string compares through char_traits<char>, which orders as
  // unsigned bytes; a prefix sorts first.
  const int c = IP.compare(other.IP);
  if (c != 0) {
    return c < 0;
  }
  return Port < other.Port;
}

void CAddr::CopyIF(const CAddr& other) {
  IfName = other.IfName;
  BSetScopeId = other.BSetScopeId;
}
