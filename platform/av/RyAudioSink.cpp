#include "RyAudioSink.h"

#include <QAudioDeviceInfo>
#include <QAudioOutput>
#include <QIODevice>
#include <QSemaphore>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <vector>

class RyAudioSink::Ring : public QIODevice {
public:
    void configure(int rate, int channels)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bytesPerMs = rate * channels * 2 / 1000;
        m_capacity = size_t(m_bytesPerMs) * 1000;
        m_data.assign(m_capacity, 0);
        m_read = m_size = 0;
    }
    void push(const char* data, int bytes)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_capacity == 0)
            return;
        size_t n = std::min(size_t(bytes), m_capacity - m_size);
        for (size_t i = 0; i < n; ++i)
            m_data[(m_read + m_size + i) % m_capacity] = data[i];
        m_size += n;
    }
    void clearRing()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_read = m_size = 0;
    }
    int bufferedMs() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_bytesPerMs ? int(m_size / m_bytesPerMs) : 0;
    }
    std::atomic<bool> paused{false};
    std::atomic<double> gain{1.0};
    std::atomic<qint64> played{0};

    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override { return 1 << 16; }

protected:
    qint64 readData(char* out, qint64 maxlen) override
    {
        maxlen &= ~qint64(3); // whole stereo samples
        std::memset(out, 0, size_t(maxlen));
        if (paused.load())
            return maxlen;
        size_t n = 0;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            n = std::min(size_t(maxlen), m_size);
            for (size_t i = 0; i < n; ++i)
                out[i] = m_data[(m_read + i) % m_capacity];
            if (m_capacity)
                m_read = (m_read + n) % m_capacity;
            m_size -= n;
        }
        const double g = gain.load();
        if (g != 1.0) {
            auto* s = reinterpret_cast<int16_t*>(out);
            for (size_t i = 0; i < n / 2; ++i) {
                const double v = s[i] * g;
                s[i] = int16_t(std::clamp(v, -32768.0, 32767.0));
            }
        }
        played.fetch_add(qint64(n));
        return maxlen;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    mutable std::mutex m_mutex;
    std::vector<char> m_data;
    size_t m_capacity = 0;
    size_t m_read = 0;
    size_t m_size = 0;
    int m_bytesPerMs = 0;
};

class RyAudioSink::Thread : public QThread {
public:
    Thread(Ring* ring, const QAudioDeviceInfo& device, const QAudioFormat& format)
        : m_ring(ring), m_device(device), m_format(format)
    {
    }
    bool startAndWait()
    {
        start();
        m_ready.acquire();
        return m_ok;
    }

protected:
    void run() override
    {
        QAudioOutput output(m_device, m_format);
        output.setBufferSize(m_format.bytesForDuration(100000));
        m_ring->open(QIODevice::ReadOnly);
        output.start(m_ring);
        m_ok = output.error() == QAudio::NoError;
        m_ready.release();
        if (m_ok)
            exec();
        output.stop();
        m_ring->close();
    }

private:
    Ring* m_ring;
    QAudioDeviceInfo m_device;
    QAudioFormat m_format;
    QSemaphore m_ready;
    bool m_ok = false;
};

RyAudioSink::RyAudioSink() : m_ring(std::make_unique<Ring>()) {}

RyAudioSink::~RyAudioSink()
{
    close();
}

bool RyAudioSink::open(int* sampleRate, int* channels)
{
    close();
    const QAudioDeviceInfo device = QAudioDeviceInfo::defaultOutputDevice();
    if (device.isNull())
        return false;
    QAudioFormat format;
    format.setSampleRate(48000);
    format.setChannelCount(2);
    format.setSampleSize(16);
    format.setSampleType(QAudioFormat::SignedInt);
    format.setByteOrder(QAudioFormat::LittleEndian);
    format.setCodec("audio/pcm");
    if (!device.isFormatSupported(format)) {
        format = device.nearestFormat(format);
        if (format.sampleSize() != 16 || format.sampleType() != QAudioFormat::SignedInt
            || format.byteOrder() != QAudioFormat::LittleEndian || format.channelCount() < 1
            || format.channelCount() > 2)
            return false;
    }
    m_ring->configure(format.sampleRate(), format.channelCount());
    m_thread = std::make_unique<Thread>(m_ring.get(), device, format);
    if (!m_thread->startAndWait()) {
        m_thread->wait();
        m_thread.reset();
        return false;
    }
    *sampleRate = format.sampleRate();
    *channels = format.channelCount();
    return true;
}

void RyAudioSink::close()
{
    if (!m_thread)
        return;
    m_thread->quit();
    m_thread->wait();
    m_thread.reset();
    m_ring->clearRing();
}

bool RyAudioSink::isOpen() const
{
    return m_thread != nullptr;
}

QString RyAudioSink::deviceName() const
{
    return QAudioDeviceInfo::defaultOutputDevice().deviceName();
}

void RyAudioSink::write(const char* data, int bytes)
{
    m_ring->push(data, bytes);
}

int RyAudioSink::bufferedMs() const
{
    return m_ring->bufferedMs();
}

void RyAudioSink::clear()
{
    m_ring->clearRing();
}

void RyAudioSink::setPaused(bool paused)
{
    m_ring->paused.store(paused);
}

void RyAudioSink::setVolume(double volume)
{
    m_ring->gain.store(std::max(0.0, volume));
}

double RyAudioSink::volume() const
{
    return m_ring->gain.load();
}

qint64 RyAudioSink::playedBytes() const
{
    return m_ring->played.load();
}
