#pragma once
// What the upload benches share: a free loopback port, whole sends, the
// status of an answer, the server started and listening, the command line,
// and work on a thread while the event loop turns.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QString>
#include <QThread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "RyHttpServer.h"

namespace uploadbench {

using Clock = std::chrono::steady_clock;

inline int freePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

inline bool sendAll(int fd, const char* p, std::size_t n)
{
    while (n) {
        const ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL);
        if (w <= 0)
            return false;
        p += w;
        n -= std::size_t(w);
    }
    return true;
}

inline bool sendAll(int fd, const std::string& s)
{
    return sendAll(fd, s.data(), s.size());
}

// The status of the answer on fd (0: none within ms).
inline int readStatus(int fd, int ms)
{
    std::string got;
    const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    while (got.find("\r\n\r\n") == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd p{fd, POLLIN, 0};
        if (left <= 0 || ::poll(&p, 1, int(left)) <= 0)
            return 0;
        char buf[4096];
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0)
            return 0;
        got.append(buf, std::size_t(n));
    }
    return std::atoi(got.substr(9, 3).c_str());
}

inline int argInt(int argc, char** argv, const char* name, int fallback)
{
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], name) == 0)
            return std::atoi(argv[i + 1]);
    return fallback;
}

// Runs work on a thread while the event loop turns (the server asks this
// thread who a sender is).
template <typename Work>
void whilePumping(Work work)
{
    std::atomic<bool> done{false};
    std::thread t([&] {
        work();
        done = true;
    });
    while (!done)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
    t.join();
}

// Starts the server on port with its files under root; false (and a line on
// stderr) when it does not listen within 5 s.
inline bool startListening(RyHttpServer& server, int port, const QString& root)
{
    server.start(port, root + "/files", "/www/files");
    QElapsedTimer t;
    t.start();
    while (!server.isListening() && t.elapsed() < 5000)
        QThread::msleep(5);
    if (!server.isListening()) {
        std::fprintf(stderr, "the server does not listen\n");
        return false;
    }
    return true;
}

}  // namespace uploadbench
