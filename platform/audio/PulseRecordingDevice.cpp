#include "PulseRecordingDevice.h"

#include <pulse/error.h>
#include <pulse/simple.h>

#include <vector>

std::unique_ptr<AudioRecordingDevice> AudioRecordingDevice::create(int id)
{
    return std::make_unique<PulseRecordingDevice>(id);
}

PulseRecordingDevice::PulseRecordingDevice(int id)
    : m_id(id)
{
}

PulseRecordingDevice::~PulseRecordingDevice()
{
    terminate();
}

int PulseRecordingDevice::init()
{
    m_initialised = true;
    return 0;
}

int PulseRecordingDevice::setRecordingDevice(uint16_t index)
{
    if (!m_initialised || m_recording.load())
        return -1;
    m_deviceSelected = index == 0;
    return m_deviceSelected ? 0 : -1;
}

void PulseRecordingDevice::attachSink(AudioRecordingSink* sink)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_sink = sink;
    if (m_sink) {
        m_sink->setRecordingSampleRate(0);
        m_sink->setRecordingChannels(0);
        m_sink->setPlayoutSampleRate(0);
        m_sink->setPlayoutChannels(0);
    }
}

int PulseRecordingDevice::recordingIsAvailable(bool* available)
{
    const bool ok = m_initialised && m_deviceSelected;
    if (available)
        *available = ok;
    return ok ? 0 : -1;
}

int PulseRecordingDevice::initRecording()
{
    if (!m_initialised || !m_deviceSelected || m_recording.load())
        return -1;
    if (m_stream)
        return 0;
    static const int kRates[] = {48000, 44100, 16000, 96000, 32000, 8000};
    for (int rate : kRates)
        for (int channels = 2; channels >= 1; --channels) {
            const pa_sample_spec spec{PA_SAMPLE_S16LE, uint32_t(rate), uint8_t(channels)};
            pa_buffer_attr attr;
            attr.maxlength = uint32_t(-1);
            attr.tlength = uint32_t(-1);
            attr.prebuf = uint32_t(-1);
            attr.minreq = uint32_t(-1);
            attr.fragsize = uint32_t(rate / 100 * channels * 2);
            int error = 0;
            m_stream = pa_simple_new(nullptr, "microphone", PA_STREAM_RECORD, nullptr, "microphone", &spec, nullptr,
                                     &attr, &error);
            if (m_stream) {
                m_rate = rate;
                m_channels = channels;
                std::lock_guard<std::mutex> lock(m_lock);
                if (m_sink) {
                    m_sink->setRecordingSampleRate(uint32_t(rate));
                    m_sink->setRecordingChannels(uint32_t(channels));
                }
                return 0;
            }
        }
    return -1;
}

bool PulseRecordingDevice::recordingIsInitialized() const
{
    return m_stream != nullptr;
}

int PulseRecordingDevice::startRecording()
{
    if (!m_stream)
        return -1;
    if (m_recording.load())
        return 0;
    m_recording.store(true);
    m_thread = std::thread([this] { captureLoop(); });
    return 0;
}

bool PulseRecordingDevice::recording() const
{
    return m_recording.load();
}

void PulseRecordingDevice::captureLoop()
{
    const size_t frames = size_t(m_rate / 100);
    std::vector<int16_t> block(frames * size_t(m_channels));
    while (m_recording.load()) {
        int error = 0;
        if (pa_simple_read(m_stream, block.data(), block.size() * sizeof(int16_t), &error) < 0)
            break;
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_sink)
            m_sink->deliver(block.data(), uint32_t(frames));
    }
    m_recording.store(false);
}

int PulseRecordingDevice::stopRecording()
{
    m_recording.store(false);
    if (m_thread.joinable())
        m_thread.join();
    if (m_stream) {
        pa_simple_free(m_stream);
        m_stream = nullptr;
    }
    return 0;
}

int PulseRecordingDevice::terminate()
{
    stopRecording();
    m_initialised = false;
    m_deviceSelected = false;
    return 0;
}
