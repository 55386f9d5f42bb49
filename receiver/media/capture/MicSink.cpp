#include "MicSink.h"

#include <algorithm>
#include <cstring>

MicSink::MicSink()
    : m_scratch(kScratchBytes)
{
}

MicSink::~MicSink() = default;

void MicSink::setRecordingSampleRate(uint32_t rate)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (rate == m_recordingRate)
        return;
    m_recordingRate = rate;
    rebuildResampler();
}

void MicSink::setRecordingChannels(uint32_t channels)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (channels == m_recordingChannels)
        return;
    m_recordingChannels = channels;
    rebuildResampler();
}

void MicSink::setPlayoutSampleRate(uint32_t rate)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_playoutRate = rate;
}

void MicSink::setPlayoutChannels(uint32_t channels)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_playoutChannels = channels;
}

void MicSink::rebuildResampler()
{
    if (m_recordingRate == 0 || m_recordingChannels == 0)
        return;
    m_resampler.reset();
    auto resampler = std::make_unique<AudioResample>();
    if (resampler->init(int(m_recordingChannels), int(m_recordingRate), int(m_recordingRate / 100),
                        AudioResample::kFormatS16, 2, 48000, AudioResample::kFormatS16)
        == 0)
        m_resampler = std::move(resampler);
}

void MicSink::deliver(const int16_t* samples, uint32_t frames)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (!m_resampler || !samples)
        return;
    int out = 0;
    const int r = m_resampler->convert(reinterpret_cast<const uint8_t*>(samples),
                                       int(frames * m_recordingChannels * 2), m_scratch.data(),
                                       int(m_scratch.size()), &out);
    m_blocks.push_back(std::make_shared<PcmBuf>(m_scratch.data(), r < 0 ? 0 : size_t(out), 2, 48000));
    while (m_blocks.size() > kMaxBlocks)
        m_blocks.pop_front();
}

size_t MicSink::takeBlock(uint8_t* destination, size_t capacity)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (m_blocks.empty())
        return 0;
    const std::shared_ptr<PcmBuf> block = m_blocks.front();
    m_blocks.pop_front();
    const size_t n = destination ? std::min(block->length(), capacity) : 0;
    if (n)
        std::memcpy(destination, block->data(), n);
    return n;
}

bool MicSink::hasResampler() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_resampler != nullptr;
}

size_t MicSink::queued() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_blocks.size();
}
