#pragma once
// The receive buffer of a WebSocket connection grows on demand and shrinks
// back: an idle connection keeps a small block, a packet larger than that
// doubles it (up to the connection's limit) while it arrives, and once the
// owner has consumed it the buffer goes back to the small block.
#include "base/CZDataBuf.h"

// Capacity of the buffer while nothing large is arriving.
constexpr int kNpRecvBufIdle = 2048;

// Gives the buffer fresh storage of `capacity` bytes holding its current
// bytes (capacity must be at least the length). False when allocating fails;
// the buffer is then unchanged.
bool NpRecvBufResize(CZDataBuf& buf, int capacity);

// Makes room behind the bytes held: when the buffer is full and below
// maxCapacity, doubles it (capped at maxCapacity). Gives the free bytes
// afterwards (0: full at its limit, or no memory).
int NpRecvBufReserve(CZDataBuf& buf, int maxCapacity);

// After the owner took what it could: a buffer above the idle size whose
// remaining bytes fit the idle size goes back to it.
void NpRecvBufShrink(CZDataBuf& buf);
