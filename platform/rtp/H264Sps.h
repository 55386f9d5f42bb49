#pragma once
#include <cstddef>
#include <cstdint>

// What a sequence parameter set declares about picture sizes, and the
// bound a receiver holds them to.
namespace h264 {

struct SpsSize {
    uint32_t widthMbs = 0;   // picture width in 16-pixel macroblocks
    uint32_t heightMbs = 0;  // frame height in macroblocks (both fields)
    uint32_t maxRefFrames = 0;
};

// Reads one SPS NAL unit (header byte first, emulation prevention bytes
// still in) as far as its picture size, field for field as libavcodec's
// parser reads it. False when it ends or breaks before that, or declares
// values no stream can have or the decoder cannot decode: a receiver
// drops such an SPS, for what the decoder would make of it is not known.
bool parseSpsSize(const uint8_t* nal, size_t size, SpsSize& out);

// The largest pictures we take: 8192 pixels a side, and no more
// macroblocks per frame and in the reference frames together than the
// highest level of H.264 allows (level 6.2: 139264 and 696320). Far above
// any sender's screen (5K is 57600 macroblocks); below it a crafted SPS
// cannot make the decoder allocate gigabytes.
constexpr uint32_t kMaxPictureSide = 8192;
constexpr uint64_t kMaxFrameMbs = 139264;
constexpr uint64_t kMaxDpbMbs = 696320;

bool withinPictureBound(const SpsSize& sps);

} // namespace h264
