#pragma once

#include "base/CZSeqGen.h"

// Process-wide generator of packet sequence numbers (1 .. 4294967294, then 1).
CZSeqGen* GetPkgSeqGen();

// Process-wide generator of connection ids (same range).
CZSeqGen* GetConnIdGen();
