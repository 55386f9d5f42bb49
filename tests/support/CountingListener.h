#pragma once
// A TCP listener on a free port of one address that counts the connections
// made to it: a test's way to see that nothing connected.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

class CountingListener {
public:
    explicit CountingListener(const char* ip = "127.0.0.1")
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        if (m_fd < 0 || ::inet_pton(AF_INET, ip, &a.sin_addr) != 1 ||
            ::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(m_fd, 8) != 0)
            return;
        socklen_t len = sizeof a;
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &len);
        m_port = ntohs(a.sin_port);
    }
    ~CountingListener()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    CountingListener(const CountingListener&) = delete;
    CountingListener& operator=(const CountingListener&) = delete;

    // 0 when the listener could not be set up.
    int port() const { return m_port; }
    // The connections accepted so far.
    int accepted()
    {
        int c;
        while ((c = ::accept(m_fd, nullptr, nullptr)) >= 0) {
            ::close(c);
            ++m_accepted;
        }
        return m_accepted;
    }

private:
    int m_fd = -1;
    int m_port = 0;
    int m_accepted = 0;
};
