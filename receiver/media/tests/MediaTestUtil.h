#pragma once
// Helpers of the media tests: free UDP ports, loopback peers, child
// processes (ffmpeg, GStreamer), synthetic pictures and tone analysis.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace mediatest {

inline bool udpPortFree(int port, const char* ip = "0.0.0.0")
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0)
        return false;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    inet_pton(AF_INET, ip, &a.sin_addr);
    const bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

// A base port whose count following ports are all free, in the range casts
// use (10900 upwards, steps of 4), picked at random so that tests running
// side by side rarely meet.
inline int freePortBase(int count)
{
    static std::mt19937 rng{std::random_device{}()};
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const int base = 10900 + 4 * int(rng() % 4000);
        bool free = true;
        for (int i = 0; i < count && free; ++i)
            free = udpPortFree(base + i);
        if (free)
            return base;
    }
    return -1;
}

// A UDP socket on 127.0.0.x standing in for a peer.
class Peer {
public:
    explicit Peer(int port, const char* ip = "127.0.0.1")
    {
        m_fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(uint16_t(port));
        inet_pton(AF_INET, ip, &a.sin_addr);
        m_bound = ::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        timeval tv{0, 20000};
        setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        socklen_t len = sizeof a;
        getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &len);
        m_port = ntohs(a.sin_port);
    }
    ~Peer() { ::close(m_fd); }
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    bool bound() const { return m_bound; }
    int port() const { return m_port; }

    void sendTo(int port, const std::vector<uint8_t>& data, const char* ip = "127.0.0.1") const
    {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(uint16_t(port));
        inet_pton(AF_INET, ip, &a.sin_addr);
        ::sendto(m_fd, data.data(), data.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
    }

    struct Datagram {
        std::vector<uint8_t> data;
        int fromPort = 0;
    };
    // Waits up to timeoutMs for one datagram.
    bool receive(Datagram& out, int timeoutMs = 1000) const
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        std::vector<uint8_t> buf(2048);
        while (std::chrono::steady_clock::now() < end) {
            sockaddr_in from{};
            socklen_t len = sizeof from;
            const ssize_t n = ::recvfrom(m_fd, buf.data(), buf.size(), 0, reinterpret_cast<sockaddr*>(&from), &len);
            if (n >= 0) {
                out.data.assign(buf.begin(), buf.begin() + n);
                out.fromPort = ntohs(from.sin_port);
                return true;
            }
        }
        return false;
    }

private:
    int m_fd = -1;
    bool m_bound = false;
    int m_port = 0;
};

// A child process started with execvp and ended by its pid.
class Child {
public:
    explicit Child(const std::vector<std::string>& argv)
    {
        std::vector<char*> args;
        for (const auto& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        m_pid = fork();
        if (m_pid == 0) {
            execvp(args[0], args.data());
            _exit(127);
        }
    }
    ~Child() { stop(); }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // Waits up to timeoutMs for the child to end; returns its exit code or -1.
    int wait(int timeoutMs)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (m_pid > 0 && std::chrono::steady_clock::now() < end) {
            int status = 0;
            const pid_t r = waitpid(m_pid, &status, WNOHANG);
            if (r == m_pid) {
                m_pid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return -1;
    }
    // Asks the child to end (SIGINT lets ffmpeg finish its output), then kills it.
    void stop()
    {
        if (m_pid <= 0)
            return;
        kill(m_pid, SIGINT);
        if (wait(3000) == -1 && m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
            m_pid = -1;
        }
    }
    bool running() const { return m_pid > 0; }

private:
    pid_t m_pid = -1;
};

inline bool haveProgram(const std::string& name)
{
    const std::string cmd = "command -v " + name + " >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
}

// An I420 picture with gradients and a square that moves with n.
inline std::vector<uint8_t> makeI420(int w, int h, int n)
{
    std::vector<uint8_t> p(size_t(w) * size_t(h) * 3 / 2);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t v = uint8_t((x * 255 / (w > 1 ? w - 1 : 1) + y * 64 / (h > 1 ? h : 1)) & 0xff);
            const int sx = (n * 4) % (w > 32 ? w - 32 : 1);
            if (x >= sx && x < sx + 32 && y >= h / 3 && y < h / 3 + 32)
                v = 235;
            p[size_t(y) * size_t(w) + size_t(x)] = v;
        }
    uint8_t* u = p.data() + size_t(w) * size_t(h);
    uint8_t* vv = u + size_t(w / 2) * size_t(h / 2);
    for (int y = 0; y < h / 2; ++y)
        for (int x = 0; x < w / 2; ++x) {
            u[size_t(y) * size_t(w / 2) + size_t(x)] = uint8_t(64 + (x * 128) / (w / 2 > 0 ? w / 2 : 1));
            vv[size_t(y) * size_t(w / 2) + size_t(x)] = uint8_t(192 - (y * 128) / (h / 2 > 0 ? h / 2 : 1));
        }
    return p;
}

// Peak signal-to-noise ratio of two planes, in dB.
inline double psnr(const uint8_t* a, const uint8_t* b, size_t n)
{
    double se = 0;
    for (size_t i = 0; i < n; ++i) {
        const double d = double(a[i]) - double(b[i]);
        se += d * d;
    }
    if (se == 0)
        return 99.0;
    return 10.0 * std::log10(255.0 * 255.0 * double(n) / se);
}

// Frequency of a tone from its zero crossings (interleaved stereo, left channel).
inline double toneFrequency(const std::vector<int16_t>& stereo, int rate)
{
    int crossings = 0;
    size_t frames = stereo.size() / 2;
    for (size_t i = 1; i < frames; ++i) {
        const int16_t a = stereo[2 * (i - 1)];
        const int16_t b = stereo[2 * i];
        if ((a < 0 && b >= 0) || (a >= 0 && b < 0))
            ++crossings;
    }
    return frames ? crossings / 2.0 * rate / double(frames) : 0.0;
}

inline double rms(const std::vector<int16_t>& s)
{
    double acc = 0;
    for (int16_t v : s)
        acc += double(v) * v;
    return s.empty() ? 0 : std::sqrt(acc / double(s.size()));
}

inline std::string tempDir()
{
    char tmpl[] = "/tmp/rymedia-XXXXXX";
    const char* d = mkdtemp(tmpl);
    return d ? d : "/tmp";
}

} // namespace mediatest
