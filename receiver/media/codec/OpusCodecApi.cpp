#include "OpusCodecApi.h"

#include <opus.h>

namespace opusapi {

void* createEncoder(int sampleRate, int channels, int application, int bitRate)
{
    int error = 0;
    ::OpusEncoder* e = opus_encoder_create(sampleRate, channels, application, &error);
    if (!e || error != OPUS_OK)
        return nullptr;
    opus_encoder_ctl(e, OPUS_SET_BITRATE(bitRate));
    return e;
}

int encode(void* encoder, const short* pcm, int samplesPerChannel, unsigned char* out, int maxBytes)
{
    if (!encoder)
        return OPUS_INVALID_STATE;
    return opus_encode(static_cast<::OpusEncoder*>(encoder), pcm, samplesPerChannel, out, maxBytes);
}

void destroyEncoder(void* encoder)
{
    if (encoder)
        opus_encoder_destroy(static_cast<::OpusEncoder*>(encoder));
}

void* createDecoder(int sampleRate, int channels)
{
    int error = 0;
    ::OpusDecoder* d = opus_decoder_create(sampleRate, channels, &error);
    if (!d || error != OPUS_OK)
        return nullptr;
    return d;
}

int decode(void* decoder, const unsigned char* packet, int length, short* pcm, int maxSamplesPerChannel)
{
    if (!decoder)
        return OPUS_INVALID_STATE;
    return opus_decode(static_cast<::OpusDecoder*>(decoder), packet, length, pcm, maxSamplesPerChannel, 0);
}

void destroyDecoder(void* decoder)
{
    if (decoder)
        opus_decoder_destroy(static_cast<::OpusDecoder*>(decoder));
}

} // namespace opusapi
