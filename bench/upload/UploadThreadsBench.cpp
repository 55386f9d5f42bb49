// upload_threads_bench [--senders N] [--hold-ms N] [--rest-ms N]
//
// How many threads the upload server keeps after many senders uploaded at
// once. N connected senders, each at an address of its own, start one
// upload each and hold it (the head and the start of the form are sent,
// the rest --hold-ms later), so that all of them ask for a worker at the
// same time; then every upload is finished and answered. Printed: the
// process's threads before, the most seen while the uploads were held, and
// the threads --rest-ms after the last answer.
//
// The senders must not be at this machine's addresses (those are never
// bounded), so the bench makes a LAN of its own: the server runs in a
// private network namespace (10.88.0.1), the senders in a second one
// behind a veth pair (10.88.0.2 and on). Needs root and iproute2.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "RyHttpServer.h"
#include "UploadBenchSupport.h"

namespace {

using namespace uploadbench;

const char* const kServerIp = "10.88.0.1";

std::string addressOf(int sender)
{
    return "10.88.0." + std::to_string(2 + sender);
}

bool run(const std::string& command)
{
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// The calling thread (and the threads it starts from now on) in a network
// namespace of its own, and the senders' namespace behind a veth pair:
// the senders' namespace, or -1.
int makeLan(int senders)
{
    if (::unshare(CLONE_NEWNET) != 0 || !run("ip link set lo up"))
        return -1;
    const std::string here = std::to_string(::getpid());
    int lan = -1;
    std::thread t([&] {
        if (::unshare(CLONE_NEWNET) != 0)
            return;
        std::string batch = "link set lo up\nlink add vbB type veth peer name vbA netns " + here + "\n";
        for (int i = 0; i < senders; ++i)
            batch += "addr add " + addressOf(i) + "/24 dev vbB\n";
        batch += "link set vbB up\n";
        const std::string file = "/tmp/upload-threads-" + here + ".batch";
        std::ofstream(file) << batch;
        const bool made = run("ip -batch " + file);
        std::remove(file.c_str());
        if (made)
            lan = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    });
    t.join();
    if (lan < 0 || !run(std::string("ip addr add ") + kServerIp + "/24 dev vbA") || !run("ip link set vbA up"))
        return -1;
    return lan;
}

// A socket made in the senders' namespace (it stays there whichever thread
// uses it).
int lanSocket(int lan)
{
    int fd = -1;
    std::thread t([&] {
        if (::setns(lan, CLONE_NEWNET) == 0)
            fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    });
    t.join();
    return fd;
}

// A connection to the server's port from the sender's address from; -1 on
// failure.
int dialFrom(int lan, const std::string& from, int port)
{
    const int fd = lanSocket(lan);
    if (fd < 0)
        return -1;
    sockaddr_in local{};
    local.sin_family = AF_INET;
    ::inet_pton(AF_INET, from.c_str(), &local.sin_addr);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    ::inet_pton(AF_INET, kServerIp, &a.sin_addr);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

int threads()
{
    DIR* d = ::opendir("/proc/self/task");
    if (!d)
        return -1;
    int n = 0;
    while (const dirent* e = ::readdir(d))
        n += e->d_name[0] != '.';
    ::closedir(d);
    return n;
}

}  // namespace

int main(int argc, char** argv)
{
    const int senders = std::clamp(argInt(argc, argv, "--senders", 100), 1, 250);
    const int lan = makeLan(senders);
    if (lan < 0) {
        std::fprintf(stderr, "no LAN of the bench's own (root and iproute2 are needed)\n");
        return 1;
    }
    QCoreApplication app(argc, argv);
    const int holdMs = argInt(argc, argv, "--hold-ms", 1500);
    const int restMs = argInt(argc, argv, "--rest-ms", 3000);

    QTemporaryDir dir;
    const int port = freePort();
    RyHttpServer server;
    server.setIp(kServerIp);
    server.setSenderAddress([senders](const QString& id) {
        const int n = id.mid(1).toInt();
        return id.startsWith('s') && n >= 0 && n < senders ? QString::fromStdString(addressOf(n)) : QString();
    });
    for (int i = 0; i < senders; ++i)
        server.setConnectedSender(QString("s%1").arg(i), QString::fromStdString(addressOf(i)));
    if (!startListening(server, port, dir.path()))
        return 1;
    const int before = threads();

    const std::string b = "----threadsbench";
    std::atomic<int> held{0};
    std::atomic<int> answered{0};
    std::atomic<int> most{before};
    std::atomic<bool> go{false};
    whilePumping([&] {
        std::vector<std::thread> uploads;
        for (int i = 0; i < senders; ++i)
            uploads.emplace_back([&, i] {
                const std::string id = "s" + std::to_string(i);
                const std::string part = "--" + b + "\r\nContent-Disposition: form-data; name=\"userId\"\r\n\r\n" + id +
                                         "\r\n--" + b + "\r\nContent-Disposition: form-data; name=\"f\"; filename=\"n" +
                                         std::to_string(i) + ".txt\"\r\nContent-Type: text/plain\r\n\r\n";
                const std::string rest = std::string(4096, 'x') + "\r\n--" + b + "--\r\n";
                const std::string head = "POST /file HTTP/1.1\r\nHost: x\r\nContent-Type: multipart/form-data; "
                                         "boundary=" + b + "\r\nContent-Length: " +
                                         std::to_string(part.size() + rest.size()) + "\r\nConnection: close\r\n\r\n";
                const int fd = dialFrom(lan, addressOf(i), port);
                if (fd < 0 || !sendAll(fd, head + part)) {
                    if (fd >= 0)
                        ::close(fd);
                    return;
                }
                ++held;
                while (!go)
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                if (sendAll(fd, rest) && readStatus(fd, 30000) == 200)
                    ++answered;
                ::close(fd);
            });
        const auto holdUntil = Clock::now() + std::chrono::milliseconds(holdMs);
        while (Clock::now() < holdUntil) {
            most = std::max(most.load(), threads());
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        go = true;
        for (auto& u : uploads)
            u.join();
    });
    whilePumping([&] { std::this_thread::sleep_for(std::chrono::milliseconds(restMs)); });
    const int rest = threads();
    std::printf("%d senders' uploads held at once: %d held, %d answered 200; threads before %d, most while held %d "
                "(%d without the bench's own upload threads), %d ms after the last answer %d\n",
                senders, held.load(), answered.load(), before, most.load(), most.load() - senders, restMs, rest);
    return 0;
}
