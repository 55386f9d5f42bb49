#pragma once
#include <cstdint>

namespace webrtc {

// One block of the loopback queue: up to 20 ms of 48000 Hz stereo 16-bit sound.
struct CaptureBlock {
    static constexpr uint32_t kCapacity = 3840;
    uint32_t channels = 0;
    uint32_t length = 0; // bytes of data in use
    uint8_t data[kCapacity];
};

} // namespace webrtc
