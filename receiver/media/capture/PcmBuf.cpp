#include "PcmBuf.h"

PcmBuf::PcmBuf(const uint8_t* data, size_t length, int channels, int sampleRate)
    : m_channels(channels)
    , m_sampleRate(sampleRate)
    , m_bytes(data && length ? data : nullptr, data && length ? data + length : nullptr)
{
}
