#include "AudioCapture.h"
#include "CTimeTaskScheduler.h"
#include "MixPcm.h"

#include <algorithm>
#include <cstring>
#include <thread>

AudioCapture::AudioCapture(std::unique_ptr<webrtc::RtcSoundCardCapture> loopback, MicFactory mic)
    : m_scheduler(CTimeTaskScheduler::instance())
    , m_loopback(loopback ? std::move(loopback) : std::make_unique<webrtc::RtcSoundCardCapture>())
    , m_micFactory(std::move(mic))
{
    m_scheduler->start();
}

AudioCapture::~AudioCapture()
{
    stop();
    if (m_mic)
        m_mic->terminate();
    m_mic.reset();
    m_micSink.reset();
    m_loopback.reset();
}

std::shared_ptr<CaptureRing> AudioCapture::ring() const
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    return m_ring;
}

void AudioCapture::setUpMicrophone(int index)
{
    if (m_mic) {
        m_mic->terminate();
        m_mic.reset();
    }
    m_mic = m_micFactory ? m_micFactory(100) : AudioRecordingDevice::create(100);
    if (!m_mic)
        return;
    m_mic->init();
    m_mic->setRecordingDevice(uint16_t(index));
    m_micSink = std::make_unique<MicSink>();
    m_mic->attachSink(m_micSink.get());
    bool available = false;
    m_mic->recordingIsAvailable(&available);
    m_mic->initRecording();
    m_mic->recordingIsInitialized();
    m_mic->startRecording();
    m_mic->recording();
}

bool AudioCapture::start(int bytes, bool microphone, int microphoneIndex)
{
    if (m_started)
        return true;
    const size_t size = size_t(std::max(0, bytes));
    {
        std::lock_guard<std::mutex> lock(m_stateMutex);
        m_systemBuffer = std::make_shared<std::vector<uint8_t>>(size);
        m_micBuffer = std::make_shared<std::vector<uint8_t>>(size);
        m_mixBuffer = std::make_shared<std::vector<uint8_t>>(size);
    }
    m_loopback->configure(kRate, kChannels, 0);
    if (microphone) {
        std::thread setUp([this, microphoneIndex] { setUpMicrophone(microphoneIndex); });
        setUp.join();
    }
    {
        std::lock_guard<std::mutex> lock(m_stateMutex);
        m_ring = std::make_shared<CaptureRing>(size);
    }
    if (m_loopback->start() == -1)
        return false;
    m_taskId = m_scheduler->addTask(this, 10);
    m_started = true;
    return true;
}

void AudioCapture::stop()
{
    if (!m_started)
        return;
    m_scheduler->removeTask(m_taskId);
    m_loopback->stop();
    if (m_mic)
        m_mic->stopRecording();
    m_started = false;
}

void AudioCapture::onTimer(int32_t taskId)
{
    if (taskId != m_taskId)
        return;
    std::shared_ptr<std::vector<uint8_t>> system, mic, mix;
    std::shared_ptr<CaptureRing> ring;
    {
        std::lock_guard<std::mutex> lock(m_stateMutex);
        system = m_systemBuffer;
        mic = m_micBuffer;
        mix = m_mixBuffer;
        ring = m_ring;
    }
    if (!system || !ring)
        return;
    int frames = 0, channels = 0;
    m_loopback->pull(system->data(), system->size(), &frames, &channels, 1);
    const size_t systemBytes = std::min(size_t(frames) * size_t(channels) * 2, system->size());

    if (!m_micSink) {
        if (frames != 0 && channels != 0)
            ring->write(system->data(), systemBytes);
        return;
    }
    const size_t n = m_micSink->takeBlock(mic->data(), mic->size());
    if (n == 0) {
        if (frames != 0)
            ring->write(system->data(), systemBytes);
    } else if (frames == 0) {
        ring->write(mic->data(), n);
    } else {
        // A shorter microphone block adds silence to the rest.
        if (n < systemBytes)
            std::memset(mic->data() + n, 0, systemBytes - n);
        const int16_t* inputs[2] = {reinterpret_cast<const int16_t*>(system->data()),
                                    reinterpret_cast<const int16_t*>(mic->data())};
        const int samples = int(std::min(systemBytes, mix->size()) / 2);
        mixPcm(inputs, 2, samples, reinterpret_cast<int16_t*>(mix->data()));
        ring->write(mix->data(), size_t(samples) * 2);
    }
}

int AudioCapture::read(uint8_t* destination, int frames)
{
    const std::shared_ptr<CaptureRing> r = ring();
    if (!r || frames <= 0)
        return 0;
    const size_t unreadFrames = r->unread() * 8 / kBitsPerSample / kChannels;
    if (unreadFrames < size_t(frames))
        return 0;
    const size_t bytes = size_t(frames) * kBitsPerSample / 8 * kChannels;
    return r->read(destination, bytes) < 0 ? 0 : frames;
}
