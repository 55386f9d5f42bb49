#include "RyAudioCaptrue.h"
#include "CTimeTaskScheduler.h"

#include <algorithm>

RyAudioCaptrue::RyAudioCaptrue(std::unique_ptr<AudioCapture> capture)
    : m_scheduler(CTimeTaskScheduler::instance())
    , m_scratch(size_t(AudioCapture::kChannels) * AudioCapture::kRate / 100 * 2)
{
    m_scheduler->start();
    m_capture = capture ? std::move(capture) : std::make_unique<AudioCapture>();
}

RyAudioCaptrue::~RyAudioCaptrue()
{
    stop();
    m_capture.reset();
}

bool RyAudioCaptrue::start(bool microphone, int microphoneIndex)
{
    if (m_started)
        return true;
    m_started = true;
    const bool ok = m_capture->start(kRingBytes, microphone, microphoneIndex);
    m_taskId = m_scheduler->addTask(this, 10);
    return ok;
}

void RyAudioCaptrue::stop()
{
    if (!m_started)
        return;
    m_started = false;
    m_capture->stop();
    m_scheduler->removeTask(m_taskId);
}

void RyAudioCaptrue::setCallback(const Callback& callback)
{
    std::lock_guard<std::mutex> lock(m_callbackMutex);
    m_callback = callback;
}

void RyAudioCaptrue::onTimer(int32_t taskId)
{
    if (taskId != m_taskId)
        return;
    std::fill(m_scratch.begin(), m_scratch.end(), uint8_t(0));
    const int got = m_capture->read(m_scratch.data(), kFrames);
    Callback cb;
    {
        std::lock_guard<std::mutex> lock(m_callbackMutex);
        cb = m_callback;
    }
    if (got != kFrames || !cb)
        return;
    cb(m_scratch.data(), kFrames, AudioCapture::kChannels, AudioCapture::kRate);
}
