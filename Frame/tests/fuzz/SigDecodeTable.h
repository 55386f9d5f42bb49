#pragma once

// The fuzz targets' view of the codec: every decoder reachable by command,
// each followed by a re-encode / re-decode of what it produced.

#include <cstdint>

#include "base/CZDataBuf.h"

// Number of commands that carry a body.
int SigBodyCommandCount();

// The i-th of those commands (0 <= i < SigBodyCommandCount()).
uint16_t SigBodyCommandAt(int i);

// Decodes body as the message of cmd. When the decode succeeds the record is
// encoded again and that packet's body decoded once more; a failure of that
// second pass is a codec fault and aborts. Returns the first decode's
// result, or 1 for a command without a body.
int SigDecodeAndCheck(uint16_t cmd, const CZDataBufPtr& body);
