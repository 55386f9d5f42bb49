#pragma once
#include "AudioRecordingDevice.h"

#include <atomic>
#include <mutex>
#include <thread>

struct pa_simple;

// A microphone through PulseAudio: index 0 is the server's default source
// (the only one offered). Formats are tried in the order 48000, 44100,
// 16000, 96000, 32000, 8000 Hz, each with 2 and then 1 channels.
class PulseRecordingDevice : public AudioRecordingDevice {
public:
    explicit PulseRecordingDevice(int id);
    ~PulseRecordingDevice() override;
    PulseRecordingDevice(const PulseRecordingDevice&) = delete;
    PulseRecordingDevice& operator=(const PulseRecordingDevice&) = delete;

    int init() override;
    int setRecordingDevice(uint16_t index) override;
    void attachSink(AudioRecordingSink* sink) override;
    int recordingIsAvailable(bool* available) override;
    int initRecording() override;
    bool recordingIsInitialized() const override;
    int startRecording() override;
    bool recording() const override;
    int stopRecording() override;
    int terminate() override;

    int id() const { return m_id; }

private:
    void captureLoop();

    int m_id;
    bool m_initialised = false;
    bool m_deviceSelected = false;
    std::mutex m_lock; // the device's own lock, held while the sink gets a block
    AudioRecordingSink* m_sink = nullptr;
    pa_simple* m_stream = nullptr;
    int m_rate = 0;
    int m_channels = 0;
    std::atomic<bool> m_recording{false};
    std::thread m_thread;
};
