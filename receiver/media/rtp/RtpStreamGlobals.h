#pragma once
#include <atomic>
#include <cstdint>

// Process-wide values of the RTP stream layer.
// SSRC of the next stream started by the sending object (video, then audio).
extern std::atomic<uint32_t> nextSendSsrc;
// SSRC of the next stream started by a receiving object (video, then audio).
extern std::atomic<uint32_t> nextReceiveSsrc;
// Set until the first receiving object has initialised the RTP library.
extern std::atomic<bool> rtpInitPending;
