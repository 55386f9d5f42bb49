#pragma once
#include <cstdint>

// Where a recording device puts what it records and tells its formats.
class AudioRecordingSink {
public:
    virtual ~AudioRecordingSink() = default;
    virtual void setRecordingSampleRate(uint32_t rate) = 0;
    virtual void setRecordingChannels(uint32_t channels) = 0;
    virtual void setPlayoutSampleRate(uint32_t rate) = 0;
    virtual void setPlayoutChannels(uint32_t channels) = 0;
    // One block of interleaved 16-bit samples: frames × recording channels values.
    virtual void deliver(const int16_t* samples, uint32_t frames) = 0;
};
