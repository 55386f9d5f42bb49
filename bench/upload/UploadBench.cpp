// upload_bench [--uploads N] [--slow N] [--gap-ms N] [--bodies N] [--body-mb N]
//
// Starts the upload server on a free loopback port and measures, in one
// process:
// 1. the latency of N small multipart uploads of a connected sender (one
//    after another, each on a new connection), first with nothing else
//    going on, then while --slow connections bring their request heads one
//    byte a second (reopened whenever the server cuts them), the uploads
//    --gap-ms apart so that they span several head deadlines;
// 2. the rise of the process's peak RSS while --bodies requests of
//    --body-mb MB that are not forms are sent at once (the body follows
//    the head without waiting for a go-ahead);
// 3. the same while --bodies fetches of a stored file of --body-mb MB
//    run at once, half of them whole, half for 100 bytes in its middle.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "RyHttpServer.h"
#include "UploadBenchSupport.h"

namespace {

using namespace uploadbench;

int dial(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

std::string uploadRequest(int i)
{
    const std::string b = "----benchboundary";
    const std::string body = "--" + b + "\r\nContent-Disposition: form-data; name=\"userId\"\r\n\r\nu\r\n--" + b +
                             "\r\nContent-Disposition: form-data; name=\"f\"; filename=\"n" + std::to_string(i) +
                             ".txt\"\r\nContent-Type: text/plain\r\n\r\n" + std::string(4096, 'x') + "\r\n--" + b +
                             "--\r\n";
    return "POST /file HTTP/1.1\r\nHost: x\r\nContent-Type: multipart/form-data; boundary=" + b +
           "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

long peakRssKb()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.compare(0, 6, "VmHWM:") == 0)
            return std::stol(line.substr(6));
    return -1;
}

double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, std::size_t(p * double(v.size() - 1) + 0.5))];
}

struct Latency {
    std::vector<double> ms;
    int failed = 0;
};

Latency uploads(int port, int count, int gapMs = 0)
{
    Latency l;
    whilePumping([&] {
        for (int i = 0; i < count; ++i) {
            const auto t = Clock::now();
            const int fd = dial(port);
            const std::string req = uploadRequest(i);
            const int status = fd >= 0 && sendAll(fd, req.data(), req.size()) ? readStatus(fd, 20000) : 0;
            if (fd >= 0)
                ::close(fd);
            if (status != 200)
                ++l.failed;
            else
                l.ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t).count());
            if (gapMs)
                std::this_thread::sleep_for(std::chrono::milliseconds(gapMs));
        }
    });
    return l;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int count = argInt(argc, argv, "--uploads", 200);
    const int slowCount = argInt(argc, argv, "--slow", 300);
    const int bodies = argInt(argc, argv, "--bodies", 4);
    const int bodyMb = argInt(argc, argv, "--body-mb", 256);
    const int gapMs = argInt(argc, argv, "--gap-ms", 50);

    QTemporaryDir dir;
    const int port = freePort();
    RyHttpServer server;
    server.setIp("127.0.0.1");
    server.setSenderAddress([](const QString& id) { return id == "u" ? QString("127.0.0.1") : QString(); });
    server.setConnectedSender("u", "127.0.0.1");
    if (!startListening(server, port, dir.path()))
        return 1;

    const Latency quiet = uploads(port, count);
    std::printf("uploads alone:            p50 %.2f ms  p99 %.2f ms  max %.2f ms  failed %d of %d\n",
                percentile(quiet.ms, 0.5), percentile(quiet.ms, 0.99), percentile(quiet.ms, 1.0), quiet.failed, count);

    std::atomic<bool> dripping{true};
    std::atomic<int> opened{0};
    std::thread slow([&] {
        std::vector<int> fds(std::size_t(slowCount), -1);
        const std::string head = "GET /www/files/u/x HTTP/1.1\r\nHost: x\r\nX-Pad: ";
        for (std::size_t at = 0; dripping; ++at) {
            for (int& fd : fds) {
                if (fd < 0) {
                    fd = dial(port);
                    ++opened;
                    continue;
                }
                const char c = head[at % head.size()];
                if (::send(fd, &c, 1, MSG_NOSIGNAL | MSG_DONTWAIT) != 1) {
                    ::close(fd);
                    fd = -1;
                }
            }
            for (int i = 0; i < 10 && dripping; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        for (int fd : fds)
            if (fd >= 0)
                ::close(fd);
    });
    whilePumping([] { std::this_thread::sleep_for(std::chrono::seconds(2)); });
    const int held = server.heldConnections();
    const Latency loaded = uploads(port, count, gapMs);
    dripping = false;
    slow.join();
    std::printf("uploads, %d slow heads:  p50 %.2f ms  p99 %.2f ms  max %.2f ms  failed %d of %d"
                "  (%d connections held, %d slow ones opened)\n",
                slowCount, percentile(loaded.ms, 0.5), percentile(loaded.ms, 0.99), percentile(loaded.ms, 1.0),
                loaded.failed, count, held, opened.load());

    const long before = peakRssKb();
    std::atomic<int> refused{0};
    whilePumping([&] {
        std::vector<std::thread> senders;
        for (int i = 0; i < bodies; ++i)
            senders.emplace_back([&] {
                const int fd = dial(port);
                if (fd < 0)
                    return;
                const std::string head = "POST /file HTTP/1.1\r\nHost: x\r\nContent-Type: application/octet-stream"
                                         "\r\nContent-Length: " +
                                         std::to_string(std::uint64_t(bodyMb) << 20) + "\r\n\r\n";
                sendAll(fd, head.data(), head.size());
                const std::string chunk(1 << 16, 'b');
                for (int sent = 0; sent < (bodyMb << 4); ++sent) {
                    pollfd p{fd, POLLIN, 0};
                    if (::poll(&p, 1, 0) > 0)
                        break;  // answered early
                    if (!sendAll(fd, chunk.data(), chunk.size()))
                        break;
                }
                if (readStatus(fd, 10000) == 413)
                    ++refused;
                ::close(fd);
            });
        for (auto& s : senders)
            s.join();
    });
    const long after = peakRssKb();
    std::printf("%d bodies of %d MB, not forms: %d refused with 413; peak RSS %ld kB -> %ld kB (+%ld kB)\n", bodies,
                bodyMb, refused.load(), before, after, after - before);

    // Fetches of a stored file as large as the bodies, at once: half whole,
    // half one small range in its middle.
    QDir().mkpath(dir.path() + "/files/u");
    {
        QFile f(dir.path() + "/files/u/big.bin");
        if (!f.open(QIODevice::WriteOnly) || !f.resize(qint64(bodyMb) << 20))
            return 1;
    }
    const long fetchBefore = peakRssKb();
    std::atomic<long long> fetched{0};
    const auto fetchStart = Clock::now();
    whilePumping([&] {
        std::vector<std::thread> fetchers;
        for (int i = 0; i < bodies; ++i)
            fetchers.emplace_back([&, i] {
                const int fd = dial(port);
                if (fd < 0)
                    return;
                std::string req = "GET /www/files/u/big.bin HTTP/1.1\r\nHost: x\r\nConnection: close\r\n";
                if (i % 2)
                    req += "Range: bytes=" + std::to_string(std::uint64_t(bodyMb) << 19) + "-" +
                           std::to_string((std::uint64_t(bodyMb) << 19) + 99) + "\r\n";
                req += "\r\n";
                sendAll(fd, req.data(), req.size());
                char buf[1 << 16];
                for (;;) {
                    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
                    if (n <= 0)
                        break;
                    fetched += n;
                }
                ::close(fd);
            });
        for (auto& f : fetchers)
            f.join();
    });
    const double fetchMs = std::chrono::duration<double, std::milli>(Clock::now() - fetchStart).count();
    const long fetchAfter = peakRssKb();
    std::printf("%d fetches of a %d MB file (half whole, half 100 bytes): %lld bytes in %.0f ms; peak RSS %ld kB -> "
                "%ld kB (+%ld kB)\n",
                bodies, bodyMb, fetched.load(), fetchMs, fetchBefore, fetchAfter, fetchAfter - fetchBefore);
    return 0;
}
