#include "QtAudioOutput.h"

#include <QAudioDeviceInfo>
#include <QAudioFormat>
#include <QAudioOutput>
#include <QDebug>
#include <QTimer>

#include <chrono>

namespace {

int64_t steadyMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

} // namespace

QtAudioOutput::QtAudioOutput(QObject* parent, int ringMs)
    : QObject(parent)
    , m_ringMs(ringMs > 0 ? ringMs : 200)
{
}

QtAudioOutput::~QtAudioOutput()
{
    close();
}

bool QtAudioOutput::open(int channels, int sampleRate, int bytesPerSample)
{
    close();
    if (channels <= 0 || sampleRate <= 0 || bytesPerSample != 2)
        return false;
    QAudioFormat format;
    format.setChannelCount(channels);
    format.setSampleRate(sampleRate);
    format.setSampleSize(16);
    format.setSampleType(QAudioFormat::SignedInt);
    format.setByteOrder(QAudioFormat::LittleEndian);
    format.setCodec("audio/pcm");
    const QAudioDeviceInfo device = QAudioDeviceInfo::defaultOutputDevice();
    if (device.isNull() || !device.isFormatSupported(format)) {
        qDebug() << "audio output: no device for" << channels << sampleRate;
        return false;
    }
    const int frameBytes = channels * bytesPerSample;
    const qint64 ringBytes = qint64(sampleRate) * frameBytes * m_ringMs / 1000;
    m_ring = std::make_unique<PcmRing>(ringBytes, frameBytes);
    m_output = new QAudioOutput(device, format, this);
    m_output->setBufferSize(int(qint64(sampleRate) * frameBytes / 10)); // 100 ms
    m_output->start(m_ring.get());
    if (m_output->error() != QAudio::NoError) {
        qDebug() << "audio output: start failed" << m_output->error();
        close();
        return false;
    }
    // Nothing to play until the mixer has a channel.
    m_output->suspend();
    {
        std::lock_guard<std::mutex> lock(m_stateLock);
        m_suspended = true;
    }
    m_idleCheck = new QTimer(this);
    m_idleCheck->setInterval(kIdleMs / 2);
    connect(m_idleCheck, &QTimer::timeout, this, &QtAudioOutput::checkIdle);
    return true;
}

void QtAudioOutput::resumeDevice()
{
    if (!m_output)
        return;
    if (m_output->state() == QAudio::SuspendedState)
        m_output->resume();
    if (m_idleCheck)
        m_idleCheck->start();
}

void QtAudioOutput::checkIdle()
{
    if (!m_output || !m_ring)
        return;
    {
        std::lock_guard<std::mutex> lock(m_stateLock);
        if (m_suspended || steadyMs() - m_lastPlayMs < kIdleMs || m_ring->queued() > 0)
            return;
        m_suspended = true;
    }
    // A block that comes from here on finds the flag and resumes the device
    // after this (on this thread).
    m_output->suspend();
    m_idleCheck->stop();
}

bool QtAudioOutput::isSuspended() const
{
    std::lock_guard<std::mutex> lock(m_stateLock);
    return m_output != nullptr && m_suspended;
}

bool QtAudioOutput::play(const QByteArray& pcm, double)
{
    // The ring is made in open and released in close, both on the owner's
    // thread while no mixer block is being played.
    if (!m_ring)
        return false;
    m_ring->push(pcm.constData(), pcm.size());
    bool wake = false;
    {
        std::lock_guard<std::mutex> lock(m_stateLock);
        m_lastPlayMs = steadyMs();
        wake = m_suspended;
        m_suspended = false;
    }
    // The device belongs to the owner's thread.
    if (wake)
        QMetaObject::invokeMethod(this, [this] { resumeDevice(); }, Qt::QueuedConnection);
    return true;
}

void QtAudioOutput::close()
{
    delete m_idleCheck;
    m_idleCheck = nullptr;
    if (m_output) {
        m_output->stop();
        delete m_output;
        m_output = nullptr;
    }
    m_ring.reset();
}

bool QtAudioOutput::isOpen() const
{
    return m_output != nullptr;
}
