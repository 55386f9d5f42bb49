#include "net/CNetPkgIdx.h"

#include <tuple>

CNetPkgIdx::CNetPkgIdx() : Flag(0), SendTime(0), ConnId(0), Sequence(0), Command(0) {}

CNetPkgIdx::CNetPkgIdx(const CNetPkgIdx& other) = default;

CNetPkgIdx& CNetPkgIdx::operator=(const CNetPkgIdx& other) = default;

CNetPkgIdx::~CNetPkgIdx() = default;

bool CNetPkgIdx::operator==(const CNetPkgIdx& other) const {
  return Flag == other.Flag && SendTime == other.SendTime && ConnId == other.ConnId &&
         Sequence == other.Sequence;
}

bool CNetPkgIdx::operator<(const CNetPkgIdx& other) const {
  return std::tie(Flag, SendTime, ConnId, Sequence) <
         std::tie(other.Flag, other.SendTime, other.ConnId, other.Sequence);
}

bool CNetPkgIdx::operator>(const CNetPkgIdx& other) const { return other < *this; }
