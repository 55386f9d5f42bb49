#include "RyTransportDefault.h"
#include "RyRtpRtcp.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace {
uint32_t be32(const unsigned char* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}
} // namespace

RyTransportDefault::RyTransportDefault()
    : m_buffer(kReceiveBufferSize)
{
}

RyTransportDefault::~RyTransportDefault()
{
    close();
}

void RyTransportDefault::setLocalIp(const std::string& ip)
{
    m_localIp = ip;
}

int RyTransportDefault::open(RyRtpRtcp* sender, RyRtpRtcp* receiver, int localPort, const std::string& remoteIp,
                             int remotePort, bool isRtp)
{
    close();
    m_localPort = localPort;
    m_sender = sender;
    m_receiver = receiver;
    m_isRtp = isRtp;

    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_port = htons(uint16_t(remotePort));
    if (remotePort < 0 || remotePort > 65535 || inet_pton(AF_INET, remoteIp.c_str(), &remote.sin_addr) != 1)
        return -1;
    {
        std::lock_guard<std::mutex> lock(m_remoteMutex);
        m_remote = remote;
    }

    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(uint16_t(localPort));
    if (localPort < 0 || localPort > 65535)
        return -1;
    if (m_localIp.empty())
        local.sin_addr.s_addr = htonl(INADDR_ANY);
    else if (inet_pton(AF_INET, m_localIp.c_str(), &local.sin_addr) != 1)
        return -1;

    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    int size = kSocketBufferSize;
    setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        ::close(fd);
        return -1;
    }
    m_socket = fd;
    return 0;
}

int RyTransportDefault::send(const unsigned char* data, int length)
{
    if (m_socket < 0 || !data || length < 0)
        return -1;
    const sockaddr_in to = remoteAddress();
    const ssize_t n = ::sendto(m_socket, data, size_t(length), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    return n < 0 ? -1 : int(n);
}

void RyTransportDefault::flush()
{
}

sockaddr_in RyTransportDefault::remoteAddress() const
{
    std::lock_guard<std::mutex> lock(m_remoteMutex);
    return m_remote;
}

int RyTransportDefault::readAll()
{
    if (m_socket < 0)
        return 0;
    for (;;) {
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        const ssize_t n = ::recvfrom(m_socket, m_buffer.data(), m_buffer.size(), MSG_TRUNC,
                                     reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (n < 0)
            break; // nothing waiting, or an error
        if (n > ssize_t(m_buffer.size()))
            break; // longer than a receive buffer: lost, and draining ends
        const int length = int(n);
        if (length < (m_isRtp ? 12 : 8))
            continue; // shorter than an RTP or RTCP header
        {
            std::lock_guard<std::mutex> lock(m_remoteMutex);
            if (from.sin_family != AF_INET || from.sin_addr.s_addr != m_remote.sin_addr.s_addr)
                continue; // only the signalled peer may talk to this port
            m_remote.sin_port = from.sin_port;
        }
        if (m_isRtp) {
            if (!m_receiver)
                continue;
            m_lastSsrc.store(be32(m_buffer.data() + 8));
            m_receiver->incomingPacket(m_buffer.data(), length);
        } else {
            RyRtpRtcp* target = be32(m_buffer.data() + 4) == m_remoteSsrc.load() ? m_receiver : m_sender;
            if (target)
                target->incomingPacket(m_buffer.data(), length);
        }
    }
    return 0;
}

int RyTransportDefault::close()
{
    if (m_socket >= 0) {
        ::close(m_socket);
        m_socket = -1;
    }
    return 0;
}

int RyTransportDefault::setRemoteSsrc(uint32_t ssrc)
{
    m_remoteSsrc.store(ssrc);
    return 0;
}
