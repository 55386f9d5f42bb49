#pragma once
#include <cstdint>
#include <memory>

// Format of an audio endpoint's shared mix, or of a stream opened on it.
struct AudioMixFormat {
    int sampleRate = 0;
    int channels = 0;
    int bitsPerSample = 0;
};

// Recording of what the default playback endpoint plays (loopback), in
// packets that are taken one at a time: size, buffer, release. Every
// operation returns 0 or a negative failure. One thread uses one object.
class AudioLoopbackClient {
public:
    // The packet holds no sound; its bytes are zero.
    static constexpr uint32_t kFlagSilent = 0x2;

    // The implementation of this platform.
    static std::unique_ptr<AudioLoopbackClient> create();

    virtual ~AudioLoopbackClient() = default;

    // Opens the default playback endpoint: its mix format and its period in
    // units of 100 ns.
    virtual int activate(AudioMixFormat* mixFormat, int64_t* devicePeriod100ns) = 0;
    // Sets up loopback capture in format (16-bit PCM of the mix's rate and channels).
    virtual int initialize(const AudioMixFormat& format) = 0;
    virtual int start() = 0;
    // Frames of the next packet; 0 when none waits.
    virtual int nextPacketSize(uint32_t* frames) = 0;
    // The next packet; valid until releaseBuffer.
    virtual int getBuffer(const uint8_t** data, uint32_t* frames, uint32_t* flags) = 0;
    virtual int releaseBuffer(uint32_t frames) = 0;
    virtual int stop() = 0;
    // Gives up the endpoint; activate may be called again.
    virtual void release() = 0;
};
