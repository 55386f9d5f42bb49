#pragma once
// The send rule of every packet the work modules send: flag, sequence and
// packet time of the identity, retry interval 100 ms, maximum 5, everything
// else off, so the packet goes out once.
#include <memory>

#include "net/CNetPkgIdx.h"
#include "net/CNetSendRule.h"

std::shared_ptr<CNetSendRule> MakeSendRule(const CNetPkgIdx& idx);
