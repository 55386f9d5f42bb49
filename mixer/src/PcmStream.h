#pragma once

#include "ZpPcmResample.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

// One channel's input: converts chunks to 48000 Hz stereo signed 16-bit,
// cuts them into 10 ms frames and queues the frames for the mix tick.
class PcmStream {
public:
    static constexpr int kFrameBytes = 1920;
    static constexpr int kAccumulatorBytes = 65536;
    static constexpr size_t kQueueLimit = 60;   // more queued than this ...
    static constexpr size_t kQueueKeep = 20;    // ... cuts the queue back to this

    using Frame = std::array<uint8_t, kFrameBytes>;

    PcmStream(int id, int sampleRate, int channels, int bytesPerSample, int samplesPerChunk);
    ~PcmStream();
    PcmStream(const PcmStream&) = delete;
    PcmStream& operator=(const PcmStream&) = delete;

    int id() const { return m_id; }
    int sampleRate() const { return m_sampleRate; }
    int channels() const { return m_channels; }
    bool resamples() const { return m_resampler != nullptr; }

    // Adds length bytes; 0, or -1 when the chunk is refused.
    int push(const uint8_t* data, size_t length);
    // Copies the oldest frame to dst (kFrameBytes) and drops it; -1 when none.
    int pop(uint8_t* dst);
    // Drops the oldest frame; -1 when none.
    int dropOne();

    size_t queuedFrames() const;
    size_t accumulated() const { return m_held; }

private:
    void enqueue(const uint8_t* frame);

    const int m_id;
    const int m_sampleRate;
    const int m_channels;
    std::unique_ptr<ZpPcmResample> m_resampler;
    bool m_resamplerReady = false;
    std::vector<uint8_t> m_converted;     // conversion output, sized by the resampler
    std::vector<uint8_t> m_accumulator;   // allocated at the first push
    size_t m_held = 0;
    mutable std::mutex m_queueMutex;
    std::deque<Frame> m_queue;
};
