#pragma once

#include "CTimeTask.h"
#include "PcmStream.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

class CTimeTaskScheduler;
class RyAudioProcessCallback;

// The mixer's state and its 10 ms mix task. The task is registered from
// start to stop but only active while at least one stream exists: with no
// stream there is nothing to deliver, and the scheduler may sleep.
class RyAudioProcessPrivate : public CTimeTask {
public:
    static constexpr int kSlots = 10;           // channels mixed per tick
    static constexpr int kFrameSamples = 960;   // 10 ms of 48000 Hz stereo
    static constexpr uint32_t kPeriodMs = 10;

    explicit RyAudioProcessPrivate(CTimeTaskScheduler* scheduler);
    ~RyAudioProcessPrivate() override;
    RyAudioProcessPrivate(const RyAudioProcessPrivate&) = delete;
    RyAudioProcessPrivate& operator=(const RyAudioProcessPrivate&) = delete;

    void setCallback(RyAudioProcessCallback* callback);
    void setChannelVolume(int channelId, int volume);
    int createAudioPcm(int channelId, int sampleRate, int channels, int bytesPerSample,
                       int samplesPerChunk);
    void closeAudioPcm(int channelId);
    void insertPcmData(int channelId, const unsigned char* data, size_t length,
                       int sampleRate, int channels, int samplesPerChunk);
    void start();
    void stop();

    void onTimer(int32_t taskId) override;
    // One mix: a frame of every channel into one block for the callback.
    void mixTick();

    bool isStarted() const { return m_started.load(); }
    int32_t taskId() const { return m_taskId.load(); }
    // True while the mix task is registered and active.
    bool isTicking() const;
    // Volume of a channel; false when the channel has no entry.
    bool channelVolume(int channelId, int* volume) const;
    size_t streamCount() const;
    // Frames queued for a channel; -1 when it has no stream.
    long queuedFrames(int channelId) const;

private:
    // Makes the task active while started with a stream, suspended otherwise.
    // Called without m_lock: the scheduler's lock is held around every tick,
    // and a tick takes m_lock.
    void syncTask();
    // insertPcmData under m_lock; true when it created the channel's stream.
    bool insertLocked(int channelId, const unsigned char* data, size_t length, int sampleRate,
                      int channels, int samplesPerChunk);
    void createStream(int channelId, int sampleRate, int channels, int bytesPerSample,
                      int samplesPerChunk);

    CTimeTaskScheduler* const m_scheduler;
    std::atomic<RyAudioProcessCallback*> m_callback{nullptr};
    mutable std::mutex m_lock;                          // guards the maps and m_scaled
    std::map<int32_t, std::unique_ptr<PcmStream>> m_streams;
    std::map<int32_t, int32_t> m_volumes;
    std::vector<uint8_t> m_scaled;                      // volume-scaled copy of a chunk
    mutable std::mutex m_runLock;                       // serialises start, stop and syncTask
    std::atomic<int32_t> m_taskId{-1};
    std::atomic<bool> m_started{false};
    bool m_ticking = false;                             // under m_runLock
    int16_t m_scratch[kSlots][kFrameSamples];           // used by the tick only
};
