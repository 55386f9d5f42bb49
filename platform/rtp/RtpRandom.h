#pragma once
#include <cstdint>

// Random values for SSRCs, initial sequence numbers and timestamp offsets.
uint32_t rtpRandom32();
