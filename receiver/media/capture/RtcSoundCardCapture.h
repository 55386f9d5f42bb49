#pragma once
#include "AudioLoopbackClient.h"
#include "AudioResample.h"
#include "CaptureBlock.h"
#include "WakeEvent.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace webrtc {

// Records what this PC plays (loopback of the default playback endpoint) on
// a thread of its own, turns the packets into 10 ms blocks of the target
// format and keeps the newest of them in a short queue for pull.
class RtcSoundCardCapture {
public:
    using ClientFactory = std::function<std::unique_ptr<AudioLoopbackClient>()>;

    static constexpr size_t kMaxBlocks = 19;
    static constexpr uint32_t kReadyWaitMs = 1000;

    // factory makes the endpoint client of every run (the platform's when empty).
    explicit RtcSoundCardCapture(ClientFactory factory = ClientFactory());
    virtual ~RtcSoundCardCapture();
    RtcSoundCardCapture(const RtcSoundCardCapture&) = delete;
    RtcSoundCardCapture& operator=(const RtcSoundCardCapture&) = delete;

    int configure(int targetRate, int targetChannels, int flag);
    // Starts the capture thread and waits up to 1000 ms until it records.
    // 0, or -1 when it could not start (the thread is gone then).
    int start();
    // Ends the capture thread. Queued blocks stay.
    void stop();

    // Takes the oldest block into destination (at most capacity bytes) and
    // removes it; frames per channel and channels go to the pointers. The
    // first call lets the capture keep data from then on and, with request
    // set, allows a resampler. -1 when no block is queued (frames 0).
    virtual int pull(uint8_t* destination, size_t capacity, int* frames, int* channels, int request);
    virtual int unused(void*, void*, void*, void*, void*) { return -1; }

    size_t queuedBlocks() const;
    bool hasResampler() const;
    int resamplerSamplesPerCall() const;

private:
    void captureLoop();
    void handlePacket(const uint8_t* data, uint32_t frames);
    void makeBlock(const uint8_t* data, uint32_t frames);
    void enqueue(const CaptureBlock& block);

    ClientFactory m_factory;

    mutable std::mutex m_queueMutex;
    std::deque<CaptureBlock> m_queue;

    mutable std::mutex m_formatMutex;
    int m_targetRate = 48000;
    int m_targetChannels = 2;
    int m_deviceRate = 48000;
    int m_deviceChannels = 2;
    std::unique_ptr<AudioResample> m_resampler;
    int m_resamplerSamples = 0;

    std::atomic<bool> m_consumerActive{false};
    std::atomic<bool> m_resamplerRequest{false};
    std::atomic<bool> m_pulledOnce{false};

    // Only the capture thread touches these while it runs.
    std::vector<uint8_t> m_accumulation;
    uint32_t m_heldFrames = 0;
    uint32_t m_blockFrames = 0;

    std::unique_ptr<WakeEvent> m_stopEvent;
    std::unique_ptr<WakeEvent> m_readyEvent;
    std::thread m_thread;
};

} // namespace webrtc
