#pragma once
// The senders' side of a test as a LAN of its own: a second network
// namespace with many addresses, from which sockets and programs reach the
// real receiver, so that it sees senders and strangers at addresses that
// are not its own machine's.
#include <fcntl.h>
#include <sched.h>

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "ProgramTestSupport.h"

namespace apptest {

// Binds the TCP socket fd to the address from and connects it to the
// receiver's upload port: fd, or -1 (fd closed) on failure.
inline int connectUploads(int fd, const char* from)
{
    if (fd < 0)
        return -1;
    sockaddr_in local{};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, from, &local.sin_addr);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(1989);
    inet_pton(AF_INET, kReceiverIp, &to.sin_addr);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The senders' LAN: a network namespace of its own behind a veth pair
// (vsD there, with the addresses 10.77.0.<n>; vsC here, without an
// address, the route to 10.77.0.0/24). A socket or a program is made
// there by the calling thread entering the namespace for that moment.
class SendersLan {
public:
    ~SendersLan()
    {
        if (m_ns >= 0) {
            rytest::runQuiet("ip link del vsC");
            ::close(m_ns);
        }
        if (m_home >= 0)
            ::close(m_home);
    }

    // Addresses 10.77.0.2 to 10.77.0.<last>.
    bool up(int last)
    {
        m_home = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
        if (m_home < 0)
            return false;
        const std::string here = std::to_string(::getpid());
        bool made = false;
        std::thread t([&] {
            if (::unshare(CLONE_NEWNET) != 0)
                return;
            m_ns = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
            std::string batch = "link set lo up\nlink add vsD type veth peer name vsC netns " + here + "\n";
            for (int i = 2; i <= last; ++i)
                batch += "addr add 10.77.0." + std::to_string(i) + "/24 dev vsD\n";
            batch += "link set vsD up\nroute add default dev vsD\n";
            // A file of this test's own: every test process is pid 1 of its
            // own namespace, so the pid does not tell two tests' files apart.
            char file[] = "/tmp/senders-lan-XXXXXX";
            const int fd = ::mkstemp(file);
            if (fd < 0)
                return;
            const bool written = ::write(fd, batch.data(), batch.size()) == ssize_t(batch.size());
            ::close(fd);
            made = written && m_ns >= 0 && rytest::runQuiet(std::string("ip -batch ") + file);
            std::remove(file);
        });
        t.join();
        return made && rytest::runQuiet("ip link set vsC up") &&
               rytest::runQuiet("ip route add 10.77.0.0/24 dev vsC");
    }

    static std::string address(int n) { return "10.77.0." + std::to_string(n); }

    // Runs fn with the calling thread inside the LAN.
    template <typename Fn>
    auto inside(Fn fn)
    {
        ::setns(m_ns, CLONE_NEWNET);
        auto result = fn();
        ::setns(m_home, CLONE_NEWNET);
        return result;
    }

    // A connection from address to the receiver's upload port, with a
    // small receive buffer when asked; -1 on failure.
    int dial(const std::string& address, int receiveBuffer = 0)
    {
        const int fd = inside([] { return ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0); });
        if (fd < 0)
            return -1;
        if (receiveBuffer > 0)
            ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        return connectUploads(fd, address.c_str());
    }

    // An upload with curl from address as the sender's program makes it,
    // of one file or of several in one form; its reply, or {"curl": exit
    // code}, and how long it took.
    QJsonObject upload(const std::string& address, const QString& userId, const QString& file, qint64* ms = nullptr)
    {
        return upload(address, userId, QStringList{file}, ms);
    }
    QJsonObject upload(const std::string& address, const QString& userId, const QStringList& files,
                       qint64* ms = nullptr)
    {
        const QString out = files.value(0) + ".reply";
        std::vector<std::string> argv = {"curl", "-s", "--max-time", "10", "--interface", address,
                                         "-F", "userId=" + userId.toStdString()};
        for (const QString& file : files)
            argv.insert(argv.end(), {"-F", "file=@" + file.toStdString()});
        argv.push_back(std::string("http://") + kReceiverIp + ":1989/file");
        Process p;
        QElapsedTimer t;
        t.start();
        const bool started = inside([&] { return p.start(argv, {}, out.toStdString(), "/dev/null"); });
        const int code = started ? p.wait(15000) : -1;
        if (ms)
            *ms = t.elapsed();
        if (code != 0)
            return QJsonObject{{"curl", code}};
        return QJsonDocument::fromJson(readText(out).toUtf8()).object();
    }

private:
    int m_ns = -1;
    int m_home = -1;
};

}  // namespace apptest
