#pragma once
// What the hub tests share: the process's surroundings (set up by
// HubTestMain.cpp), a program folder holding the real Signalling, a sender
// on a plain Tessel client, a listener of the LAN announcement, child
// processes and a recorder of the test sound sink.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>
#include <QtEndian>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "SignallingConfig.h"
#include "TesselSender.h"
#include "TestSurroundings.h"

namespace hubtest {

// Addresses of the veth pair HubTestMain.cpp makes.
inline const char* const kReceiverIp = "10.77.0.1";
inline const char* const kSenderIpA = "10.77.0.2";
inline const char* const kSenderIpB = "10.77.0.3";

struct Env : rytest::Surroundings {
    std::string home;
};

inline Env& env()
{
    static Env e;
    return e;
}

using rytest::haveProgram;
using rytest::pumpFor;
using rytest::pumpUntil;

inline QJsonObject parse(const QByteArray& bytes)
{
    return QJsonDocument::fromJson(bytes).object();
}


inline std::string tempDir(const char* tag)
{
    std::string t = std::string("/tmp/ryhub-") + tag + "-XXXXXX";
    std::vector<char> buf(t.begin(), t.end());
    buf.push_back('\0');
    return ::mkdtemp(buf.data()) ? std::string(buf.data()) : std::string();
}

// A child process started with execvp, ended by its pid.
class Child {
public:
    Child() = default;
    explicit Child(const std::vector<std::string>& argv, const std::string& output = std::string())
    {
        start(argv, output);
    }
    ~Child() { stop(); }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // output: where the child's standard output goes ("" keeps ours).
    bool start(const std::vector<std::string>& argv, const std::string& output = std::string())
    {
        std::vector<char*> args;
        for (const auto& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        m_pid = ::fork();
        if (m_pid == 0) {
            if (!output.empty()) {
                const int fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
                if (fd >= 0)
                    ::dup2(fd, STDOUT_FILENO);
            }
            ::execvp(args[0], args.data());
            ::_exit(127);
        }
        return m_pid > 0;
    }
    // Its exit code, or -1 when it did not end within timeoutMs.
    int wait(int timeoutMs)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (m_pid > 0 && std::chrono::steady_clock::now() < end) {
            int status = 0;
            if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_pid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return -1;
    }
    // SIGINT first (ffmpeg and parec finish their output), then SIGKILL.
    void stop()
    {
        if (m_pid <= 0)
            return;
        ::kill(m_pid, SIGINT);
        if (wait(3000) == -1 && m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
            m_pid = -1;
        }
    }
    pid_t pid() const { return m_pid; }

private:
    pid_t m_pid = -1;
};

// A program folder as the receiver ships it: a copy of the built Signalling
// and its configure.xml with the receiver's fixed port (1979), free in this
// run's own network namespace.
class ProgramFolder {
public:
    ~ProgramFolder()
    {
        std::error_code ec;
        if (!m_dir.empty())
            std::filesystem::remove_all(m_dir, ec);
    }
    bool make(const std::string& signallingBinary)
    {
        m_dir = tempDir("program");
        if (m_dir.empty())
            return false;
        std::error_code ec;
        std::filesystem::copy_file(signallingBinary, m_dir + "/Signalling", ec);
        if (ec)
            return false;
        sigconf::Ports ports;
        ports.tcp = ports.udp = 1979;
        ports.ws = 1980;
        ports.wss = 1981;
        auto keys = sigconf::BaseKeys(ports);
        keys["OuterIPv4"] = "127.0.0.1";
        keys["HttpPort"] = "1982";
        keys["HttpAddr"] = "127.0.0.1";
        std::ofstream(m_dir + "/configure.xml") << sigconf::ConfigXml(keys, m_dir, "");
        return true;
    }
    const std::string& dir() const { return m_dir; }
    std::string program() const { return m_dir + "/Signalling"; }

private:
    std::string m_dir;
};

// The pids of processes running the program file path.
inline std::vector<long> pidsOf(const std::string& path)
{
    std::vector<long> pids;
    std::error_code ec;
    const auto canonical = std::filesystem::weakly_canonical(path, ec);
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::error_code e2;
        const auto exe = std::filesystem::read_symlink(entry.path() / "exe", e2);
        if (e2 || exe != canonical)
            continue;
        // Zombies do not run.
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        std::getline(stat, line);
        const auto close = line.rfind(')');
        if (close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z')
            continue;
        pids.push_back(std::stol(name));
    }
    return pids;
}

// A sender: a plain Tessel client in the receiver's room that also speaks
// the sender command protocol and reads the receiver's notices.
class Sender : public rytest::TesselSender {
public:
    // A command (channel 5) and its reply (channel 6) as a JSON object;
    // an empty object when no reply came.
    QJsonObject command(const std::string& to, int type, const QJsonObject& data, const QString& ip = QString())
    {
        QJsonObject request{{"type", type},
                            {"userId", QString::fromStdString(m_self)},
                            {"nickName", m_nickName.isEmpty() ? QString::fromStdString(m_self) + "-name" : m_nickName},
                            {"id", QString("r%1").arg(++m_requests)},
                            {"data", data}};
        if (!ip.isEmpty())
            request.insert("ip", ip);
        const QString id = request.value("id").toString();
        if (send(to, 1005, QJsonDocument(request).toJson(QJsonDocument::Compact)) != 0)
            return QJsonObject();
        QJsonObject reply;
        pumpUntil([&] {
            for (const Message& m : messages(1006)) {
                const QJsonObject o = parse(m.content);
                if (o.value("id").toString() == id) {
                    reply = o;
                    return true;
                }
            }
            return false;
        });
        return reply;
    }

    // The nick name the commands carry from now on (the user id followed
    // by "-name" while none is set).
    void setNickName(const QString& nickName) { m_nickName = nickName; }

    // Receiver notices (21 to 23) that came so far, in order.
    std::vector<int> notices()
    {
        std::vector<int> out;
        for (const Message& m : messages(1006)) {
            const QJsonObject o = parse(m.content);
            if (!o.contains("code"))
                out.push_back(o.value("type").toInt());
        }
        return out;
    }

private:
    int m_requests = 0;
    QString m_nickName;
};

// Hears the LAN announcement on UDP 21059 (beside the receiver's own
// listener, as another receiver on the machine would).
class AnnounceListener {
public:
    AnnounceListener()
    {
        m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
        const int on = 1;
        ::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in a = sigconf::Ipv4(INADDR_ANY, 21059);
        m_bound = ::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    ~AnnounceListener() { ::close(m_fd); }
    AnnounceListener(const AnnounceListener&) = delete;
    AnnounceListener& operator=(const AnnounceListener&) = delete;

    bool bound() const { return m_bound; }

    // Throws away what came so far.
    void drain()
    {
        char buf[2048];
        while (::recv(m_fd, buf, sizeof buf, 0) > 0) {
        }
    }

    // The next announcement's JSON (after its 4-byte big-endian length);
    // empty when none came within ms. Keeps the Qt loop running.
    QJsonObject next(int ms = 3000)
    {
        QJsonObject out;
        pumpUntil(
            [&] {
                char buf[2048];
                const ssize_t n = ::recv(m_fd, buf, sizeof buf, 0);
                if (n < 4)
                    return false;
                const qint32 length = qFromBigEndian<qint32>(buf);
                if (length <= 0 || length > n - 4)
                    return false;
                out = parse(QByteArray(buf + 4, length));
                return !out.isEmpty();
            },
            ms);
        return out;
    }

private:
    int m_fd = -1;
    bool m_bound = false;
};

// Records the monitor of the test PulseAudio sink with parec (stereo,
// 48000 Hz, signed 16-bit) from start() on.
class SinkRecorder {
public:
    explicit SinkRecorder(std::string file) : m_file(std::move(file)) {}
    // Waits until the first bytes arrived: an idle null sink hands its
    // monitor's first data over only after one to two seconds.
    bool start()
    {
        m_child.start({"parec", "-d", "recsink.monitor", "--format=s16le", "--rate=48000", "--channels=2",
                       "--latency-msec=20"},
                      m_file);
        return pumpUntil([this] { return bytes() > 0; }, 8000);
    }
    size_t bytes() const
    {
        std::error_code ec;
        const auto n = std::filesystem::file_size(m_file, ec);
        return ec ? 0 : size_t(n);
    }
    // The stereo samples recorded after byte offset from.
    std::vector<int16_t> samplesSince(size_t from) const
    {
        std::ifstream in(m_file, std::ios::binary);
        std::vector<char> raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (from >= raw.size())
            return {};
        const size_t frames = (raw.size() - from) / 4;
        std::vector<int16_t> s(frames * 2);
        std::memcpy(s.data(), raw.data() + from, frames * 4);
        return s;
    }
    void stop() { m_child.stop(); }

private:
    std::string m_file;
    Child m_child;
};

}  // namespace hubtest
