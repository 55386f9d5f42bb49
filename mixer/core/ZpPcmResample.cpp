#include "ZpPcmResample.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/mathematics.h>
#include <libavutil/mem.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

#include <cstring>

ZpPcmResample::~ZpPcmResample()
{
    uninit();
}

uint64_t ZpPcmResample::layoutForChannels(int channels)
{
    switch (channels) {
    case 1: return AV_CH_LAYOUT_MONO;
    case 2: return AV_CH_LAYOUT_STEREO;
    case 3: return AV_CH_LAYOUT_SURROUND;
    case 4: return AV_CH_LAYOUT_4POINT0;
    case 5: return AV_CH_LAYOUT_4POINT1;
    case 6: return AV_CH_LAYOUT_5POINT1_BACK;
    case 7: return AV_CH_LAYOUT_6POINT1; // the default seven-channel layout
    default: return 0;
    }
}

static bool interleavedFormat(int format)
{
    if (format < 0 || format >= AV_SAMPLE_FMT_NB)
        return false;
    return av_sample_fmt_is_planar(static_cast<AVSampleFormat>(format)) == 0;
}

static void freeSamples(uint8_t*** data)
{
    if (*data == nullptr)
        return;
    av_freep(&(*data)[0]);
    av_freep(data);
}

int ZpPcmResample::init(int inChannels, int inRate, int inSamplesPerCall, int inFormat,
                        int outChannels, int outRate, int outFormat)
{
    uninit();
    if (inRate <= 0 || outRate <= 0 || inSamplesPerCall <= 0
        || !interleavedFormat(inFormat) || !interleavedFormat(outFormat))
        return -1;

    m_inLayout = layoutForChannels(inChannels);
    m_outLayout = layoutForChannels(outChannels);
    m_inRate = inRate;
    m_outRate = outRate;
    m_inFormat = inFormat;
    m_outFormat = outFormat;
    m_inSamples = inSamplesPerCall;

    AVChannelLayout inLayout{};
    AVChannelLayout outLayout{};
    if (m_inLayout == 0 || m_outLayout == 0
        || av_channel_layout_from_mask(&inLayout, m_inLayout) < 0
        || av_channel_layout_from_mask(&outLayout, m_outLayout) < 0)
        return -1;
    m_inChannels = inLayout.nb_channels;
    m_outChannels = outLayout.nb_channels;

    const int rc = swr_alloc_set_opts2(&m_ctx,
                                       &outLayout, static_cast<AVSampleFormat>(outFormat), outRate,
                                       &inLayout, static_cast<AVSampleFormat>(inFormat), inRate,
                                       0, nullptr);
    av_channel_layout_uninit(&inLayout);
    av_channel_layout_uninit(&outLayout);
    if (rc < 0 || m_ctx == nullptr || swr_init(m_ctx) < 0)
        return -1;

    const auto inFmt = static_cast<AVSampleFormat>(inFormat);
    const auto outFmt = static_cast<AVSampleFormat>(outFormat);
    if (av_samples_alloc_array_and_samples(&m_inData, &m_inLineSize, m_inChannels,
                                           m_inSamples, inFmt, 0) < 0)
        return -1;
    // Chunks hold exactly samples per call × channels × bytes per sample; the
    // buffer's own size may be rounded up for alignment.
    m_inSize = m_inSamples * m_inChannels * av_get_bytes_per_sample(inFmt);

    m_outSamples = static_cast<int>(av_rescale_rnd(m_inSamples, outRate, inRate, AV_ROUND_UP));
    if (av_samples_alloc_array_and_samples(&m_outData, &m_outLineSize, m_outChannels,
                                           m_outSamples, outFmt, 0) < 0)
        return -1;
    m_outCapacity = m_outSamples;
    m_outBytesPerSample = av_get_bytes_per_sample(outFmt);
    return 0;
}

int64_t ZpPcmResample::outputSamplesNeeded() const
{
    return av_rescale_rnd(swr_get_delay(m_ctx, m_inRate) + m_inSamples,
                          m_outRate, m_inRate, AV_ROUND_UP);
}

int ZpPcmResample::outputBytesNeeded() const
{
    if (m_ctx == nullptr || m_outData == nullptr)
        return 0;
    return static_cast<int>(outputSamplesNeeded() * m_outChannels * m_outBytesPerSample);
}

int ZpPcmResample::convert(const uint8_t* in, int inLen, uint8_t* dst, int dstCapacity, int* outLen)
{
    if (outLen != nullptr)
        *outLen = 0;
    if (m_ctx == nullptr || m_inData == nullptr || m_outData == nullptr
        || in == nullptr || dst == nullptr || inLen != m_inSize)
        return -1;

    const int64_t wanted = outputSamplesNeeded();
    if (wanted <= 0 || wanted > 0x7fffffff / (m_outChannels * m_outBytesPerSample)
        || wanted * m_outChannels * m_outBytesPerSample > dstCapacity)
        return -1;

    if (wanted > m_outCapacity) {
        av_freep(&m_outData[0]);
        m_outCapacity = 0;
        if (av_samples_alloc(m_outData, &m_outLineSize, m_outChannels, static_cast<int>(wanted),
                             static_cast<AVSampleFormat>(m_outFormat), 1) < 0)
            return -1;
        m_outCapacity = static_cast<int>(wanted);
    }
    m_outSamples = static_cast<int>(wanted);

    std::memcpy(m_inData[0], in, static_cast<size_t>(inLen));
    const int converted = swr_convert(m_ctx, m_outData, m_outSamples,
                                      const_cast<const uint8_t**>(m_inData), m_inSamples);
    if (converted < 0)
        return -1;

    const int bytes = converted * m_outChannels * m_outBytesPerSample;
    std::memcpy(dst, m_outData[0], static_cast<size_t>(bytes));
    if (outLen != nullptr)
        *outLen = bytes;
    return bytes;
}

int ZpPcmResample::uninit()
{
    freeSamples(&m_inData);
    freeSamples(&m_outData);
    swr_free(&m_ctx);
    m_inSize = 0;
    m_outCapacity = 0;
    return 0;
}
