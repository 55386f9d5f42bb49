#pragma once
#include <chrono>
#include <cstdint>

namespace rtpclock {

// Microseconds since 1970.
inline int64_t wallUs()
{
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

// Microseconds of a clock that never jumps.
inline int64_t steadyUs()
{
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

// 64-bit NTP time (seconds since 1900 in the upper half) of a wall-clock time.
inline uint64_t ntpFromWallUs(int64_t us)
{
    const uint64_t seconds = uint64_t(us / 1000000) + 2208988800ULL;
    const uint64_t fraction = (uint64_t(us % 1000000) << 32) / 1000000ULL;
    return (seconds << 32) | fraction;
}

// Middle 32 bits of an NTP time, as carried in the LSR field of a report.
inline uint32_t ntpMiddle(uint64_t ntp) { return uint32_t(ntp >> 16); }

} // namespace rtpclock
