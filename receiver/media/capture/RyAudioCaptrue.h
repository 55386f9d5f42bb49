#pragma once
#include "AudioCapture.h"
#include "CPPTimeTask.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class CTimeTaskScheduler;

// The audio capture's front for the cast out: every 10 ms exactly 480 frames
// of 48000 Hz stereo 16-bit sound from the AudioCapture to a callback, or
// nothing when fewer are buffered. A task of the receiver's scheduler; the
// callback runs on its thread.
class RyAudioCaptrue : public CPPTimeTask {
public:
    using Callback = std::function<void(const uint8_t* pcm, int frames, int channels, int rate)>;

    static constexpr int kFrames = 480;
    static constexpr int kRingBytes = 20480;

    explicit RyAudioCaptrue(std::unique_ptr<AudioCapture> capture = nullptr);
    ~RyAudioCaptrue() override;
    RyAudioCaptrue(const RyAudioCaptrue&) = delete;
    RyAudioCaptrue& operator=(const RyAudioCaptrue&) = delete;

    // The AudioCapture's start result; the tick is registered either way.
    bool start(bool microphone, int microphoneIndex);
    void stop();
    void setCallback(const Callback& callback);

    void onTimer(int32_t taskId) override;

    bool isStarted() const { return m_started; }
    AudioCapture* capture() const { return m_capture.get(); }

private:
    CTimeTaskScheduler* m_scheduler;
    std::unique_ptr<AudioCapture> m_capture;
    bool m_started = false;
    std::atomic<int32_t> m_taskId{-1};
    std::mutex m_callbackMutex;
    Callback m_callback;
    std::vector<uint8_t> m_scratch;
};
