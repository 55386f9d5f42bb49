#include "OpusEncoder.h"
#include "OpusCodecApi.h"

namespace {
constexpr int kApplicationAudio = 2049;
}

OpusEncoder::~OpusEncoder()
{
    destroy();
}

int OpusEncoder::create()
{
    destroy();
    m_state = opusapi::createEncoder(48000, 2, kApplicationAudio, 64000);
    return 0;
}

int OpusEncoder::encode(const short* pcm, unsigned char* out)
{
    if (!pcm || !out)
        return -1;
    return opusapi::encode(m_state, pcm, kSamplesPerChannel, out, kMaxPacketBytes);
}

void OpusEncoder::destroy()
{
    opusapi::destroyEncoder(m_state);
    m_state = nullptr;
}
