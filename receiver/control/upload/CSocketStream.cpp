#include "CSocketStream.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <algorithm>

CSocketStream::CSocketStream(int fd, std::string pending, Peer peer, int readTimeoutMs, int writeTimeoutMs,
                             CTransferPace::Limits pace)
    : m_fd(fd), m_pending(std::move(pending)), m_peer(std::move(peer)), m_readTimeoutMs(readTimeoutMs),
      m_writeTimeoutMs(writeTimeoutMs), m_pace(pace, CTransferPace::Clock::now())
{
}

bool CSocketStream::waitFor(short events, int timeoutMs) const
{
    using Clock = CTransferPace::Clock;
    const auto now = Clock::now();
    // The request's pace may leave less than one call's timeout. Once it
    // is spent the peer gets no further wait, but what is ready at once
    // still goes: time the server itself took (asking who a sender is,
    // storing the files) is not held against it.
    const long long paceLeft = std::max(0LL, m_pace.msLeft(now));
    const auto deadline = now + std::chrono::milliseconds(std::min<long long>(timeoutMs, paceLeft));
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd p{m_fd, events, 0};
        const int n = ::poll(&p, 1, left > 0 ? int(left) : 0);
        if (n > 0)
            return true;  // ready, or closed or failed: the next call says which
        if (n == 0 || errno != EINTR)
            return false;
    }
}

bool CSocketStream::is_readable() const
{
    return m_offset < m_pending.size() || waitFor(POLLIN, m_readTimeoutMs);
}

bool CSocketStream::is_writable() const
{
    return waitFor(POLLOUT, m_writeTimeoutMs);
}

ssize_t CSocketStream::read(char* ptr, size_t size)
{
    if (m_offset < m_pending.size()) {
        const size_t n = std::min(size, m_pending.size() - m_offset);
        std::memcpy(ptr, m_pending.data() + m_offset, n);
        m_offset += n;
        if (m_offset == m_pending.size()) {
            m_pending.clear();
            m_offset = 0;
        }
        return ssize_t(n);
    }
    for (;;) {
        if (!waitFor(POLLIN, m_readTimeoutMs))
            return -1;
        const ssize_t n = ::recv(m_fd, ptr, size, 0);
        if (n >= 0) {
            moved(n);
            return n;
        }
        if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)
            return -1;
    }
}

ssize_t CSocketStream::write(const char* ptr, size_t size)
{
    for (;;) {
        if (!waitFor(POLLOUT, m_writeTimeoutMs))
            return -1;
        const ssize_t n = ::send(m_fd, ptr, size, MSG_NOSIGNAL);
        if (n >= 0) {
            moved(n);
            return n;
        }
        if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)
            return -1;
    }
}

void CSocketStream::moved(ssize_t n)
{
    if (n > 0)
        m_pace.moved(std::size_t(n), CTransferPace::Clock::now());
}

void CSocketStream::get_remote_ip_and_port(std::string& ip, int& port) const
{
    ip = m_peer.remoteIp;
    port = m_peer.remotePort;
}

void CSocketStream::get_local_ip_and_port(std::string& ip, int& port) const
{
    ip = m_peer.localIp;
    port = m_peer.localPort;
}

std::string CSocketStream::takeUnread()
{
    std::string rest = m_pending.substr(m_offset);
    m_pending.clear();
    m_offset = 0;
    return rest;
}
