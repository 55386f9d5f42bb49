#pragma once

// Encodes 10 ms blocks of 48 kHz stereo 16-bit PCM into Opus packets
// (general audio, 64 kbit/s).
class OpusEncoder {
public:
    OpusEncoder() = default;
    ~OpusEncoder();
    OpusEncoder(const OpusEncoder&) = delete;
    OpusEncoder& operator=(const OpusEncoder&) = delete;

    static constexpr int kSamplesPerChannel = 480;
    static constexpr int kMaxPacketBytes = 1500;

    int create();
    // 480 stereo samples (960 values) into at most 1500 bytes of out.
    // Returns the packet size or a negative libopus error.
    int encode(const short* pcm, unsigned char* out);
    void destroy();

private:
    void* m_state = nullptr;
};
