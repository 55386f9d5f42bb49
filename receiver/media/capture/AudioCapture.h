#pragma once
#include "AudioRecordingDevice.h"
#include "CPPTimeTask.h"
#include "CaptureRing.h"
#include "MicSink.h"
#include "RtcSoundCardCapture.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class CTimeTaskScheduler;

// Gathers the PC's sound for the cast out: every 10 ms a block of system
// sound from the loopback source, mixed with a microphone block when the
// microphone is on, into a byte ring of 48000 Hz stereo 16-bit PCM that
// read takes from. A task of the receiver's scheduler.
class AudioCapture : public CPPTimeTask {
public:
    static constexpr int kRate = 48000;
    static constexpr int kChannels = 2;
    static constexpr int kBitsPerSample = 16;

    using MicFactory = std::function<std::unique_ptr<AudioRecordingDevice>(int id)>;

    // loopback: the system-sound source (the platform's when null); mic: makes
    // the microphone device (the platform's when empty).
    explicit AudioCapture(std::unique_ptr<webrtc::RtcSoundCardCapture> loopback = nullptr,
                          MicFactory mic = MicFactory());
    ~AudioCapture() override;
    AudioCapture(const AudioCapture&) = delete;
    AudioCapture& operator=(const AudioCapture&) = delete;

    // Buffers and ring of bytes each; false when the loopback source did not start.
    bool start(int bytes, bool microphone, int microphoneIndex);
    void stop();
    // frames (per channel) into destination, which holds frames × 4 bytes;
    // all of them or none (0).
    int read(uint8_t* destination, int frames);

    void onTimer(int32_t taskId) override;

    bool isStarted() const { return m_started; }
    int32_t taskId() const { return m_taskId; }
    webrtc::RtcSoundCardCapture* loopback() const { return m_loopback.get(); }
    std::shared_ptr<CaptureRing> ring() const;

private:
    void setUpMicrophone(int index);

    CTimeTaskScheduler* m_scheduler;
    std::unique_ptr<webrtc::RtcSoundCardCapture> m_loopback;
    MicFactory m_micFactory;
    std::unique_ptr<AudioRecordingDevice> m_mic;
    std::unique_ptr<MicSink> m_micSink;
    bool m_started = false;
    std::atomic<int32_t> m_taskId{-1};

    mutable std::mutex m_stateMutex; // guards the pointers below against a start while read runs
    std::shared_ptr<std::vector<uint8_t>> m_systemBuffer;
    std::shared_ptr<std::vector<uint8_t>> m_micBuffer;
    std::shared_ptr<std::vector<uint8_t>> m_mixBuffer;
    std::shared_ptr<CaptureRing> m_ring;
};
