#include "QtAudioOutput.h"

#include <QAudioDeviceInfo>
#include <QAudioFormat>
#include <QAudioOutput>
#include <QDebug>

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
    return true;
}

bool QtAudioOutput::play(const QByteArray& pcm, double)
{
    // The ring is made in open and released in close, both on the owner's
    // thread while no mixer block is being played.
    if (!m_ring)
        return false;
    m_ring->push(pcm.constData(), pcm.size());
    return true;
}

void QtAudioOutput::close()
{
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
