#pragma once

// Tone generation and tone measurement for the mixer's tests.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace audiotest {

// Interleaved signed 16-bit sine, `frames` sample frames starting at frame `first`.
inline std::vector<int16_t> sine(double hz, int rate, int channels, long first, int frames,
                                 double amplitude)
{
    std::vector<int16_t> out(static_cast<size_t>(frames) * channels);
    for (int i = 0; i < frames; ++i) {
        const double v = amplitude * std::sin(2.0 * M_PI * hz * double(first + i) / rate);
        for (int c = 0; c < channels; ++c)
            out[static_cast<size_t>(i) * channels + c] = static_cast<int16_t>(std::lround(v));
    }
    return out;
}

// One channel out of interleaved samples.
inline std::vector<double> channel(const std::vector<int16_t>& interleaved, int channels, int which)
{
    std::vector<double> out;
    out.reserve(interleaved.size() / channels);
    for (size_t i = which; i < interleaved.size(); i += channels)
        out.push_back(interleaved[i]);
    return out;
}

// Power of one frequency (Goertzel), normalised so that a sine of amplitude A
// over the whole signal gives about A.
inline double toneLevel(const std::vector<double>& x, double hz, int rate)
{
    const double w = 2.0 * M_PI * hz / rate;
    const double coeff = 2.0 * std::cos(w);
    double s1 = 0, s2 = 0;
    for (double v : x) {
        const double s0 = v + coeff * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    const double power = s1 * s1 + s2 * s2 - coeff * s1 * s2;
    return 2.0 * std::sqrt(std::max(power, 0.0)) / double(x.size());
}

// Frequency from rising zero crossings, interpolated between samples.
inline double zeroCrossingHz(const std::vector<double>& x, int rate)
{
    double first = -1, last = -1;
    int crossings = 0;
    for (size_t i = 1; i < x.size(); ++i) {
        if (x[i - 1] < 0 && x[i] >= 0) {
            const double t = double(i - 1) + (-x[i - 1]) / (x[i] - x[i - 1]);
            if (first < 0)
                first = t;
            last = t;
            ++crossings;
        }
    }
    if (crossings < 2)
        return 0;
    return (crossings - 1) * double(rate) / (last - first);
}

inline std::vector<uint8_t> bytes(const std::vector<int16_t>& samples)
{
    std::vector<uint8_t> out(samples.size() * 2);
    std::memcpy(out.data(), samples.data(), out.size());
    return out;
}

inline std::vector<int16_t> samples(const uint8_t* data, size_t length)
{
    std::vector<int16_t> out(length / 2);
    std::memcpy(out.data(), data, out.size() * 2);
    return out;
}

} // namespace audiotest
