#include "engine/COutBuffer.h"

#include <cerrno>
#include <sys/socket.h>

namespace {
// Past this many sent bytes at the front, and once they are more than half
// of the buffer, the buffer is compacted.
constexpr size_t kCompactAfter = 1u << 16;
}  // namespace

bool COutBuffer::SendSome(NetSocket fd, const char* data, size_t len, size_t& sent)
{
    while (sent < len) {
        const ssize_t n = ::send(fd, data + sent, len - sent, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno == EAGAIN || errno == EWOULDBLOCK;
        }
        sent += static_cast<size_t>(n);
    }
    return true;
}

void COutBuffer::Append(const char* data, size_t len)
{
    if (m_off > 0 && m_off == m_data.size())
        Clear();
    m_data.append(data, len);
}

bool COutBuffer::Flush(NetSocket fd)
{
    const bool ok = SendSome(fd, m_data.data(), m_data.size(), m_off);
    if (m_off == m_data.size()) {
        Clear();
    } else if (m_off > kCompactAfter && m_off * 2 > m_data.size()) {
        m_data.erase(0, m_off);
        m_off = 0;
    }
    return ok;
}

void COutBuffer::Clear()
{
    m_data.clear();
    m_off = 0;
}
