#include "PulseTestServer.h"

#include <pulse/error.h>
#include <pulse/simple.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <cmath>
#include <cstdlib>
#include <vector>

PulseTestServer::~PulseTestServer()
{
    stop();
}

bool PulseTestServer::available()
{
    return std::system("command -v pulseaudio >/dev/null 2>&1") == 0;
}

bool PulseTestServer::start(const std::string& extraSink)
{
    stop();
    char tmpl[] = "/tmp/rypulse-XXXXXX";
    if (!mkdtemp(tmpl))
        return false;
    m_dir = tmpl;
    chmod(m_dir.c_str(), 0700);
    const std::string socket = m_dir + "/native";
    setenv("XDG_RUNTIME_DIR", m_dir.c_str(), 1);
    setenv("PULSE_RUNTIME_PATH", (m_dir + "/pulse").c_str(), 1);
    setenv("PULSE_SERVER", ("unix:" + socket).c_str(), 1);
    setenv("PULSE_COOKIE", (m_dir + "/cookie").c_str(), 1);
    const std::string sink = "module-null-sink sink_name=recsink rate=48000 sink_properties=device.description=recsink";
    const std::string proto = "module-native-protocol-unix auth-anonymous=1 socket=" + socket;
    const std::string extra = "module-null-sink rate=48000 sink_name=" + extraSink;
    const std::string log = m_dir + "/pulse.log";
    m_pid = fork();
    if (m_pid == 0) {
        setenv("HOME", m_dir.c_str(), 1);
        unsetenv("DISPLAY");
        const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd >= 0) {
            dup2(fd, 1);
            dup2(fd, 2);
        }
        // Without shared memory: blocks go over the socket. With it, the
        // daemon's memfd import has been seen to abort on an assertion of its
        // own when a client's stream starts.
        execlp("pulseaudio", "pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--disallow-exit",
               "--disable-shm=yes",
               "--log-target=stderr", "--log-level=warning", "-L", sink.c_str(), "-L", proto.c_str(),
               extraSink.empty() ? static_cast<char*>(nullptr) : "-L", extra.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    if (m_pid < 0)
        return false;
    // Ready once a client can connect.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end) {
        const pa_sample_spec spec{PA_SAMPLE_S16LE, 48000, 2};
        int error = 0;
        if (pa_simple* s = pa_simple_new(nullptr, "probe", PA_STREAM_PLAYBACK, "recsink", "probe", &spec, nullptr,
                                         nullptr, &error)) {
            pa_simple_free(s);
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    stop();
    return false;
}

void PulseTestServer::stop()
{
    // A failed test shows what the server said.
    if (!m_dir.empty() && ::testing::Test::HasFailure()) {
        std::ifstream log(m_dir + "/pulse.log");
        const std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
        if (!text.empty())
            std::fprintf(stderr, "--- pulseaudio log ---\n%s--- end ---\n", text.c_str());
    }
    if (m_pid > 0) {
        kill(m_pid, SIGTERM);
        int status = 0;
        for (int i = 0; i < 150 && waitpid(m_pid, &status, WNOHANG) == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (waitpid(m_pid, &status, WNOHANG) == 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, &status, 0);
        }
        m_pid = -1;
    }
    if (!m_dir.empty()) {
        const std::string cmd = "rm -rf '" + m_dir + "'";
        (void)std::system(cmd.c_str());
        m_dir.clear();
    }
}

TonePlayer::~TonePlayer()
{
    stop();
}

bool PulseTestServer::pactl(const std::string& arguments) const
{
    const std::string cmd = "pactl " + arguments + " >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
}

bool TonePlayer::start(double frequency, double amplitude, int durationMs, const char* sink)
{
    stop();
    const pa_sample_spec spec{PA_SAMPLE_S16LE, 48000, 2};
    pa_buffer_attr attr;
    attr.maxlength = uint32_t(-1);
    // Written well ahead, so that a test machine busy with other tests does
    // not starve the stream into gaps that look like lost sound.
    attr.tlength = 48000 / 1000 * 4 * 300;
    attr.prebuf = uint32_t(-1);
    attr.minreq = uint32_t(-1);
    attr.fragsize = uint32_t(-1);
    int error = 0;
    pa_simple* s = pa_simple_new(nullptr, "tone", PA_STREAM_PLAYBACK, sink, "tone", &spec, nullptr, &attr, &error);
    if (!s)
        return false;
    m_quit.store(false);
    m_playing.store(true);
    m_thread = std::thread([this, s, frequency, amplitude, durationMs] {
        std::vector<int16_t> block(480 * 2);
        const int blocks = durationMs / 10;
        long n = 0;
        for (int b = 0; b < blocks && !m_quit.load(); ++b) {
            for (int i = 0; i < 480; ++i, ++n) {
                const double v = amplitude * 32767.0 * std::sin(2.0 * M_PI * frequency * double(n) / 48000.0);
                block[size_t(2 * i)] = block[size_t(2 * i + 1)] = int16_t(std::lround(v));
            }
            int e = 0;
            if (pa_simple_write(s, block.data(), block.size() * sizeof(int16_t), &e) < 0)
                break;
        }
        int e = 0;
        if (!m_quit.load())
            pa_simple_drain(s, &e);
        pa_simple_free(s);
        m_playing.store(false);
    });
    return true;
}

void TonePlayer::wait()
{
    if (m_thread.joinable())
        m_thread.join();
}

void TonePlayer::stop()
{
    m_quit.store(true);
    wait();
}
