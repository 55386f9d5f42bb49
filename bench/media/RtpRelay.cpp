#include "RtpRelay.h"
#include "CpuMeter.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

RtpRelay::~RtpRelay()
{
    stop();
    for (auto& r : m_routes)
        if (r->fd >= 0)
            ::close(r->fd);
    if (m_epoll >= 0)
        ::close(m_epoll);
}

int RtpRelay::addRoute(int targetPort, int mirrorPort)
{
    if (m_running.load())
        return -1;
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    int size = 4 * 1024 * 1024;
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    socklen_t len = sizeof a;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0
        || getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        ::close(fd);
        return -1;
    }
    auto route = std::make_unique<Route>();
    route->fd = fd;
    route->port = ntohs(a.sin_port);
    route->targetPort = targetPort;
    route->mirrorPort = mirrorPort;
    route->ends.reserve(4096);
    m_routes.push_back(std::move(route));
    return m_routes.back()->port;
}

int RtpRelay::start()
{
    if (m_running.load())
        return -1;
    m_epoll = epoll_create1(EPOLL_CLOEXEC);
    if (m_epoll < 0)
        return -1;
    for (size_t i = 0; i < m_routes.size(); ++i) {
        epoll_event e{};
        e.events = EPOLLIN;
        e.data.u64 = i;
        if (epoll_ctl(m_epoll, EPOLL_CTL_ADD, m_routes[i]->fd, &e) != 0)
            return -1;
    }
    m_running.store(true);
    m_thread = std::thread([this] { run(); });
    while (m_tid.load() == 0)
        std::this_thread::yield();
    return 0;
}

void RtpRelay::stop()
{
    m_running.store(false);
    if (m_thread.joinable())
        m_thread.join();
}

void RtpRelay::run()
{
    m_tid.store(CpuMeter::callingThreadId());
    unsigned char buffer[2048];
    epoll_event events[16];
    while (m_running.load()) {
        const int n = epoll_wait(m_epoll, events, 16, 20);
        for (int i = 0; i < n; ++i) {
            Route& r = *m_routes[events[i].data.u64];
            sockaddr_in to{};
            to.sin_family = AF_INET;
            to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            to.sin_port = htons(uint16_t(r.targetPort));
            for (;;) {
                const ssize_t got = ::recv(r.fd, buffer, sizeof buffer, 0);
                if (got < 0)
                    break;
                ++r.packets;
                const bool rtp = got >= 12 && (buffer[0] >> 6) == 2;
                const bool marker = rtp && (buffer[1] & 0x80) != 0;
                const Clock::time_point now = Clock::now();
                ::sendto(r.fd, buffer, size_t(got), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
                if (r.mirrorPort > 0) {
                    sockaddr_in mirror = to;
                    mirror.sin_port = htons(uint16_t(r.mirrorPort));
                    ::sendto(r.fd, buffer, size_t(got), 0, reinterpret_cast<const sockaddr*>(&mirror), sizeof mirror);
                }
                if (marker) {
                    const uint32_t ts = (uint32_t(buffer[4]) << 24) | (uint32_t(buffer[5]) << 16)
                        | (uint32_t(buffer[6]) << 8) | uint32_t(buffer[7]);
                    r.ends.push_back({ts, now});
                }
            }
        }
    }
}
