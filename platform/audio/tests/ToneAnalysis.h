#pragma once
#include <cmath>
#include <cstdint>
#include <vector>

// Frequency (zero crossings of the left channel) and level of interleaved
// stereo sound, for the capture tests.
inline double leftFrequency(const int16_t* stereo, size_t frames, int rate)
{
    int crossings = 0;
    for (size_t i = 1; i < frames; ++i) {
        const bool a = stereo[2 * (i - 1)] < 0;
        const bool b = stereo[2 * i] < 0;
        if (a != b)
            ++crossings;
    }
    return frames > 1 ? crossings / 2.0 * rate / double(frames) : 0.0;
}

inline double level(const int16_t* samples, size_t count)
{
    double acc = 0;
    for (size_t i = 0; i < count; ++i)
        acc += double(samples[i]) * samples[i];
    return count ? std::sqrt(acc / double(count)) / 32768.0 : 0.0;
}

// The longest run of 10 ms stereo blocks (480 frames) louder than threshold;
// first block index and count.
inline void loudRun(const std::vector<int16_t>& stereo, double threshold, size_t* first, size_t* count)
{
    *first = 0;
    *count = 0;
    size_t runStart = 0, run = 0;
    const size_t blocks = stereo.size() / 960;
    for (size_t b = 0; b < blocks; ++b) {
        if (level(stereo.data() + b * 960, 960) > threshold) {
            if (run == 0)
                runStart = b;
            ++run;
            if (run > *count) {
                *count = run;
                *first = runStart;
            }
        } else {
            run = 0;
        }
    }
}
