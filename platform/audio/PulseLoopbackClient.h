#pragma once
#include "AudioLoopbackClient.h"

#include <vector>

// Loopback capture through PulseAudio: a record stream on the monitor of the
// default sink (@DEFAULT_MONITOR@) at 48000 Hz, 2 channels, signed 16-bit,
// with 10 ms fragments. A packet is everything recorded since the last one.
class PulseLoopbackClient : public AudioLoopbackClient {
public:
    static constexpr int kRate = 48000;
    static constexpr int kChannels = 2;

    PulseLoopbackClient();
    ~PulseLoopbackClient() override;
    PulseLoopbackClient(const PulseLoopbackClient&) = delete;
    PulseLoopbackClient& operator=(const PulseLoopbackClient&) = delete;

    int activate(AudioMixFormat* mixFormat, int64_t* devicePeriod100ns) override;
    int initialize(const AudioMixFormat& format) override;
    int start() override;
    int nextPacketSize(uint32_t* frames) override;
    int getBuffer(const uint8_t** data, uint32_t* frames, uint32_t* flags) override;
    int releaseBuffer(uint32_t frames) override;
    int stop() override;
    void release() override;

private:
    void takeAvailable();

    struct State;
    std::unique_ptr<State> d;
};
