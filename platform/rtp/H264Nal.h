#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

// NAL unit helpers for H.264 carried in Annex B byte streams.
namespace h264 {

enum NalType { NonIdrSlice = 1, IdrSlice = 5, Sei = 6, Sps = 7, Pps = 8, Aud = 9, StapA = 24, FuA = 28 };

struct NalView {
    const uint8_t* data;
    size_t size;
};

inline int nalType(uint8_t header) { return header & 0x1f; }

// Splits an Annex B buffer at its start codes (00 00 01 or 00 00 00 01).
// Zero bytes in front of a start code are not part of the NAL unit before
// it. A buffer without any start code is one NAL unit.
std::vector<NalView> splitAnnexB(const uint8_t* data, size_t size);

// Appends a four-byte start code and the NAL unit.
void appendAnnexB(std::vector<uint8_t>& out, const uint8_t* nal, size_t size);

} // namespace h264
