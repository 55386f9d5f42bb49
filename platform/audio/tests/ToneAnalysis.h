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

// Relative power of one frequency in the left channel (Goertzel), 0..about 0.5 for a full-scale sine.
inline double powerAt(const int16_t* stereo, size_t frames, int rate, double frequency)
{
    const double w = 2.0 * M_PI * frequency / rate;
    const double coeff = 2.0 * std::cos(w);
    double s1 = 0, s2 = 0;
    for (size_t i = 0; i < frames; ++i) {
        const double s0 = stereo[2 * i] / 32768.0 + coeff * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    const double p = s1 * s1 + s2 * s2 - coeff * s1 * s2;
    return frames ? 2.0 * p / (double(frames) * double(frames)) : 0.0;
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
