#include "RtpStreamGlobals.h"

std::atomic<uint32_t> nextSendSsrc{2000};
std::atomic<uint32_t> nextReceiveSsrc{1000};
std::atomic<bool> rtpInitPending{true};
