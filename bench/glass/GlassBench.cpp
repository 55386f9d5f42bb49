// Glass-to-glass latency of a cast (run by hand): a counter that carries
// the moment it was drawn is drawn on an Xvfb screen every millisecond; the
// screen is cast with the media engine's sending object
// (RyAirManager::startSender, 1920x1080 at 30 fps, its x264 zerolatency
// settings) over loopback RTP to its receiving object
// (RyAirManager::startServer); every picture handed over by yuvDataChanged
// has its counter read, and the counter lag is the moment of hand-over
// less the moment the counter shown was drawn. Sender and receiver run as
// processes of their own, so each side's CPU is that of one process. The
// same screen cast by ffmpeg (x11grab, libx264 with the same settings, RTP,
// decoded to raw pictures) is the peer measured in the same run.
#include "ArgNumber.h"
#include "ChildProcess.h"
#include "CounterPattern.h"
#include "CpuMeter.h"
#include "H264Encoder.h"
#include "GlassRoles.h"
#include "LagStats.h"
#include "Percentiles.h"
#include "ScreenCounter.h"
#include "UdpPorts.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Options {
    int seconds = 20;
    int warmup = 3;
    int width = 1920;
    int height = 1080;
    int fps = 30;
    int periodUs = 1000;
    bool peer = true;
    std::vector<std::string> scenes = {"still", "scroll"};
    std::string ffmpeg = "ffmpeg";
    std::string workDir;
    std::string csv;
    int counterX = 64;
    int counterY = 64;
};

void usage(const char* program)
{
    std::printf("usage: %s [options]\n"
                "  --seconds N      measuring window of each run (default 20)\n"
                "  --warmup N       seconds from the start of a cast to its window (default 3)\n"
                "  --scenes LIST    comma list of still (only the counter changes) and scroll\n"
                "                   (a band of the screen scrolls at 60 Hz as well); default both\n"
                "  --period-us N    the counter is drawn every N µs (default 1000)\n"
                "  --size WxH       screen and cast size (default 1920x1080)\n"
                "  --fps N          cast frame rate (default 30)\n"
                "  --no-peer        leave out the ffmpeg cast\n"
                "  --ffmpeg PATH    ffmpeg program of the peer (default: ffmpeg on PATH)\n"
                "  --work-dir DIR   keep settings, logs and picture lists in DIR\n"
                "  --csv FILE       one line per picture: scene,cast,delivered_us,readable,counter_lag_ms\n",
                program);
}

std::vector<std::string> split(const std::string& s, char sep)
{
    std::vector<std::string> out;
    std::stringstream in(s);
    std::string item;
    while (std::getline(in, item, sep))
        if (!item.empty())
            out.push_back(item);
    return out;
}

// Glass casts take their ports from 42000 up.
int castPortBase(int count)
{
    return freePortBase(count, 42000, 2000);
}

bool waitUntil(const std::function<bool()>& condition, int timeoutMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return condition();
}

// The 1-minute load average of the machine: other work competes for the
// cores, and the figures are only as good as the machine was quiet.
double loadAverage()
{
    double one = -1;
    if (std::FILE* f = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(f, "%lf", &one) != 1)
            one = -1;
        std::fclose(f);
    }
    return one;
}

std::string selfPath()
{
    char buf[4096];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0)
        return std::string();
    buf[n] = 0;
    return buf;
}

// Xvfb on a display number it picks (-displayfd), stopped by its pid.
struct Screen {
    ChildProcess process;
    std::string display;

    bool start(const std::string& dir, int width, int height)
    {
        const std::string xvfb = ChildProcess::findProgram("Xvfb");
        if (xvfb.empty())
            return false;
        int fd = -1;
        const std::string size = std::to_string(width) + "x" + std::to_string(height) + "x24";
        if (process.startPiped({xvfb, "-displayfd", "1", "-screen", "0", size, "-noreset", "-nolisten", "tcp"},
                               dir + "/xvfb.log", &fd)
            != 0)
            return false;
        std::string number;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < end) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0)
                continue;
            char c;
            if (::read(fd, &c, 1) != 1 || c == '\n')
                break;
            number.push_back(c);
        }
        ::close(fd);
        if (number.empty())
            return false;
        display = ":" + number;
        setenv("DISPLAY", display.c_str(), 1);
        return true;
    }
};

// The pictures ffmpeg decodes, read as raw I420 from its standard output.
class RawPictureReader {
public:
    void start(int fd, int width, int height, const CounterPattern& pattern)
    {
        m_thread = std::thread([=] { run(fd, width, height, pattern); });
    }
    void join()
    {
        if (m_thread.joinable())
            m_thread.join();
    }
    std::vector<DeliveredPicture> pictures()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_pictures;
    }
    pid_t threadId() const { return m_tid.load(); }

private:
    void run(int fd, int width, int height, CounterPattern pattern)
    {
        m_tid.store(CpuMeter::callingThreadId());
        fcntl(fd, F_SETPIPE_SZ, 1 << 20);
        std::vector<uint8_t> picture(size_t(width) * size_t(height) * 3 / 2);
        size_t have = 0;
        for (;;) {
            const ssize_t n = ::read(fd, picture.data() + have, picture.size() - have);
            if (n <= 0)
                break;
            have += size_t(n);
            if (have < picture.size())
                continue;
            have = 0;
            DeliveredPicture p;
            p.deliveredUs = monotonicMicros();
            CounterValue v;
            if (pattern.read(picture.data(), width, height, width, &v)) {
                p.readable = true;
                p.sequence = v.sequence;
                p.drawnUs = v.micros;
            }
            std::lock_guard<std::mutex> lock(m_mutex);
            m_pictures.push_back(p);
        }
        ::close(fd);
    }

    std::thread m_thread;
    std::mutex m_mutex;
    std::vector<DeliveredPicture> m_pictures;
    std::atomic<pid_t> m_tid{0};
};

std::vector<DeliveredPicture> loadPictures(const std::string& path)
{
    std::vector<DeliveredPicture> out;
    std::ifstream in(path);
    unsigned long long delivered;
    int readable;
    unsigned sequence, drawn;
    while (in >> delivered >> readable >> sequence >> drawn) {
        DeliveredPicture p;
        p.deliveredUs = delivered;
        p.readable = readable != 0;
        p.sequence = uint16_t(sequence);
        p.drawnUs = drawn;
        out.push_back(p);
    }
    return out;
}

struct RunResult {
    std::string scene;
    std::string cast; // "Visorra" or "ffmpeg"
    bool ok = false;
    std::string error;
    LagReport lag;
    double window = 0;     // s
    double senderCpu = 0;  // s in the window
    double receiverCpu = 0;
    double xvfbCpu = 0;
    double counterCpu = 0; // the drawing thread
    double counterRate = 0; // draws per second
    double longestGapMs = 0;
    bool realTimeCounter = false;
    std::vector<DeliveredPicture> pictures;
    uint64_t from = 0, to = 0;
    double loadBefore = -1, loadAfter = -1;
};

struct CpuSnapshot {
    double sender = 0, receiver = 0, xvfb = 0, counter = 0;
    uint64_t draws = 0;
};

CpuSnapshot snapshot(pid_t sender, pid_t receiver, pid_t xvfb, pid_t counterTid, const ScreenCounter& counter)
{
    CpuSnapshot s;
    s.sender = CpuMeter::otherProcessSeconds(sender);
    s.receiver = CpuMeter::otherProcessSeconds(receiver);
    s.xvfb = CpuMeter::otherProcessSeconds(xvfb);
    const auto threads = CpuMeter::threadSeconds();
    const auto t = threads.find(counterTid);
    s.counter = t == threads.end() ? 0 : t->second;
    s.draws = counter.draws();
    return s;
}

// The x264 settings of the media engine's encoder, for ffmpeg's libx264:
// as many slice threads as the engine's encoder takes on this machine.
std::string engineX264()
{
    return "threads=" + std::to_string(H264Encoder::encodeThreads())
           + ":sliced-threads=1:keyint=30:min-keyint=30:qpmin=16:qpmax=32:qpstep=4:"
             "ratetol=0.1:vbv-maxrate=6000:vbv-bufsize=4000:cqm=flat:repeat-headers=1";
}

RunResult runCast(const Options& o, const std::string& scene, bool ours, const std::string& dir, Screen& screen,
                  const std::string& ffmpeg)
{
    RunResult r;
    r.scene = scene;
    r.cast = ours ? "Visorra" : "ffmpeg";
    const CounterPattern pattern(o.counterX, o.counterY);
    ScreenCounter counter(o.width, o.height, pattern);
    if (!counter.start(screen.display, o.periodUs, scene == "scroll")) {
        r.error = "cannot draw on " + screen.display;
        return r;
    }
    waitUntil([&] { return counter.draws() > 10; }, 5000);
    const std::string tag = scene + "-" + r.cast;
    const int receiverBase = castPortBase(4);
    const int senderBase = castPortBase(4);
    if (receiverBase < 0 || senderBase < 0) {
        r.error = "no free ports";
        return r;
    }

    ChildProcess sender, receiver;
    RawPictureReader raw;
    const std::string picturesFile = dir + "/pictures-" + tag + ".txt";
    if (ours) {
        const std::string self = selfPath();
        const std::vector<std::string> common = {"--size", std::to_string(o.width) + "x" + std::to_string(o.height),
                                                 "--fps", std::to_string(o.fps)};
        std::vector<std::string> rx = {self, "--role", "receiver", "--local-base", std::to_string(receiverBase),
                                       "--remote-base", std::to_string(senderBase), "--out", picturesFile,
                                       "--counter-at", std::to_string(o.counterX) + "," + std::to_string(o.counterY)};
        rx.insert(rx.end(), common.begin(), common.end());
        if (receiver.start(rx, dir + "/receiver-" + tag + ".log") != 0) {
            r.error = "receiver did not start";
            return r;
        }
        if (!waitUntil([&] { return !udpPortFree(receiverBase); }, 10000)) {
            r.error = "receiver did not bind its ports";
            return r;
        }
        std::vector<std::string> tx = {self, "--role", "sender", "--local-base", std::to_string(senderBase),
                                       "--remote-base", std::to_string(receiverBase), "--settings",
                                       dir + "/RyConfig.ini"};
        tx.insert(tx.end(), common.begin(), common.end());
        if (sender.start(tx, dir + "/sender-" + tag + ".log") != 0) {
            r.error = "sender did not start";
            return r;
        }
    } else {
        const std::string sdp = dir + "/peer.sdp";
        {
            std::ofstream f(sdp);
            f << "v=0\r\no=- 0 0 IN IP4 127.0.0.1\r\ns=glass_bench\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
              << "m=video " << receiverBase << " RTP/AVP 127\r\na=rtpmap:127 H264/90000\r\n"
              << "a=fmtp:127 packetization-mode=1\r\n";
        }
        int fd = -1;
        if (receiver.startPiped({ffmpeg, "-hide_banner", "-loglevel", "warning", "-nostdin", "-protocol_whitelist",
                                 "file,udp,rtp", "-fflags", "nobuffer", "-flags", "low_delay", "-thread_type", "slice",
                                 "-max_delay", "0", "-reorder_queue_size", "0",
                                 "-probesize", "100000", "-analyzeduration", "100000", "-i", sdp, "-fps_mode",
                                 "passthrough", "-f", "rawvideo", "-pix_fmt", "yuv420p", "pipe:1"},
                                dir + "/receiver-" + tag + ".log", &fd)
            != 0) {
            r.error = "ffmpeg receiver did not start";
            return r;
        }
        raw.start(fd, o.width, o.height, pattern);
        std::this_thread::sleep_for(std::chrono::milliseconds(500)); // listening
        const std::string url = "rtp://127.0.0.1:" + std::to_string(receiverBase) + "?pkt_size=1200&localport="
                                + std::to_string(senderBase);
        if (sender.start({ffmpeg, "-hide_banner", "-loglevel", "warning", "-nostdin", "-f", "x11grab", "-framerate",
                          std::to_string(o.fps), "-video_size", std::to_string(o.width) + "x" + std::to_string(o.height),
                          "-draw_mouse", "0", "-i", screen.display + "+0,0", "-pix_fmt", "yuv420p", "-c:v", "libx264",
                          "-preset", "veryfast", "-tune", "zerolatency", "-profile:v", "baseline", "-crf", "23",
                          "-x264-params", engineX264(), "-fps_mode", "passthrough", "-flush_packets", "1",
                          "-max_delay", "0", "-payload_type", "127", "-f", "rtp", url},
                         dir + "/sender-" + tag + ".log")
            != 0) {
            r.error = "ffmpeg sender did not start";
            return r;
        }
    }

    std::this_thread::sleep_for(std::chrono::seconds(o.warmup));
    const pid_t counterTid = counter.threadId();
    counter.resetGap();
    r.loadBefore = loadAverage();
    r.from = monotonicMicros();
    const CpuSnapshot a = snapshot(sender.pid(), receiver.pid(), screen.process.pid(), counterTid, counter);
    std::this_thread::sleep_for(std::chrono::seconds(o.seconds));
    r.to = monotonicMicros();
    const CpuSnapshot b = snapshot(sender.pid(), receiver.pid(), screen.process.pid(), counterTid, counter);
    r.loadAfter = loadAverage();
    r.longestGapMs = double(counter.longestGapUs()) / 1000.0;
    const bool senderAlive = sender.wait(0) == -2;
    const bool receiverAlive = receiver.wait(0) == -2;

    sender.stop();
    receiver.stop(10000);
    counter.stop();
    raw.join();

    r.window = double(r.to - r.from) / 1e6;
    r.senderCpu = b.sender - a.sender;
    r.receiverCpu = b.receiver - a.receiver;
    r.xvfbCpu = b.xvfb - a.xvfb;
    r.counterCpu = b.counter - a.counter;
    r.counterRate = double(b.draws - a.draws) / r.window;
    r.pictures = ours ? loadPictures(picturesFile) : raw.pictures();
    r.realTimeCounter = counter.realTime();
    r.lag = analyseLag(r.pictures, r.from, r.to, counter.drawTimes());
    if (!senderAlive || !receiverAlive || a.sender < 0 || a.receiver < 0)
        r.error = std::string(senderAlive ? "" : "the sender ended early; ") + (receiverAlive ? "" : "the receiver ended early; ")
                  + "see " + dir;
    else if (r.lag.counterLagMs.count == 0)
        r.error = "no picture with a readable counter in the window; see " + dir;
    r.ok = r.error.empty();
    return r;
}

std::string fmt(const char* format, double v)
{
    char b[64];
    std::snprintf(b, sizeof b, format, v);
    return b;
}

void row(const std::vector<std::string>& cells, const std::vector<int>& widths)
{
    std::string line = "|";
    for (size_t i = 0; i < cells.size(); ++i) {
        std::string c = " " + cells[i];
        while (int(c.size()) < widths[i] + 1)
            c += ' ';
        line += c + " |";
    }
    std::printf("%s\n", line.c_str());
}

void separator(const std::vector<int>& widths)
{
    std::string line = "|";
    for (int w : widths)
        line += std::string(size_t(w) + 2, '-') + "|";
    std::printf("%s\n", line.c_str());
}

void report(const Options& o, const std::vector<RunResult>& runs)
{
    std::printf("\nCounter lag: hand-over of a picture less the drawing of the counter it shows (ms). Change lag: "
                "a screen change at a random moment to the first picture showing it (ms).\nCPU in %% of one core "
                "over the window.\n");
    const std::vector<int> w = {6, 7, 10, 11, 8, 8, 8, 8, 10, 10, 9, 11, 10};
    row({"scene", "cast", "pictures/s", "unreadable", "lag p50", "lag p99", "lag max", "chg p50", "chg p99",
         "sender CPU", "recv CPU", "Xvfb+drawer", "draws/s"},
        w);
    separator(w);
    for (const RunResult& r : runs) {
        if (!r.ok) {
            row({r.scene, r.cast, "failed: " + r.error, "", "", "", "", "", "", "", "", "", ""}, w);
            continue;
        }
        auto pct = [&](double s) { return fmt("%.1f %%", 100.0 * s / r.window); };
        row({r.scene, r.cast, fmt("%.1f", r.lag.fps), std::to_string(r.lag.unreadable), fmt("%.1f", r.lag.counterLagMs.p50),
             fmt("%.1f", r.lag.counterLagMs.p99), fmt("%.1f", r.lag.counterLagMs.max), fmt("%.1f", r.lag.changeLagMs.p50),
             fmt("%.1f", r.lag.changeLagMs.p99), pct(r.senderCpu), pct(r.receiverCpu), pct(r.xvfbCpu + r.counterCpu),
             fmt("%.0f", r.counterRate)},
            w);
    }
    for (const RunResult& r : runs)
        if (r.ok)
            std::printf("  %s / %s: %zu pictures in %.1f s, %zu with the same counter as the one before, counter lag "
                        "mean %.2f ms over %zu readings; against the next drawing (lower bound) p50 %.2f, p99 %.2f, "
                        "max %.2f ms; longest pause of the counter %.2f ms (%s); load average %.1f -> %.1f\n",
                        r.scene.c_str(), r.cast.c_str(), r.lag.pictures, r.window, r.lag.repeats, r.lag.counterLagMs.mean,
                        r.lag.counterLagMs.count, r.lag.counterLagLowMs.p50, r.lag.counterLagLowMs.p99,
                        r.lag.counterLagLowMs.max, r.longestGapMs,
                        r.realTimeCounter ? "real-time drawing thread" : "drawing thread without real-time priority",
                        r.loadBefore, r.loadAfter);
    for (const std::string& scene : o.scenes) {
        const RunResult* ours = nullptr;
        const RunResult* peer = nullptr;
        for (const RunResult& r : runs)
            if (r.scene == scene && r.ok)
                (r.cast == "Visorra" ? ours : peer) = &r;
        if (!ours || !peer)
            continue;
        std::printf("  %s: Visorra / ffmpeg: counter lag p50 %.2f x, p99 %.2f x; sender CPU %.2f x, receiver CPU "
                    "%.2f x\n",
                    scene.c_str(), ours->lag.counterLagMs.p50 / peer->lag.counterLagMs.p50,
                    ours->lag.counterLagMs.p99 / peer->lag.counterLagMs.p99,
                    (ours->senderCpu / ours->window) / (peer->senderCpu / peer->window),
                    (ours->receiverCpu / ours->window) / (peer->receiverCpu / peer->window));
    }
}

int parseRoleArgs(int argc, char** argv, RoleArgs& a, std::string& role)
{
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string k = argv[i];
        const char* v = argv[i + 1];
        if (k == "--role")
            role = v;
        else if (k == "--local-base")
            a.localBase = std::atoi(v);
        else if (k == "--remote-base")
            a.remoteBase = std::atoi(v);
        else if (k == "--settings")
            a.settingsFile = v;
        else if (k == "--out")
            a.outFile = v;
        else if (k == "--fps")
            a.fps = std::atoi(v);
        else if (k == "--size")
            std::sscanf(v, "%dx%d", &a.width, &a.height);
        else if (k == "--counter-at")
            std::sscanf(v, "%d,%d", &a.counterX, &a.counterY);
        else
            return -1;
    }
    return 0;
}

int parseOptions(int argc, char** argv, Options& o)
{
    for (int i = 1; i < argc; ++i) {
        const std::string k = argv[i];
        const bool hasValue = i + 1 < argc;
        if (k == "--help" || k == "-h") {
            usage(argv[0]);
            return 1;
        } else if (k == "--no-peer") {
            o.peer = false;
        } else if (hasValue && k == "--seconds" && parseArgNumber(argv[i + 1], 1, 3600, o.seconds)) {
            ++i;
        } else if (hasValue && k == "--warmup" && parseArgNumber(argv[i + 1], 1, 60, o.warmup)) {
            ++i;
        } else if (hasValue && k == "--period-us" && parseArgNumber(argv[i + 1], 100, 1000000, o.periodUs)) {
            ++i;
        } else if (hasValue && k == "--fps" && parseArgNumber(argv[i + 1], 1, 120, o.fps)) {
            ++i;
        } else if (hasValue && k == "--size" && std::sscanf(argv[i + 1], "%dx%d", &o.width, &o.height) == 2
                   && o.width >= CounterPattern::kWidth + 128 && o.height >= CounterPattern::kHeight + 256) {
            ++i;
        } else if (hasValue && k == "--scenes") {
            o.scenes = split(argv[++i], ',');
            for (const std::string& s : o.scenes)
                if (s != "still" && s != "scroll") {
                    std::fprintf(stderr, "unknown scene %s\n", s.c_str());
                    return -1;
                }
        } else if (hasValue && k == "--ffmpeg") {
            o.ffmpeg = argv[++i];
        } else if (hasValue && k == "--work-dir") {
            o.workDir = argv[++i];
        } else if (hasValue && k == "--csv") {
            o.csv = argv[++i];
        } else {
            std::fprintf(stderr, "bad argument %s\n", k.c_str());
            usage(argv[0]);
            return -1;
        }
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 2 && std::strcmp(argv[1], "--role") == 0) {
        RoleArgs a;
        std::string role;
        if (parseRoleArgs(argc, argv, a, role) != 0)
            return 2;
        if (role == "sender")
            return runSenderRole(a);
        if (role == "receiver")
            return runReceiverRole(a);
        return 2;
    }
    Options o;
    const int parsed = parseOptions(argc, argv, o);
    if (parsed != 0)
        return parsed > 0 ? 0 : 2;
    std::string ffmpeg;
    if (o.peer) {
        ffmpeg = ChildProcess::findProgram(o.ffmpeg);
        if (ffmpeg.empty()) {
            std::fprintf(stderr, "ffmpeg not found (%s); --no-peer leaves the peer out\n", o.ffmpeg.c_str());
            return 2;
        }
    }
    std::string dir = o.workDir;
    if (dir.empty()) {
        char pattern[] = "/tmp/glass-bench-XXXXXX";
        if (!mkdtemp(pattern)) {
            std::perror("mkdtemp");
            return 2;
        }
        dir = pattern;
    } else {
        mkdir(dir.c_str(), 0755);
    }
    // The screen capture takes the desktop-duplication path (gdi = false).
    std::ofstream(dir + "/RyConfig.ini") << "[grubtype]\ngdi=false\n";

    Screen screen;
    if (!screen.start(dir, o.width, o.height)) {
        std::fprintf(stderr, "Xvfb could not be started (see %s/xvfb.log)\n", dir.c_str());
        return 2;
    }
    std::printf("glass_bench: %dx%d at %d fps, counter every %d us, %d s windows after %d s, %u cores, Xvfb %s, "
                "work dir %s\n",
                o.width, o.height, o.fps, o.periodUs, o.seconds, o.warmup, std::thread::hardware_concurrency(),
                screen.display.c_str(), dir.c_str());
    std::fflush(stdout);

    std::vector<RunResult> runs;
    for (const std::string& scene : o.scenes) {
        std::fprintf(stderr, "%s screen, cast by Visorra ...\n", scene.c_str());
        runs.push_back(runCast(o, scene, true, dir, screen, ffmpeg));
        if (o.peer) {
            std::fprintf(stderr, "%s screen, cast by ffmpeg ...\n", scene.c_str());
            runs.push_back(runCast(o, scene, false, dir, screen, ffmpeg));
        }
    }
    screen.process.stop();
    report(o, runs);
    if (!o.csv.empty()) {
        std::ofstream csv(o.csv);
        csv << "scene,cast,delivered_us,readable,counter_lag_ms\n";
        for (const RunResult& r : runs)
            for (const DeliveredPicture& p : r.pictures) {
                if (p.deliveredUs < r.from || p.deliveredUs >= r.to)
                    continue;
                csv << r.scene << ',' << r.cast << ',' << p.deliveredUs << ',' << (p.readable ? 1 : 0) << ',';
                if (p.readable)
                    csv << double(uint32_t(uint32_t(p.deliveredUs) - p.drawnUs)) / 1000.0;
                csv << '\n';
            }
    }
    int failures = 0;
    for (const RunResult& r : runs)
        failures += !r.ok;
    return failures ? 1 : 0;
}
