#include "PcmStream.h"

#include <cstring>

PcmStream::PcmStream(int id, int sampleRate, int channels, int bytesPerSample, int samplesPerChunk)
    : m_id(id), m_sampleRate(sampleRate), m_channels(channels)
{
    if (sampleRate == 48000 && channels == 2 && bytesPerSample == 2)
        return;
    // Input is always read as signed 16-bit; bytes per sample only decides
    // whether a conversion is needed.
    m_resampler = std::make_unique<ZpPcmResample>();
    m_resamplerReady = m_resampler->init(channels, sampleRate, samplesPerChunk,
                                         ZpPcmResample::kFormatS16, 2, 48000,
                                         ZpPcmResample::kFormatS16) == 0;
}

PcmStream::~PcmStream()
{
    if (m_resampler)
        m_resampler->uninit();
}

int PcmStream::push(const uint8_t* data, size_t length)
{
    if (data == nullptr)
        return -1;
    if (m_resampler) {
        if (!m_resamplerReady || length != static_cast<size_t>(m_resampler->inputSize()))
            return -1;
        const size_t needed = static_cast<size_t>(m_resampler->outputBytesNeeded());
        if (m_converted.size() < needed)
            m_converted.resize(needed);
        int outLen = 0;
        const int rc = m_resampler->convert(data, static_cast<int>(length), m_converted.data(),
                                            static_cast<int>(m_converted.size()), &outLen);
        if (rc <= 0)
            return -1;
        data = m_converted.data();
        length = static_cast<size_t>(outLen);
    }

    if (m_accumulator.empty())
        m_accumulator.assign(kAccumulatorBytes, 0);
    if (length > kAccumulatorBytes - m_held)
        return -1;

    std::memcpy(m_accumulator.data() + m_held, data, length);
    m_held += length;
    size_t offset = 0;
    while (m_held - offset >= static_cast<size_t>(kFrameBytes)) {
        enqueue(m_accumulator.data() + offset);
        offset += kFrameBytes;
    }
    if (offset > 0) {
        m_held -= offset;
        std::memmove(m_accumulator.data(), m_accumulator.data() + offset, m_held);
    }
    return 0;
}

void PcmStream::enqueue(const uint8_t* frame)
{
    std::lock_guard<std::mutex> lock(m_queueMutex);
    if (m_queue.size() > kQueueLimit) {
        while (m_queue.size() > kQueueKeep)
            m_queue.pop_front();
    }
    m_queue.emplace_back();
    std::memcpy(m_queue.back().data(), frame, kFrameBytes);
}

int PcmStream::pop(uint8_t* dst)
{
    std::lock_guard<std::mutex> lock(m_queueMutex);
    if (m_queue.empty())
        return -1;
    std::memcpy(dst, m_queue.front().data(), kFrameBytes);
    m_queue.pop_front();
    return 0;
}

int PcmStream::dropOne()
{
    std::lock_guard<std::mutex> lock(m_queueMutex);
    if (m_queue.empty())
        return -1;
    m_queue.pop_front();
    return 0;
}

size_t PcmStream::queuedFrames() const
{
    std::lock_guard<std::mutex> lock(m_queueMutex);
    return m_queue.size();
}
