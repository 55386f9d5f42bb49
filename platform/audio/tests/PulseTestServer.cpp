#include "PulseTestServer.h"

#include <pulse/error.h>
#include <pulse/simple.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <ctime>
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

namespace {

// The environment the server starts with: this process's own, with HOME in
// the server's folder and no X display.
std::vector<std::string> serverEnvironment(const std::string& home)
{
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry(*e);
        if (entry.rfind("HOME=", 0) == 0 || entry.rfind("DISPLAY=", 0) == 0)
            continue;
        env.push_back(entry);
    }
    env.push_back("HOME=" + home);
    return env;
}

std::vector<char*> pointers(std::vector<std::string>& strings)
{
    std::vector<char*> out;
    for (std::string& s : strings)
        out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

void pause20ms()
{
    const timespec t{0, 20 * 1000 * 1000};
    nanosleep(&t, nullptr);
}

// Runs in the keeper after fork: only calls that are safe there. Starts the
// server, waits until the test process's end of the pipe closes, stops the
// server by its pid and removes the folder.
[[noreturn]] void keep(int pipeEnd, const char* log, char* const* argv, char* const* envp, char* const* removeArgv)
{
    const int quiet = ::open("/dev/null", O_RDWR);
    if (quiet >= 0) {
        dup2(quiet, 0);
        dup2(quiet, 1);
        dup2(quiet, 2);
    }
    const pid_t keeper = getpid();
    const pid_t server = fork();
    if (server == 0) {
        ::close(pipeEnd);
        // Should the keeper itself be killed, the server goes with it.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != keeper)
            _exit(127);
        const int fd = ::open(log, O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd >= 0) {
            dup2(fd, 1);
            dup2(fd, 2);
        }
        execvpe(argv[0], argv, envp);
        _exit(127);
    }
    char c = 0;
    for (;;) {
        const ssize_t got = ::read(pipeEnd, &c, 1);
        if (got > 0 || (got < 0 && errno == EINTR))
            continue;
        break;
    }
    if (server > 0) {
        kill(server, SIGTERM);
        int status = 0;
        for (int i = 0; i < 150 && waitpid(server, &status, WNOHANG) == 0; ++i)
            pause20ms();
        if (waitpid(server, &status, WNOHANG) == 0) {
            kill(server, SIGKILL);
            waitpid(server, &status, 0);
        }
    }
    execvp(removeArgv[0], removeArgv);
    _exit(0);
}

} // namespace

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

    // Everything the keeper needs is made before the fork: the keeper is a
    // child of a process that may run other threads.
    std::vector<std::string> args{"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--disallow-exit",
                                  // Without shared memory: blocks go over the socket. With it, the
                                  // daemon's memfd import has been seen to abort on an assertion of
                                  // its own when a client's stream starts.
                                  "--disable-shm=yes", "--log-target=stderr", "--log-level=warning", "-L",
                                  "module-null-sink sink_name=recsink rate=48000 "
                                  "sink_properties=device.description=recsink",
                                  "-L", "module-native-protocol-unix auth-anonymous=1 socket=" + socket};
    if (!extraSink.empty()) {
        args.push_back("-L");
        args.push_back("module-null-sink rate=48000 sink_name=" + extraSink);
    }
    std::vector<std::string> env = serverEnvironment(m_dir);
    std::vector<std::string> remove{"rm", "-rf", m_dir};
    const std::vector<char*> argv = pointers(args);
    const std::vector<char*> envp = pointers(env);
    const std::vector<char*> removeArgv = pointers(remove);
    const std::string log = m_dir + "/pulse.log";

    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0)
        return false;
    m_keeper = fork();
    if (m_keeper == 0) {
        ::close(ends[1]);
        keep(ends[0], log.c_str(), argv.data(), envp.data(), removeArgv.data());
    }
    ::close(ends[0]);
    if (m_keeper < 0) {
        ::close(ends[1]);
        return false;
    }
    m_keeperPipe = ends[1];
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
    if (m_keeperPipe >= 0) {
        ::close(m_keeperPipe);
        m_keeperPipe = -1;
    }
    if (m_keeper > 0) {
        // The keeper gives the server 3 s to end before it kills it.
        int status = 0;
        for (int i = 0; i < 250 && waitpid(m_keeper, &status, WNOHANG) == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (waitpid(m_keeper, &status, WNOHANG) == 0) {
            kill(m_keeper, SIGKILL);
            waitpid(m_keeper, &status, 0);
        }
        m_keeper = -1;
    }
    if (!m_dir.empty()) {
        const std::string cmd = "rm -rf '" + m_dir + "'";
        (void)std::system(cmd.c_str());
        m_dir.clear();
    }
}

void PulseTestServer::stopAfterThisProcess()
{
    // The pipe stays open on purpose: it closes when this process ends.
    m_keeperPipe = -1;
    m_keeper = -1;
    m_dir.clear();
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
