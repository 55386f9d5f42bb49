#include "PcmRing.h"

#include <algorithm>
#include <cstring>

PcmRing::PcmRing(qint64 capacity, int frameBytes, QObject* parent)
    : QIODevice(parent)
    , m_buffer(size_t(std::max<qint64>(capacity - capacity % std::max(frameBytes, 1), frameBytes)))
    , m_frameBytes(std::max(frameBytes, 1))
{
    // Unbuffered: QIODevice would otherwise pull 16 KiB at a time, most of
    // it silence, ahead of the sound still to come.
    QIODevice::open(QIODevice::ReadWrite | QIODevice::Unbuffered);
}

void PcmRing::push(const char* data, qint64 length)
{
    if (!data || length <= 0)
        return;
    std::lock_guard<std::mutex> lock(m_mutex);
    const qint64 cap = qint64(m_buffer.size());
    if (length > cap) { // only the newest part can stay
        m_dropped += m_size + (length - cap);
        data += length - cap;
        length = cap;
        m_head = 0;
        m_size = 0;
    }
    const qint64 over = m_size + length - cap;
    if (over > 0) {
        // Drop whole frames from the front so channels stay in step.
        qint64 drop = over + (m_frameBytes - over % m_frameBytes) % m_frameBytes;
        drop = std::min(drop, m_size);
        m_head = (m_head + drop) % cap;
        m_size -= drop;
        m_dropped += drop;
    }
    qint64 tail = (m_head + m_size) % cap;
    qint64 first = std::min(length, cap - tail);
    std::memcpy(m_buffer.data() + tail, data, size_t(first));
    std::memcpy(m_buffer.data(), data + first, size_t(length - first));
    m_size += length;
}

qint64 PcmRing::queued() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_size;
}

qint64 PcmRing::dropped() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_dropped;
}

qint64 PcmRing::silence() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_silence;
}

qint64 PcmRing::bytesAvailable() const
{
    // Always something to read: silence fills the gaps.
    return std::max<qint64>(queued(), m_frameBytes) + QIODevice::bytesAvailable();
}

qint64 PcmRing::readData(char* data, qint64 maxSize)
{
    maxSize -= maxSize % m_frameBytes;
    if (maxSize <= 0)
        return 0;
    std::lock_guard<std::mutex> lock(m_mutex);
    const qint64 cap = qint64(m_buffer.size());
    const qint64 take = std::min(maxSize, m_size);
    const qint64 first = std::min(take, cap - m_head);
    std::memcpy(data, m_buffer.data() + m_head, size_t(first));
    std::memcpy(data + first, m_buffer.data(), size_t(take - first));
    m_head = (m_head + take) % cap;
    m_size -= take;
    if (take < maxSize) {
        std::memset(data + take, 0, size_t(maxSize - take));
        m_silence += maxSize - take;
    }
    return maxSize;
}

qint64 PcmRing::writeData(const char* data, qint64 length)
{
    push(data, length);
    return length;
}
