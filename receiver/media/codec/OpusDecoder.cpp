#include "OpusDecoder.h"
#include "OpusCodecApi.h"

OpusDecoder::~OpusDecoder()
{
    close();
}

int OpusDecoder::init()
{
    close();
    m_state = opusapi::createDecoder(48000, kChannels);
    return 0;
}

int OpusDecoder::decode(const unsigned char* packet, int length, short* pcm)
{
    if (!packet || length <= 0 || !pcm)
        return -1;
    return opusapi::decode(m_state, packet, length, pcm, kMaxSamplesPerChannel);
}

int OpusDecoder::close()
{
    opusapi::destroyDecoder(m_state);
    m_state = nullptr;
    return 0;
}
