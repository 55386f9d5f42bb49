#pragma once

#include <cstdint>

struct SwrContext;

// Converts fixed-size chunks of interleaved PCM from one rate and channel
// count to another. Every chunk handed to convert must hold exactly the
// samples per call given to init (inputSize() bytes).
class ZpPcmResample {
public:
    // Sample format codes as FFmpeg numbers them; only interleaved formats are accepted.
    static constexpr int kFormatS16 = 1;

    ZpPcmResample() = default;
    virtual ~ZpPcmResample();
    ZpPcmResample(const ZpPcmResample&) = delete;
    ZpPcmResample& operator=(const ZpPcmResample&) = delete;

    // 0 on success, -1 when the formats cannot be converted.
    int init(int inChannels, int inRate, int inSamplesPerCall, int inFormat,
             int outChannels, int outRate, int outFormat);
    // Converts one chunk into dst, which holds dstCapacity bytes. Returns the
    // bytes written (also stored in *outLen), or -1 when the chunk has the
    // wrong length, the result would not fit dst, or the conversion failed.
    int convert(const uint8_t* in, int inLen, uint8_t* dst, int dstCapacity, int* outLen);
    // Frees the buffers and the context; init may be called again afterwards.
    int uninit();

    // Bytes the next convert may write at most (depends on the samples the
    // converter still holds); 0 before init.
    int outputBytesNeeded() const;

    int inputSize() const { return m_inSize; }
    int outputCapacity() const { return m_outCapacity; }
    int inputChannels() const { return m_inChannels; }
    int outputChannels() const { return m_outChannels; }
    uint64_t inputLayout() const { return m_inLayout; }
    uint64_t outputLayout() const { return m_outLayout; }

    // The channel layout mask used for a channel count; 0 when there is none.
    static uint64_t layoutForChannels(int channels);

private:
    int64_t outputSamplesNeeded() const;

    uint64_t m_inLayout = 0;
    uint64_t m_outLayout = 0;
    int m_inChannels = 0;
    int m_outChannels = 0;
    int m_inSamples = 0;
    int m_outSamples = 0;
    int m_inRate = 0;
    int m_outRate = 0;
    int m_inFormat = kFormatS16;
    int m_outFormat = kFormatS16;
    int m_outBytesPerSample = 0;
    SwrContext* m_ctx = nullptr;
    uint8_t** m_inData = nullptr;
    uint8_t** m_outData = nullptr;
    int m_inSize = 0;
    int m_inLineSize = 0;
    int m_outLineSize = 0;
    int m_outCapacity = 0;
};
