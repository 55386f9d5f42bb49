#pragma once
#include <cstddef>
#include <cstdint>

// A cheap fingerprint of a decoded picture (every 61st luma byte, FNV-1a),
// enough to tell the pictures of one test stream apart without slowing the
// decode thread it runs on.
uint64_t frameHash(const unsigned char* luma, size_t lumaBytes);
