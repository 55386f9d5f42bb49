#pragma once
#include "AudioRecordingSink.h"

#include <cstdint>
#include <memory>

// A microphone: selected by index, opened in the first 16-bit format it
// accepts, recorded on a thread of its own that hands the attached sink one
// block of rate / 100 frames at a time. Operations return 0 or -1.
class AudioRecordingDevice {
public:
    // The implementation of this platform, with the given module id.
    static std::unique_ptr<AudioRecordingDevice> create(int id);

    virtual ~AudioRecordingDevice() = default;

    virtual int init() = 0;
    virtual int setRecordingDevice(uint16_t index) = 0;
    // Attaching sets the sink's rates and channel counts to 0.
    virtual void attachSink(AudioRecordingSink* sink) = 0;
    virtual int recordingIsAvailable(bool* available) = 0;
    // Opens the device; the sink gets the recording rate and channel count.
    virtual int initRecording() = 0;
    virtual bool recordingIsInitialized() const = 0;
    virtual int startRecording() = 0;
    virtual bool recording() const = 0;
    virtual int stopRecording() = 0;
    virtual int terminate() = 0;
};
