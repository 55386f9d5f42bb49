#include "RtcSoundCardCapture.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

namespace webrtc {

namespace {
using Clock = std::chrono::steady_clock;

// Debugger output of the capture.
void debugOutput(const char* text)
{
    std::fputs(text, stderr);
}
} // namespace

RtcSoundCardCapture::RtcSoundCardCapture(ClientFactory factory)
    : m_factory(std::move(factory))
{
}

RtcSoundCardCapture::~RtcSoundCardCapture()
{
    stop();
}

int RtcSoundCardCapture::configure(int targetRate, int targetChannels, int)
{
    std::lock_guard<std::mutex> lock(m_formatMutex);
    m_targetRate = targetRate;
    m_targetChannels = targetChannels;
    return 0;
}

int RtcSoundCardCapture::start()
{
    if (m_thread.joinable())
        return 0;
    m_stopEvent = std::make_unique<WakeEvent>();
    m_readyEvent = std::make_unique<WakeEvent>();
    m_thread = std::thread([this] { captureLoop(); });
    if (!m_readyEvent->wait(kReadyWaitMs)) {
        stop();
        return -1;
    }
    return 0;
}

void RtcSoundCardCapture::stop()
{
    if (m_stopEvent)
        m_stopEvent->set();
    if (m_thread.joinable())
        m_thread.join();
    m_stopEvent.reset();
    m_readyEvent.reset();
    m_accumulation.clear();
    m_accumulation.shrink_to_fit();
    m_heldFrames = 0;
}

int RtcSoundCardCapture::pull(uint8_t* destination, size_t capacity, int* frames, int* channels, int request)
{
    if (!m_pulledOnce.exchange(true)) {
        m_resamplerRequest.store(request != 0);
        m_consumerActive.store(true);
    }
    if (frames)
        *frames = 0;
    std::lock_guard<std::mutex> lock(m_queueMutex);
    if (m_queue.empty())
        return -1;
    const CaptureBlock& block = m_queue.front();
    const size_t n = destination ? std::min<size_t>(block.length, capacity) : 0;
    if (n)
        std::memcpy(destination, block.data, n);
    if (frames)
        *frames = block.channels ? int(n / 2 / block.channels) : 0;
    if (channels)
        *channels = int(block.channels);
    m_queue.pop_front();
    return 0;
}

size_t RtcSoundCardCapture::queuedBlocks() const
{
    std::lock_guard<std::mutex> lock(m_queueMutex);
    return m_queue.size();
}

bool RtcSoundCardCapture::hasResampler() const
{
    std::lock_guard<std::mutex> lock(m_formatMutex);
    return m_resampler != nullptr;
}

int RtcSoundCardCapture::resamplerSamplesPerCall() const
{
    std::lock_guard<std::mutex> lock(m_formatMutex);
    return m_resampler ? m_resamplerSamples : 0;
}

void RtcSoundCardCapture::captureLoop()
{
    std::unique_ptr<AudioLoopbackClient> client = m_factory ? m_factory() : AudioLoopbackClient::create();
    if (!client)
        return;
    AudioMixFormat format;
    int64_t period = 0;
    if (client->activate(&format, &period) != 0) {
        client->release();
        return;
    }
    format.bitsPerSample = 16; // 16-bit PCM of the mix's rate and channels
    if (format.sampleRate <= 0 || format.channels <= 0 || client->initialize(format) != 0) {
        client->release();
        return;
    }
    const auto periodTime = std::chrono::milliseconds(std::max<int64_t>(1, period / 10000));
    if (client->start() != 0) {
        client->release();
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_formatMutex);
        m_deviceRate = format.sampleRate;
        m_deviceChannels = format.channels;
    }
    m_blockFrames = uint32_t(format.sampleRate / 100);
    m_heldFrames = 0;
    m_readyEvent->set();

    bool toldInactive = false;
    auto due = Clock::now() + periodTime;
    for (;;) {
        const auto now = Clock::now();
        const auto wait = due > now ? std::chrono::duration_cast<std::chrono::milliseconds>(due - now).count() : 0;
        if (m_stopEvent->wait(uint32_t(wait)))
            break;
        due += periodTime;
        if (due < Clock::now())
            due = Clock::now() + periodTime; // missed expiries are not made up

        uint32_t frames = 0;
        if (client->nextPacketSize(&frames) != 0) {
            debugOutput("capture GetNextPacketSize error \n");
            break;
        }
        if (frames == 0)
            continue;
        const uint8_t* data = nullptr;
        uint32_t got = 0, flags = 0;
        if (client->getBuffer(&data, &got, &flags) != 0) {
            debugOutput("capture GetBuffer error\n");
            break;
        }
        if (!m_consumerActive.load()) {
            client->releaseBuffer(got);
            if (!toldInactive)
                debugOutput("rtc_init_esample\n");
            toldInactive = true;
            continue;
        }
        if (m_resamplerRequest.exchange(false)) {
            std::lock_guard<std::mutex> lock(m_formatMutex);
            if (m_deviceRate != m_targetRate || m_deviceChannels != m_targetChannels) {
                auto resampler = std::make_unique<AudioResample>();
                if (resampler->init(m_deviceChannels, m_deviceRate, m_deviceRate / 100, AudioResample::kFormatS16,
                                    m_targetChannels, m_targetRate, AudioResample::kFormatS16)
                    == 0) {
                    m_resampler = std::move(resampler);
                    m_resamplerSamples = m_deviceRate / 100;
                }
            }
        }
        handlePacket(data, got);
        client->releaseBuffer(got);
    }
    if (client->stop() == 0)
        debugOutput("capture stop\n");
    client->release();
}

void RtcSoundCardCapture::handlePacket(const uint8_t* data, uint32_t frames)
{
    if (!data || m_blockFrames == 0)
        return;
    const size_t frameBytes = size_t(m_deviceChannels) * 2;
    if (frames == m_blockFrames && m_heldFrames == 0) {
        makeBlock(data, frames);
        return;
    }
    // Held frames go first, so that the sound keeps its order.
    if (m_accumulation.empty())
        m_accumulation.resize(size_t(m_blockFrames) * frameBytes);
    uint32_t offset = 0;
    while (m_heldFrames + (frames - offset) >= m_blockFrames) {
        const uint32_t need = m_blockFrames - m_heldFrames;
        std::memcpy(m_accumulation.data() + size_t(m_heldFrames) * frameBytes, data + size_t(offset) * frameBytes,
                    size_t(need) * frameBytes);
        makeBlock(m_accumulation.data(), m_blockFrames);
        m_heldFrames = 0;
        offset += need;
    }
    const uint32_t rest = frames - offset;
    std::memcpy(m_accumulation.data() + size_t(m_heldFrames) * frameBytes, data + size_t(offset) * frameBytes,
                size_t(rest) * frameBytes);
    m_heldFrames += rest;
}

void RtcSoundCardCapture::makeBlock(const uint8_t* data, uint32_t frames)
{
    CaptureBlock block;
    {
        std::lock_guard<std::mutex> lock(m_formatMutex);
        const int inBytes = int(frames) * m_deviceChannels * 2;
        if (m_resampler) {
            int out = 0;
            const int r = m_resampler->convert(data, inBytes, block.data, int(CaptureBlock::kCapacity), &out);
            block.length = r < 0 ? 0 : uint32_t(out / 2) * 2;
            block.channels = uint32_t(m_targetChannels);
        } else {
            block.length = std::min<uint32_t>(uint32_t(inBytes), CaptureBlock::kCapacity);
            std::memcpy(block.data, data, block.length);
            block.channels = uint32_t(m_deviceChannels);
        }
    }
    enqueue(block);
}

void RtcSoundCardCapture::enqueue(const CaptureBlock& block)
{
    std::lock_guard<std::mutex> lock(m_queueMutex);
    while (m_queue.size() >= kMaxBlocks)
        m_queue.pop_front();
    m_queue.push_back(block);
}

} // namespace webrtc
