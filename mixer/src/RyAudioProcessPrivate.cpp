#include "RyAudioProcessPrivate.h"

#include "CTimeTaskScheduler.h"
#include "MixPcm.h"
#include "RyAudioProcess.h"

#include <cstring>

namespace {

// Scales length / 2 signed 16-bit samples of src into dst; an odd last byte is copied.
void scaleSamples(const uint8_t* src, size_t length, int volume, uint8_t* dst)
{
    const double factor = volume / 100.0;
    const size_t samples = length / 2;
    for (size_t i = 0; i < samples; ++i) {
        int16_t x;
        std::memcpy(&x, src + 2 * i, 2);
        const double scaled = x * factor;
        int16_t y;
        if (scaled >= 32767.0)
            y = 32767;
        else if (scaled <= -32768.0)
            y = -32768;
        else
            y = static_cast<int16_t>(static_cast<int32_t>(scaled));
        std::memcpy(dst + 2 * i, &y, 2);
    }
    if (length % 2 != 0)
        dst[length - 1] = src[length - 1];
}

} // namespace

RyAudioProcessPrivate::RyAudioProcessPrivate(CTimeTaskScheduler* scheduler)
    : m_scheduler(scheduler)
{
    std::memset(m_scratch, 0, sizeof(m_scratch));
}

RyAudioProcessPrivate::~RyAudioProcessPrivate()
{
    stop();
    std::lock_guard<std::mutex> lock(m_lock);
    m_streams.clear();
    m_volumes.clear();
}

void RyAudioProcessPrivate::setCallback(RyAudioProcessCallback* callback)
{
    m_callback.store(callback);
}

void RyAudioProcessPrivate::setChannelVolume(int channelId, int volume)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_volumes[channelId] = volume;
}

void RyAudioProcessPrivate::createStream(int channelId, int sampleRate, int channels,
                                         int bytesPerSample, int samplesPerChunk)
{
    m_streams[channelId] = std::make_unique<PcmStream>(channelId, sampleRate, channels,
                                                       bytesPerSample, samplesPerChunk);
    m_volumes[channelId] = 100;
}

int RyAudioProcessPrivate::createAudioPcm(int channelId, int sampleRate, int channels,
                                          int bytesPerSample, int samplesPerChunk)
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_streams.find(channelId) == m_streams.end())
            createStream(channelId, sampleRate, channels, bytesPerSample, samplesPerChunk);
        else
            m_volumes[channelId] = 100;
    }
    syncTask();
    return 0;
}

void RyAudioProcessPrivate::closeAudioPcm(int channelId)
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_streams.erase(channelId) == 0)
            return;
    }
    syncTask();
}

void RyAudioProcessPrivate::insertPcmData(int channelId, const unsigned char* data, size_t length,
                                          int sampleRate, int channels, int samplesPerChunk)
{
    bool created = false;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        created = insertLocked(channelId, data, length, sampleRate, channels, samplesPerChunk);
    }
    // Only a new stream can make the task due; the chunk is queued already,
    // so the first tick finds it.
    if (created)
        syncTask();
}

bool RyAudioProcessPrivate::insertLocked(int channelId, const unsigned char* data, size_t length,
                                         int sampleRate, int channels, int samplesPerChunk)
{
    bool created = false;
    auto it = m_streams.find(channelId);
    if (it == m_streams.end() || it->second->sampleRate() != sampleRate
        || it->second->channels() != channels) {
        createStream(channelId, sampleRate, channels, 2, samplesPerChunk);
        it = m_streams.find(channelId);
        created = true;
    }
    if (data == nullptr || length == 0)
        return created;

    const int volume = m_volumes[channelId];
    const uint8_t* chunk = data;
    if (volume != 100) {
        // The caller's buffer stays as it is; the scaled copy goes into the stream.
        if (m_scaled.size() < length)
            m_scaled.resize(length);
        scaleSamples(data, length, volume, m_scaled.data());
        chunk = m_scaled.data();
    }
    (void)it->second->push(chunk, length);
    return created;
}

void RyAudioProcessPrivate::start()
{
    std::lock_guard<std::mutex> run(m_runLock);
    if (m_started.load())
        return;
    m_scheduler->start();
    // Registered suspended; the check below makes it active when a stream
    // exists already.
    m_taskId.store(m_scheduler->addTask(this, kPeriodMs, true));
    m_ticking = false;
    m_started.store(true);
    if (streamCount() != 0) {
        m_scheduler->resumeTask(m_taskId.load());
        m_ticking = true;
    }
}

void RyAudioProcessPrivate::stop()
{
    std::lock_guard<std::mutex> run(m_runLock);
    if (!m_started.load())
        return;
    m_started.store(false);
    // Waits for a tick in progress; no tick of this mixer starts afterwards.
    m_scheduler->removeTask(m_taskId.load());
    m_taskId.store(-1);
    m_ticking = false;
    m_scheduler->stop();
    std::lock_guard<std::mutex> lock(m_lock);
    m_streams.clear();
}

void RyAudioProcessPrivate::syncTask()
{
    std::lock_guard<std::mutex> run(m_runLock);
    if (!m_started.load())
        return;
    // The count is read after the caller's change, under m_runLock: of two
    // racing changes the later check sees both.
    const bool wanted = streamCount() != 0;
    if (wanted == m_ticking)
        return;
    if (wanted)
        m_scheduler->resumeTask(m_taskId.load());
    else
        m_scheduler->suspendTask(m_taskId.load());
    m_ticking = wanted;
}

bool RyAudioProcessPrivate::isTicking() const
{
    std::lock_guard<std::mutex> run(m_runLock);
    return m_ticking;
}

void RyAudioProcessPrivate::onTimer(int32_t taskId)
{
    if (taskId != m_taskId.load())
        return;
    mixTick();
}

void RyAudioProcessPrivate::mixTick()
{
    std::memset(m_scratch, 0, sizeof(m_scratch));
    size_t streams = 0;
    int filled = 0;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        streams = m_streams.size();
        for (auto& entry : m_streams) {
            PcmStream& stream = *entry.second;
            if (filled < kSlots) {
                if (stream.pop(reinterpret_cast<uint8_t*>(m_scratch[filled])) == 0)
                    ++filled;
            } else {
                // No slot left in this tick: the frame is dropped so that the
                // channel stays in time with the others.
                (void)stream.dropOne();
            }
        }
    }

    RyAudioProcessCallback* callback = m_callback.load();
    if (callback == nullptr || streams == 0)
        return;

    const int16_t* inputs[kSlots];
    for (int k = 0; k < filled; ++k)
        inputs[k] = m_scratch[k];
    int16_t out[kFrameSamples];
    mixPcm(inputs, filled, kFrameSamples, out);
    callback->onPcmData(reinterpret_cast<const unsigned char*>(out),
                        static_cast<int>(sizeof(out)), 48000, 2, 2);
}

bool RyAudioProcessPrivate::channelVolume(int channelId, int* volume) const
{
    std::lock_guard<std::mutex> lock(m_lock);
    const auto it = m_volumes.find(channelId);
    if (it == m_volumes.end())
        return false;
    if (volume != nullptr)
        *volume = it->second;
    return true;
}

size_t RyAudioProcessPrivate::streamCount() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_streams.size();
}

long RyAudioProcessPrivate::queuedFrames(int channelId) const
{
    std::lock_guard<std::mutex> lock(m_lock);
    const auto it = m_streams.find(channelId);
    if (it == m_streams.end())
        return -1;
    return static_cast<long>(it->second->queuedFrames());
}
