#pragma once
#include <atomic>
#include <cstdint>

// The process-wide H.264 encoder (x264) for casting out: I420 pictures in,
// Annex B access units out, tuned for latency (veryfast, zerolatency,
// baseline, one keyframe per second with SPS and PPS before it). Each
// picture is coded in slices on a few threads and comes out of the same
// encode call that was given it.
class H264Encoder {
public:
    static H264Encoder& instance();

    // Size of the output buffer the caller hands to encode.
    static constexpr int kOutputBufferSize = 512000;
    // Slice threads of the encoder at most; fewer on machines with fewer cores.
    static constexpr int kMaxEncodeThreads = 4;
    static int encodeThreads();

    // Closes an earlier state first. bitRate and the fifth value are kept only.
    bool init(int width, int height, int bitRate, int fps, int fifth);
    // Encodes one I420 picture of the size given to init into output. Returns
    // the bytes written, 0 when not initialised or when x264 gave nothing
    // yet, -1 on failure or when the unit would not fit outputCapacity (the
    // next picture then becomes a keyframe). reserved is not used.
    int encode(const unsigned char* picture, int width, int height, unsigned char* output,
               int outputCapacity = kOutputBufferSize, int reserved = 0);
    void close();

    bool isInitialised() const { return m_initialised.load(); }

private:
    H264Encoder() = default;
    ~H264Encoder();
    H264Encoder(const H264Encoder&) = delete;
    H264Encoder& operator=(const H264Encoder&) = delete;

    struct State;
    State* m_state = nullptr;
    std::atomic<bool> m_initialised{false};
    int m_width = 0;
    int m_height = 0;
    int m_bitRate = 0;
    int m_fps = 0;
    int m_fifth = 0;
    int64_t m_frameCounter = 0;
    bool m_forceKeyFrame = false;
};
