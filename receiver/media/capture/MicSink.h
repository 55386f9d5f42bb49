#pragma once
#include "AudioRecordingSink.h"
#include "AudioResample.h"
#include "PcmBuf.h"

#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

// The buffer a microphone device records into: each delivered block is
// converted to 48000 Hz stereo 16-bit and queued (the newest 10 blocks).
class MicSink : public AudioRecordingSink {
public:
    static constexpr size_t kMaxBlocks = 10;
    static constexpr size_t kScratchBytes = 192000;

    MicSink();
    ~MicSink() override;

    void setRecordingSampleRate(uint32_t rate) override;
    void setRecordingChannels(uint32_t channels) override;
    void setPlayoutSampleRate(uint32_t rate) override;
    void setPlayoutChannels(uint32_t channels) override;
    void deliver(const int16_t* samples, uint32_t frames) override;

    // Moves the oldest block into destination (at most capacity bytes);
    // returns its byte count, 0 when none is queued.
    size_t takeBlock(uint8_t* destination, size_t capacity);

    bool hasResampler() const;
    size_t queued() const;

private:
    void rebuildResampler();

    mutable std::recursive_mutex m_mutex;
    uint32_t m_recordingRate = 0;
    uint32_t m_recordingChannels = 0;
    uint32_t m_playoutRate = 0;
    uint32_t m_playoutChannels = 0;
    std::unique_ptr<AudioResample> m_resampler;
    std::vector<uint8_t> m_scratch;
    std::deque<std::shared_ptr<PcmBuf>> m_blocks;
};
