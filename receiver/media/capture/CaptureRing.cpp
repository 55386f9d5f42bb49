#include "CaptureRing.h"

#include <algorithm>
#include <cstring>

CaptureRing::CaptureRing(size_t capacity)
    : m_buffer(capacity)
{
}

void CaptureRing::compact()
{
    if (m_read != 0 && m_write != 0) {
        std::memmove(m_buffer.data(), m_buffer.data() + m_read, m_write - m_read);
        m_write -= m_read;
        m_read = 0;
    }
}

size_t CaptureRing::write(const uint8_t* data, size_t length)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const size_t n = data ? std::min(length, m_buffer.size() - m_write) : 0;
    if (n)
        std::memcpy(m_buffer.data() + m_write, data, n);
    m_write += n;
    compact();
    return n;
}

int CaptureRing::read(uint8_t* destination, size_t length)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_write - m_read < length || (!destination && length)) {
        compact();
        return -1;
    }
    if (length)
        std::memcpy(destination, m_buffer.data() + m_read, length);
    m_read += length;
    if (m_read == m_write)
        m_read = m_write = 0;
    compact();
    return int(length);
}

size_t CaptureRing::unread() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_write - m_read;
}
