#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

// One block of microphone sound after conversion to 48000 Hz stereo.
class PcmBuf {
public:
    PcmBuf(const uint8_t* data, size_t length, int channels = 2, int sampleRate = 48000);
    virtual ~PcmBuf() = default;

    int channels() const { return m_channels; }
    int sampleRate() const { return m_sampleRate; }
    const uint8_t* data() const { return m_bytes.data(); }
    size_t length() const { return m_bytes.size(); }

private:
    int m_channels;
    int m_sampleRate;
    std::vector<uint8_t> m_bytes;
};
