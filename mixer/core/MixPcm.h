#pragma once

#include <cstdint>

// Adds count arrays of n signed 16-bit samples into destination with an
// adaptive gain: a sum that leaves the 16-bit range is clamped and lowers the
// gain, which recovers by 1/32 of its distance to 1.0 on every sample. The
// gain starts at 1.0 on every call. count 0 gives silence.
void mixPcm(const int16_t* const* inputs, int count, int n, int16_t* destination);
