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
    : m_buffer(size_t(kReceiveBufferSize) * kReceiveBatch)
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
    mmsghdr messages[kReceiveBatch];
    iovec vectors[kReceiveBatch];
    sockaddr_in sources[kReceiveBatch];
    for (;;) {
        for (int i = 0; i < kReceiveBatch; ++i) {
            vectors[i].iov_base = m_buffer.data() + size_t(i) * kReceiveBufferSize;
            vectors[i].iov_len = kReceiveBufferSize;
            messages[i].msg_hdr = msghdr{};
            messages[i].msg_hdr.msg_name = &sources[i];
            messages[i].msg_hdr.msg_namelen = sizeof sources[i];
            messages[i].msg_hdr.msg_iov = &vectors[i];
            messages[i].msg_hdr.msg_iovlen = 1;
            messages[i].msg_len = 0;
        }
        const int got = ::recvmmsg(m_socket, messages, kReceiveBatch, MSG_DONTWAIT, nullptr);
        if (got <= 0)
            break; // nothing waiting, or an error
        bool tooLong = false;
        for (int i = 0; i < got; ++i) {
            if (messages[i].msg_hdr.msg_flags & MSG_TRUNC) {
                tooLong = true; // longer than a receive buffer: lost
                continue;
            }
            route(static_cast<const unsigned char*>(vectors[i].iov_base), int(messages[i].msg_len), sources[i]);
        }
        if (tooLong || got < kReceiveBatch)
            break; // drained, or a lost datagram ends the draining
    }
    return 0;
}

void RyTransportDefault::route(const unsigned char* data, int length, const sockaddr_in& from)
{
    if (length < (m_isRtp ? 12 : 8))
        return; // shorter than an RTP or RTCP header
    {
        std::lock_guard<std::mutex> lock(m_remoteMutex);
        if (from.sin_family != AF_INET || from.sin_addr.s_addr != m_remote.sin_addr.s_addr)
            return; // only the signalled peer may talk to this port
        m_remote.sin_port = from.sin_port;
    }
    if (m_isRtp) {
        if (!m_receiver)
            return;
        m_lastSsrc.store(be32(data + 8));
        m_receiver->incomingPacket(data, length);
    } else {
        RyRtpRtcp* target = be32(data + 4) == m_remoteSsrc.load() ? m_receiver : m_sender;
        if (target)
            target->incomingPacket(data, length);
    }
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
