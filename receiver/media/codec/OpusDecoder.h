#pragma once

// Decodes Opus packets to 48 kHz stereo 16-bit PCM.
class OpusDecoder {
public:
    OpusDecoder() = default;
    ~OpusDecoder();
    OpusDecoder(const OpusDecoder&) = delete;
    OpusDecoder& operator=(const OpusDecoder&) = delete;

    // Room the output of decode must have: 960 samples per channel, stereo.
    static constexpr int kMaxSamplesPerChannel = 960;
    static constexpr int kChannels = 2;

    int init();
    // Returns the samples per channel decoded, or a negative libopus error.
    int decode(const unsigned char* packet, int length, short* pcm);
    int close();

private:
    void* m_state = nullptr;
};
