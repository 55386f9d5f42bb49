// Receive-path benchmark of the media engine (run by hand):
//  1. decode speed: the access units of a pre-encoded 1080p30 H.264 stream
//     fed to a receiving object as fast as it decodes them, against
//     `ffmpeg -i <same file> -f null -` (frame and slice threads);
//  2. one live cast: ffmpeg sends the same stream in real time over loopback
//     RTP into RyAirManager::startServer; pictures per second, CPU of the
//     receive threads and latency from the unit's last packet to
//     yuvDataChanged; the same stream decoded live by ffmpeg for its CPU;
//  3. several casts at once into one manager: total CPU.
#include "AccessUnitFile.h"
#include "BenchOptions.h"
#include "CastProbe.h"
#include "ChildProcess.h"
#include "CpuMeter.h"
#include "FrameHash.h"
#include "H264Decoder.h"
#include "Percentiles.h"
#include "RenderCallback.h"
#include "RtpRelay.h"
#include "RyAirManager.h"
#include "TaskPool.h"
#include "UdpPorts.h"
#include "Visorra.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QObject>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double secondsBetween(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double>(b - a).count();
}

void progress(const char* format, const std::string& text = std::string())
{
    std::fprintf(stderr, format, text.c_str());
    std::fflush(stderr);
}

// ---------------------------------------------------------------- ports

// Media casts take their ports from 40000 up.
int castPortBase(int count)
{
    return freePortBase(count, 40000, 2500);
}

// ---------------------------------------------------------------- stream

struct Stream {
    std::string path;
    AccessUnitFile units;
    std::vector<uint64_t> reference; // fingerprint of frame k's picture
    std::vector<bool> keyFrames;     // frame k is an IDR picture
    int slices = 0;
};

int encodeStream(const BenchOptions& o, const std::string& ffmpeg, const std::string& dir, Stream& s, int frames)
{
    s.path = dir + "/cast.h264";
    const std::string size = std::to_string(o.width) + "x" + std::to_string(o.height);
    ChildProcess enc;
    const int started = enc.start({ffmpeg, "-hide_banner", "-loglevel", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
                                   "testsrc2=size=" + size + ":rate=" + std::to_string(o.fps), "-frames:v",
                                   std::to_string(frames), "-c:v", "libx264", "-preset", o.preset, "-tune",
                                   "zerolatency", "-g", std::to_string(o.fps), "-bsf:v", "h264_mp4toannexb", "-f",
                                   "h264", s.path},
                                  dir + "/encode.log");
    if (started != 0 || enc.wait(600000) != 0)
        return -1;
    return s.units.load(s.path, o.fps);
}

// Counts the slices of the first picture (first_mb_in_slice == 0 starts a picture).
int countSlices(const AccessUnitFile::Unit& u)
{
    int slices = 0;
    const std::vector<unsigned char>& d = u.data;
    for (size_t i = 0; i + 4 < d.size(); ++i) {
        if (d[i] != 0 || d[i + 1] != 0 || d[i + 2] != 1)
            continue;
        const int type = d[i + 3] & 0x1f;
        if (type == 1 || type == 5)
            ++slices;
        i += 3;
    }
    return slices;
}

// Decodes the stream once with the engine's decoder to learn each frame's fingerprint.
class ReferenceCallback : public RenderCallback {
public:
    std::vector<uint64_t> hashes;
    int width = 0, height = 0;
    int onDecoderOpened() override { return 0; }
    int onDecoderClosed() override { return 0; }
    int onYuvFrame(const unsigned char* y, const unsigned char*, const unsigned char*, int w, int h) override
    {
        width = w;
        height = h;
        hashes.push_back(frameHash(y, size_t(w) * size_t(h)));
        return 0;
    }
};

int buildReference(const BenchOptions& o, Stream& s)
{
    ReferenceCallback cb;
    {
        H264Decoder decoder;
        if (decoder.init(&cb) != 0)
            return -1;
        for (const AccessUnitFile::Unit& u : s.units.units())
            decoder.decode(u.data.data(), int(u.data.size()));
    }
    if (cb.hashes.size() != s.units.units().size() || cb.width != o.width || cb.height != o.height)
        return -1;
    s.reference = cb.hashes;
    for (const AccessUnitFile::Unit& u : s.units.units())
        s.keyFrames.push_back(u.keyFrame);
    s.slices = countSlices(s.units.units().front());
    return 0;
}

// ---------------------------------------------------------------- decode speed

struct SpeedResult {
    bool ok = false;
    int frames = 0;
    double wall = 0; // seconds
    double cpu = 0;  // seconds
    double fps() const { return wall > 0 ? frames / wall : 0; }
    double cpuPerFrameMs() const { return frames > 0 ? 1000.0 * cpu / frames : 0; }
};

SpeedResult medianByFps(std::vector<SpeedResult> runs)
{
    runs.erase(std::remove_if(runs.begin(), runs.end(), [](const SpeedResult& r) { return !r.ok; }), runs.end());
    if (runs.empty())
        return SpeedResult();
    std::sort(runs.begin(), runs.end(), [](const SpeedResult& a, const SpeedResult& b) { return a.fps() < b.fps(); });
    return runs[runs.size() / 2];
}

// The engine's decoder wrapper by itself, pictures not copied: what the
// receiving object adds on top is its queue, decode thread and picture copy.
class NullCallback : public RenderCallback {
public:
    int pictures = 0;
    int onDecoderOpened() override { return 0; }
    int onDecoderClosed() override { return 0; }
    int onYuvFrame(const unsigned char*, const unsigned char*, const unsigned char*, int, int) override
    {
        ++pictures;
        return 0;
    }
};

SpeedResult runDecoderOnly(const Stream& s)
{
    SpeedResult r;
    NullCallback cb;
    H264Decoder decoder;
    if (decoder.init(&cb) != 0)
        return r;
    const double cpu0 = CpuMeter::processSeconds();
    const Clock::time_point t0 = Clock::now();
    for (const AccessUnitFile::Unit& u : s.units.units())
        decoder.decode(u.data.data(), int(u.data.size()));
    r.wall = secondsBetween(t0, Clock::now());
    r.cpu = CpuMeter::processSeconds() - cpu0;
    r.frames = cb.pictures;
    r.ok = r.frames == int(s.units.units().size());
    return r;
}

// The access units go into a receiving object's frame callback (where its
// video stream puts them) with at most `inflight` waiting, so its bounded
// queue never drops one; time from the first unit to the last picture.
SpeedResult runOurDecode(const Stream& s, int inflight)
{
    SpeedResult r;
    const int base = castPortBase(4);
    const int remote = castPortBase(4);
    if (base < 0 || remote < 0)
        return r;
    std::mutex m;
    std::condition_variable cv;
    int done = 0;
    Clock::time_point last;
    Visorra receiver;
    QObject::connect(&receiver, &Visorra::yuvData, [&](QByteArray, int, int) {
        const Clock::time_point now = Clock::now();
        std::lock_guard<std::mutex> lock(m);
        ++done;
        last = now;
        cv.notify_all();
    });
    if (receiver.start("127.0.0.1", base, "127.0.0.1", remote) != 0)
        return r;
    const auto& units = s.units.units();
    const double cpu0 = CpuMeter::processSeconds();
    const Clock::time_point t0 = Clock::now();
    for (size_t i = 0; i < units.size(); ++i) {
        {
            std::unique_lock<std::mutex> lock(m);
            cv.wait(lock, [&] { return int(i) - done < inflight; });
        }
        receiver.onFrame(units[i].data.data(), int(units[i].data.size()), int(i * 3000), units[i].keyFrame ? 1 : 0, 1);
    }
    {
        std::unique_lock<std::mutex> lock(m);
        cv.wait_for(lock, std::chrono::seconds(60), [&] { return done >= int(units.size()); });
        r.frames = done;
        r.wall = secondsBetween(t0, last);
    }
    r.cpu = CpuMeter::processSeconds() - cpu0;
    receiver.stop();
    r.ok = r.frames == int(units.size());
    return r;
}

// ffmpeg -benchmark prints "bench: utime=..s stime=..s rtime=..s" for its
// transcoding loop (after opening and probing the input, as ours excludes
// the decoder's start) and its last "frame=" count.
SpeedResult runFfmpegDecode(const std::string& ffmpeg, const BenchOptions& o, const Stream& s,
                            const std::vector<std::string>& decoderArgs, const std::string& log)
{
    SpeedResult r;
    std::vector<std::string> argv = {ffmpeg, "-hide_banner", "-loglevel", "info", "-nostats", "-nostdin", "-benchmark"};
    argv.insert(argv.end(), decoderArgs.begin(), decoderArgs.end());
    const std::vector<std::string> tail = {"-framerate", std::to_string(o.fps), "-i", s.path, "-f", "null", "-"};
    argv.insert(argv.end(), tail.begin(), tail.end());
    ChildProcess p;
    if (p.start(argv, log) != 0 || p.wait(600000) != 0)
        return r;
    std::ifstream in(log);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    double utime = -1, stime = -1, rtime = -1;
    const size_t bench = text.rfind("bench: utime=");
    if (bench != std::string::npos)
        std::sscanf(text.c_str() + bench, "bench: utime=%lfs stime=%lfs rtime=%lfs", &utime, &stime, &rtime);
    const size_t frame = text.rfind("frame=");
    int frames = 0;
    if (frame != std::string::npos)
        std::sscanf(text.c_str() + frame, "frame=%d", &frames);
    if (utime < 0 || stime < 0 || rtime <= 0 || frames <= 0)
        return r;
    r.frames = frames;
    r.wall = rtime;
    r.cpu = utime + stime;
    r.ok = frames == int(s.units.units().size());
    return r;
}

// ---------------------------------------------------------------- live casts

struct CpuSplit {
    double library = 0;  // the whole process less the benchmark's own threads and fingerprints
    double decode = 0;   // decode threads of the receiving objects (decode, picture copy, signal)
    double slices = 0;   // libavcodec slice workers
    double receive = 0;  // RTP wait threads (sockets, reassembly, queueing)
    // the rest: the manager's task queue, threads that ended, rounding
    double rest() const { return library - decode - slices - receive; }
};

struct LiveResult {
    bool ok = false;
    std::string error;
    int casts = 0;
    double window = 0;
    std::vector<double> fps; // pictures per second of each cast in the window
    size_t unitsSent = 0, pictures = 0, matched = 0, malformed = 0;
    Percentiles latency;
    Percentiles keyLatency;
    CpuSplit cpu;
    double firstLatencyMs = -1; // worst over the casts
    bool threadSplitHeld = false; // the threads' creation order was as expected
    double benchCpu = 0;
};

std::string senderUrl(int port, int rtcpPort)
{
    std::string url = "rtp://127.0.0.1:" + std::to_string(port) + "?pkt_size=1200";
    if (rtcpPort > 0)
        url += "&rtcpport=" + std::to_string(rtcpPort);
    return url;
}

std::vector<std::string> senderArgs(const std::string& ffmpeg, const BenchOptions& o, const Stream& s,
                                    const std::string& url)
{
    return {ffmpeg, "-hide_banner", "-loglevel", "error", "-nostdin", "-re", "-framerate", std::to_string(o.fps),
            "-i", s.path, "-c:v", "copy", "-payload_type", "127", "-f", "rtp", url};
}

LiveResult runCasts(const std::string& ffmpeg, const BenchOptions& o, const Stream& s, const std::string& dir,
                    int casts)
{
    LiveResult r;
    r.casts = casts;

    TaskPool::instance().commit([] {}).wait(); // its worker exists before threads are counted
    const pid_t mainTid = CpuMeter::callingThreadId();

    CastProbe probe;
    auto manager = std::make_unique<RyAirManager>();
    probe.attach(*manager, o.width, o.height);

    // Each receiving object's threads, told apart by the order they are made
    // in: decode thread, decoder slice workers, then the video and the audio
    // stream's wait threads. The decoder makes its slice workers again once
    // the first unit has told it how many slices the pictures have: threads
    // that appear after the starts are slice workers too.
    std::set<pid_t> firstTids, sliceTids, waitTids;
    std::vector<std::string> users;
    std::vector<int> bases;
    for (int i = 0; i < casts; ++i) {
        const int base = castPortBase(4);
        if (base < 0) {
            r.error = "no free ports";
            return r;
        }
        const std::string user = "cast-" + std::to_string(i + 1);
        const auto before = CpuMeter::threadSeconds();
        manager->startServer(QString::fromStdString(user), "127.0.0.1", 6000, base, "127.0.0.1");
        TaskPool::instance().commit([] {}).wait();
        const auto after = CpuMeter::threadSeconds();
        std::vector<pid_t> made;
        for (const auto& t : after)
            if (!before.count(t.first))
                made.push_back(t.first);
        std::sort(made.begin(), made.end());
        if (made.size() >= 3) {
            firstTids.insert(made.front());
            waitTids.insert(made[made.size() - 1]);
            waitTids.insert(made[made.size() - 2]);
            for (size_t k = 1; k + 2 < made.size(); ++k)
                sliceTids.insert(made[k]);
        }
        users.push_back(user);
        bases.push_back(base);
    }
    if (manager->serverUsers().size() != casts) {
        r.error = "not every receiving object started";
        return r;
    }
    const auto afterStarts = CpuMeter::threadSeconds();

    RtpRelay relay;
    std::vector<int> relayPorts;
    for (int base : bases)
        relayPorts.push_back(relay.addRoute(base));
    if (std::count(relayPorts.begin(), relayPorts.end(), -1) || relay.start() != 0) {
        r.error = "relay did not start";
        return r;
    }

    std::vector<std::unique_ptr<ChildProcess>> senders;
    for (int i = 0; i < casts; ++i) {
        senders.push_back(std::make_unique<ChildProcess>());
        senders.back()->start(senderArgs(ffmpeg, o, s, senderUrl(relayPorts[size_t(i)], bases[size_t(i)] + 1)),
                              dir + "/sender-" + std::to_string(i + 1) + ".log");
    }

    // Measure from one second in (every decoder has had its first picture)
    // for the window; the stream lasts three seconds longer.
    const Clock::time_point started = Clock::now();
    std::this_thread::sleep_until(started + std::chrono::seconds(1));
    const Clock::time_point t0 = Clock::now();
    const double process0 = CpuMeter::processSeconds();
    const auto threads0 = CpuMeter::threadSeconds();
    const double probe0 = probe.probeSeconds();
    for (const auto& t : threads0)
        if (!afterStarts.count(t.first) && t.first != relay.threadId())
            sliceTids.insert(t.first);
    std::this_thread::sleep_until(t0 + std::chrono::seconds(o.seconds));
    const Clock::time_point t1 = Clock::now();
    const double process1 = CpuMeter::processSeconds();
    const auto threads1 = CpuMeter::threadSeconds();
    const double probe1 = probe.probeSeconds();
    r.window = secondsBetween(t0, t1);

    for (auto& p : senders)
        if (p->wait(1000 * (o.seconds + 30)) != 0)
            r.error = "a sender failed (see sender-*.log)";
    std::this_thread::sleep_for(std::chrono::milliseconds(500)); // the last pictures
    manager.reset();
    relay.stop();

    const std::set<pid_t> decodeTids = probe.decodeThreads();
    r.threadSplitHeld = decodeTids == firstTids;
    const std::set<pid_t> benchTids = {mainTid, relay.threadId()};
    r.benchCpu = CpuMeter::sumDelta(threads0, threads1, benchTids) + (probe1 - probe0);
    r.cpu.library = (process1 - process0) - r.benchCpu;
    r.cpu.decode = CpuMeter::sumDelta(threads0, threads1, decodeTids) - (probe1 - probe0);
    r.cpu.slices = CpuMeter::sumDelta(threads0, threads1, sliceTids);
    r.cpu.receive = CpuMeter::sumDelta(threads0, threads1, waitTids);

    std::vector<double> latencies, keyLatencies;
    for (int i = 0; i < casts; ++i) {
        const std::string& user = users[size_t(i)];
        r.fps.push_back(double(probe.picturesBetween(user, t0, t1)) / r.window);
        const CastProbe::Matched m = probe.match(user, s.reference, s.keyFrames, relay.unitEnds(size_t(i)),
                                                 90000u / uint32_t(o.fps), t0, t1);
        r.firstLatencyMs = std::max(r.firstLatencyMs, m.firstLatencyMs);
        r.unitsSent += relay.unitEnds(size_t(i)).size();
        r.pictures += m.pictures;
        r.matched += m.matched;
        r.malformed += m.malformed;
        latencies.insert(latencies.end(), m.latencyMs.begin(), m.latencyMs.end());
        keyLatencies.insert(keyLatencies.end(), m.keyLatencyMs.begin(), m.keyLatencyMs.end());
        if (!o.latencyCsv.empty()) {
            std::ofstream csv(o.latencyCsv, std::ios::app);
            for (size_t k = 0; k < m.latencyMs.size(); ++k) {
                const long frame = m.latencyFrame[k];
                csv << (i + 1) << ',' << casts << ',' << frame << ',' << (s.keyFrames[size_t(frame)] ? 1 : 0) << ','
                    << m.latencyMs[k] << '\n';
            }
        }
    }
    r.latency = Percentiles::of(latencies);
    r.keyLatency = Percentiles::of(keyLatencies);
    r.ok = r.error.empty() && r.matched > 0;
    if (r.matched == 0 && r.error.empty())
        r.error = "no picture matched the stream";
    return r;
}

struct FfmpegLiveResult {
    bool ok = false;
    double window = 0;
    double cpu = 0;
    double fps = 0; // pictures decoded per second in the window
};

// The last "frame=" count ffmpeg's -progress output holds so far, or -1.
int progressFrames(const std::string& path)
{
    std::ifstream in(path);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t at = text.rfind("\nframe=");
    int frames = -1;
    if (at != std::string::npos)
        std::sscanf(text.c_str() + at, "\nframe=%d", &frames);
    else if (text.compare(0, 6, "frame=") == 0)
        std::sscanf(text.c_str(), "frame=%d", &frames);
    return frames;
}

// The same stream decoded live by `ffmpeg -i cast.sdp -f null -`: its CPU
// and pictures per second over the same window.
FfmpegLiveResult runFfmpegLive(const std::string& ffmpeg, const BenchOptions& o, const Stream& s,
                               const std::string& dir, const std::vector<std::string>& decoderArgs)
{
    FfmpegLiveResult r;
    const int port = castPortBase(2);
    if (port < 0)
        return r;
    const std::string sdp = dir + "/cast.sdp";
    {
        std::ofstream f(sdp);
        f << "v=0\r\no=- 0 0 IN IP4 127.0.0.1\r\ns=media_bench\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
          << "m=video " << port << " RTP/AVP 127\r\na=rtpmap:127 H264/90000\r\na=fmtp:127 packetization-mode=1\r\n";
    }
    const std::string progressFile = dir + "/ffmpeg-live.progress";
    ChildProcess receiver;
    std::vector<std::string> argv = {ffmpeg, "-hide_banner", "-loglevel", "info", "-nostats", "-nostdin",
                                     "-stats_period", "0.1", "-progress", progressFile, "-analyzeduration", "500000",
                                     "-probesize", "500000", "-protocol_whitelist", "file,udp,rtp"};
    argv.insert(argv.end(), decoderArgs.begin(), decoderArgs.end()); // before -i: options of the decoder
    for (const char* a : {"-i", "", "-f", "null", "-"})
        argv.push_back(*a ? std::string(a) : sdp);
    if (receiver.start(argv, dir + "/ffmpeg-live.log") != 0)
        return r;
    std::this_thread::sleep_for(std::chrono::milliseconds(700)); // listening
    // ffmpeg probes the stream (half a second here) and then catches up on
    // what it buffered meanwhile: the window starts a second after its first
    // decoded picture.
    ChildProcess sender;
    sender.start(senderArgs(ffmpeg, o, s, senderUrl(port, 0)), dir + "/ffmpeg-live-sender.log");
    const Clock::time_point started = Clock::now();
    while (progressFrames(progressFile) <= 0 && Clock::now() < started + std::chrono::seconds(20))
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const Clock::time_point t0 = Clock::now();
    const double cpu0 = CpuMeter::otherProcessSeconds(receiver.pid());
    const int frames0 = progressFrames(progressFile);
    std::this_thread::sleep_until(t0 + std::chrono::seconds(o.seconds));
    const Clock::time_point t1 = Clock::now();
    const double cpu1 = CpuMeter::otherProcessSeconds(receiver.pid());
    const int frames1 = progressFrames(progressFile);
    sender.stop();
    receiver.stop();
    r.window = secondsBetween(t0, t1);
    r.cpu = cpu1 - cpu0;
    r.fps = double(frames1 - frames0) / r.window;
    r.ok = cpu0 >= 0 && cpu1 >= 0 && frames0 >= 0 && frames1 > frames0;
    return r;
}

// ---------------------------------------------------------------- side by side

std::string fmt(const char* format, double v);
void row(const std::vector<std::string>& cells, const std::vector<int>& widths);
void separator(const std::vector<int>& widths);

struct DuelResult {
    bool ok = false;
    std::string error;
    double window = 0;
    size_t ourPictures = 0;
    int ffmpegPictures = 0;
    double ourCpu = 0;    // the receiving object's threads: decode, slice workers, RTP wait threads
    double ffmpegCpu = 0; // the whole ffmpeg process
    double ourPerPicture() const { return ourPictures ? 1000.0 * ourCpu / double(ourPictures) : 0; }
    double ffmpegPerPicture() const { return ffmpegPictures > 0 ? 1000.0 * ffmpegCpu / ffmpegPictures : 0; }
};

// One live stream decoded at the same time by a receiving object and by
// `ffmpeg -thread_type slice -i cast.sdp -f null -`: the relay hands every
// datagram to both, so both see the same packets under the same load of
// the machine, over the same window.
DuelResult runDuel(const std::string& ffmpeg, const BenchOptions& o, const Stream& s, const std::string& dir)
{
    DuelResult r;
    const int base = castPortBase(4);
    const int ffPort = castPortBase(2);
    if (base < 0 || ffPort < 0) {
        r.error = "no free ports";
        return r;
    }
    TaskPool::instance().commit([] {}).wait();
    auto manager = std::make_unique<RyAirManager>();
    std::atomic<size_t> pictures{0};
    QObject::connect(
        manager.get(), &RyAirManager::yuvDataChanged, manager.get(),
        [&pictures](QString, QByteArray, int, int) { pictures.fetch_add(1); }, Qt::DirectConnection);
    const auto before = CpuMeter::threadSeconds();
    manager->startServer("duel", "127.0.0.1", 6000, base, "127.0.0.1");
    TaskPool::instance().commit([] {}).wait();

    const std::string sdp = dir + "/duel.sdp";
    {
        std::ofstream f(sdp);
        f << "v=0\r\no=- 0 0 IN IP4 127.0.0.1\r\ns=media_bench\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
          << "m=video " << ffPort << " RTP/AVP 127\r\na=rtpmap:127 H264/90000\r\na=fmtp:127 packetization-mode=1\r\n";
    }
    const std::string progressFile = dir + "/duel.progress";
    ChildProcess receiver;
    if (receiver.start({ffmpeg, "-hide_banner", "-loglevel", "info", "-nostats", "-nostdin", "-stats_period", "0.1",
                        "-progress", progressFile, "-analyzeduration", "500000", "-probesize", "500000",
                        "-protocol_whitelist", "file,udp,rtp", "-thread_type", "slice", "-i", sdp, "-f", "null", "-"},
                       dir + "/duel-ffmpeg.log")
        != 0) {
        r.error = "ffmpeg did not start";
        return r;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(700)); // listening
    RtpRelay relay;
    const int port = relay.addRoute(base, ffPort);
    if (port < 0 || relay.start() != 0) {
        r.error = "relay did not start";
        return r;
    }
    ChildProcess sender;
    sender.start(senderArgs(ffmpeg, o, s, senderUrl(port, 0)), dir + "/duel-sender.log");
    const Clock::time_point started = Clock::now();
    while ((progressFrames(progressFile) <= 0 || pictures.load() == 0)
           && Clock::now() < started + std::chrono::seconds(20))
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::this_thread::sleep_for(std::chrono::seconds(1)); // ffmpeg has caught up on what it probed
    const Clock::time_point t0 = Clock::now();
    const auto threads0 = CpuMeter::threadSeconds();
    // Every thread made since the start, but the relay's, is the receiving
    // object's (its slice workers come once the first unit was seen).
    std::set<pid_t> ours;
    for (const auto& t : threads0)
        if (!before.count(t.first) && t.first != relay.threadId())
            ours.insert(t.first);
    const double ff0 = CpuMeter::otherProcessSeconds(receiver.pid());
    const int frames0 = progressFrames(progressFile);
    const size_t pictures0 = pictures.load();
    std::this_thread::sleep_until(t0 + std::chrono::seconds(o.seconds));
    const Clock::time_point t1 = Clock::now();
    const auto threads1 = CpuMeter::threadSeconds();
    const double ff1 = CpuMeter::otherProcessSeconds(receiver.pid());
    const int frames1 = progressFrames(progressFile);
    const size_t pictures1 = pictures.load();
    sender.stop();
    receiver.stop();
    manager.reset();
    relay.stop();
    r.window = secondsBetween(t0, t1);
    r.ourPictures = pictures1 - pictures0;
    r.ffmpegPictures = frames1 - frames0;
    r.ourCpu = CpuMeter::sumDelta(threads0, threads1, ours);
    r.ffmpegCpu = ff1 - ff0;
    r.ok = ff0 >= 0 && ff1 >= 0 && frames0 >= 0 && r.ffmpegPictures > 0 && r.ourPictures > 0;
    if (!r.ok)
        r.error = "no pictures from one of the two (see duel-*.log)";
    return r;
}

void printDuels(const std::vector<DuelResult>& duels)
{
    std::printf("\nSide by side: one live stream, every datagram to the receiving object and to "
                "ffmpeg -thread_type slice -f null - at once\n");
    const std::vector<int> w = {4, 12, 14, 12, 14, 16};
    row({"run", "our pics/s", "our CPU ms/pic", "ffmpeg pics/s", "ffmpeg ms/pic", "ours / ffmpeg"}, w);
    separator(w);
    std::vector<double> ratios;
    for (size_t i = 0; i < duels.size(); ++i) {
        const DuelResult& d = duels[i];
        if (!d.ok) {
            row({std::to_string(i + 1), "failed: " + d.error, "", "", "", ""}, w);
            continue;
        }
        const double ratio = d.ourPerPicture() / d.ffmpegPerPicture();
        ratios.push_back(ratio);
        row({std::to_string(i + 1), fmt("%.1f", double(d.ourPictures) / d.window), fmt("%.2f", d.ourPerPicture()),
             fmt("%.1f", d.ffmpegPictures / d.window), fmt("%.2f", d.ffmpegPerPicture()), fmt("%.3f x", ratio)},
            w);
    }
    std::sort(ratios.begin(), ratios.end());
    if (!ratios.empty())
        std::printf("median of the runs: %.3f x\n", ratios[ratios.size() / 2]);
}

// ---------------------------------------------------------------- report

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

void printSpeed(const SpeedResult& ours, const SpeedResult& bare, const SpeedResult& ffFrame, const SpeedResult& ffSlice,
                int repeat)
{
    std::printf("\nDecode speed, whole file, median of %d runs\n", repeat);
    const std::vector<int> w = {44, 7, 9, 9, 12, 14, 14};
    row({"decoder", "frames", "fps", "CPU s", "CPU ms/frame", "Visorra fps / this", "Visorra CPU / this"}, w);
    separator(w);
    auto line = [&](const char* name, const SpeedResult& r) {
        if (!r.ok) {
            row({name, "-", "failed", "-", "-", "-", "-"}, w);
            return;
        }
        row({name, std::to_string(r.frames), fmt("%.1f", r.fps()), fmt("%.2f", r.cpu), fmt("%.2f", r.cpuPerFrameMs()),
             ours.ok && r.fps() > 0 ? fmt("%.3f x", ours.fps() / r.fps()) : "-",
             ours.ok && r.cpuPerFrameMs() > 0 ? fmt("%.3f x", ours.cpuPerFrameMs() / r.cpuPerFrameMs()) : "-"},
            w);
    };
    line("receiving object (Visorra, slice threads)", ours);
    line("H264Decoder alone, pictures not copied", bare);
    line("ffmpeg -f null (frame threads, default)", ffFrame);
    line("ffmpeg -thread_type slice -f null", ffSlice);
}

void printLive(const std::vector<LiveResult>& runs, const FfmpegLiveResult* ff, const FfmpegLiveResult* ffSlice,
               int cores)
{
    std::printf("\nLive casts over loopback RTP (ffmpeg -re sender -> relay -> RyAirManager); latency: relay passes on "
                "a unit's last packet -> yuvDataChanged; CPU in %% of one core (%d cores)\n",
                cores);
    const std::vector<int> w = {6, 16, 12, 12, 9, 9, 9, 10, 9, 9, 8};
    row({"casts", "pictures/s each", "lat p50 ms", "lat p99 ms", "lat max", "CPU %", "per cast", "decode thr", "slices",
         "RTP recv", "other"},
        w);
    separator(w);
    for (const LiveResult& r : runs) {
        if (!r.ok) {
            row({std::to_string(r.casts), "failed: " + r.error, "", "", "", "", "", "", "", "", ""}, w);
            continue;
        }
        const auto mm = std::minmax_element(r.fps.begin(), r.fps.end());
        const std::string fps = r.casts == 1 ? fmt("%.1f", *mm.first)
                                             : fmt("%.1f", *mm.first) + " - " + fmt("%.1f", *mm.second);
        auto pct = [&](double s) { return fmt("%.1f", 100.0 * s / r.window); };
        row({std::to_string(r.casts), fps, fmt("%.2f", r.latency.p50), fmt("%.2f", r.latency.p99),
             fmt("%.2f", r.latency.max), pct(r.cpu.library), pct(r.cpu.library / r.casts), pct(r.cpu.decode),
             pct(r.cpu.slices), pct(r.cpu.receive), pct(r.cpu.rest())},
            w);
    }
    double oursPerPicture = 0; // ms of CPU per picture of the one-cast run
    for (const LiveResult& r : runs) {
        if (!r.ok || r.casts != 1 || r.fps.empty() || r.fps[0] <= 0)
            continue;
        // The receiving object's own threads; "other" is the manager's idle
        // sending object (its audio scheduler ticks) and the task queue.
        oursPerPicture = 1000.0 * (r.cpu.decode + r.cpu.slices + r.cpu.receive) / (r.fps[0] * r.window);
        std::printf("receiving object, one live cast: %.2f ms of CPU per picture in its decode, slice and RTP "
                    "threads (%.2f ms with the rest of the process)\n",
                    oursPerPicture, 1000.0 * r.cpu.library / (r.fps[0] * r.window));
    }
    auto ffLine = [oursPerPicture](const char* name, const FfmpegLiveResult* f) {
        if (!f)
            return;
        if (!f->ok) {
            std::printf("%s on the same live stream: failed\n", name);
            return;
        }
        const double perPicture = f->fps > 0 ? 1000.0 * f->cpu / (f->fps * f->window) : 0;
        std::printf("%s on the same live stream (one cast): %.1f pictures/s, CPU %.1f %%, %.2f ms per picture",
                    name, f->fps, 100.0 * f->cpu / f->window, perPicture);
        if (oursPerPicture > 0 && perPicture > 0)
            std::printf("; receiving object / this: %.3f x", oursPerPicture / perPicture);
        std::printf("\n");
    };
    ffLine("ffmpeg -i cast.sdp -f null - (frame threads)", ff);
    ffLine("ffmpeg -thread_type slice -i cast.sdp -f null -", ffSlice);
    for (const LiveResult& r : runs)
        if (r.ok && !r.threadSplitHeld)
            std::printf("  %d cast(s): the threads were not made in the expected order; the per-thread columns "
                        "are not to be trusted\n",
                        r.casts);
    for (const LiveResult& r : runs)
        if (r.ok)
            std::printf("  %d cast(s): %zu units sent, %zu pictures, %zu matched to their frame, %zu malformed, "
                        "%zu latency samples in the window (mean %.2f ms; IDR pictures: %zu, p50 %.2f ms, max %.2f ms), "
                        "first picture %.2f ms; benchmark's own threads %.1f %% (not counted)\n",
                        r.casts, r.unitsSent, r.pictures, r.matched, r.malformed, r.latency.count, r.latency.mean,
                        r.keyLatency.count, r.keyLatency.p50, r.keyLatency.max, r.firstLatencyMs,
                        100.0 * r.benchCpu / r.window);
}

void quietDebug(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type == QtDebugMsg || type == QtInfoMsg)
        return;
    std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
}

} // namespace

int main(int argc, char** argv)
{
    BenchOptions o;
    const int parsed = o.parse(argc, argv);
    if (parsed != 0)
        return parsed > 0 ? 0 : 2;
    if (!o.verbose)
        qInstallMessageHandler(quietDebug);
    QCoreApplication app(argc, argv);

    const std::string ffmpeg = ChildProcess::findProgram(o.ffmpeg);
    if (ffmpeg.empty()) {
        std::fprintf(stderr, "ffmpeg not found (%s)\n", o.ffmpeg.c_str());
        return 2;
    }
    std::string dir = o.workDir;
    const bool temporary = dir.empty();
    if (temporary) {
        char pattern[] = "/tmp/media-bench-XXXXXX";
        if (!mkdtemp(pattern)) {
            std::perror("mkdtemp");
            return 2;
        }
        dir = pattern;
    } else {
        mkdir(dir.c_str(), 0755);
    }
    const int cores = int(std::thread::hardware_concurrency());
    if (!o.latencyCsv.empty())
        std::ofstream(o.latencyCsv, std::ios::trunc) << "cast,casts,frame,key,latency_ms\n";

    // Long enough for the start (up to two seconds), the window and a second of tail.
    const int frames = (o.seconds + 3) * o.fps;
    Stream stream;
    progress("encoding the test stream ...\n");
    if (encodeStream(o, ffmpeg, dir, stream, frames) != 0 || int(stream.units.units().size()) != frames) {
        std::fprintf(stderr, "could not make the test stream (see %s/encode.log)\n", dir.c_str());
        return 1;
    }
    if (buildReference(o, stream) != 0) {
        std::fprintf(stderr, "the engine's decoder did not give one %dx%d picture per unit\n", o.width, o.height);
        return 1;
    }

    std::printf("media_bench: %dx%d@%d H.264 (x264 %s, zerolatency, GOP %d, %d slices/picture), %d frames, "
                "%.2f Mbit/s; %d cores; work dir %s\n",
                o.width, o.height, o.fps, o.preset.c_str(), o.fps, stream.slices, frames,
                8.0 * double(stream.units.totalBytes()) * o.fps / frames / 1e6, cores, dir.c_str());

    int failures = 0;
    if (o.wants("speed")) {
        progress("decode speed ...\n");
        std::vector<SpeedResult> ours, bare, ffFrame, ffSlice;
        for (int i = 0; i < o.repeat; ++i) {
            ours.push_back(runOurDecode(stream, 8));
            bare.push_back(runDecoderOnly(stream));
            ffFrame.push_back(runFfmpegDecode(ffmpeg, o, stream, {}, dir + "/ffmpeg-frame.log"));
            ffSlice.push_back(runFfmpegDecode(ffmpeg, o, stream, {"-thread_type", "slice"}, dir + "/ffmpeg-slice.log"));
        }
        const SpeedResult a = medianByFps(ours), d = medianByFps(bare), b = medianByFps(ffFrame),
                          c = medianByFps(ffSlice);
        failures += !a.ok + !d.ok + !b.ok + !c.ok;
        printSpeed(a, d, b, c, o.repeat);
        // The runs take turns, so each pair saw the same load of the machine.
        std::vector<double> ratios;
        for (int i = 0; i < o.repeat; ++i)
            if (ours[size_t(i)].ok && ffSlice[size_t(i)].ok && ffSlice[size_t(i)].cpuPerFrameMs() > 0)
                ratios.push_back(ours[size_t(i)].cpuPerFrameMs() / ffSlice[size_t(i)].cpuPerFrameMs());
        std::sort(ratios.begin(), ratios.end());
        if (!ratios.empty()) {
            std::printf("CPU per picture, receiving object / ffmpeg -thread_type slice, each run against the ffmpeg "
                        "run beside it: median %.3f x (",
                        ratios[ratios.size() / 2]);
            for (size_t i = 0; i < ratios.size(); ++i)
                std::printf("%s%.3f", i ? ", " : "", ratios[i]);
            std::printf(")\n");
        }
    }

    std::vector<LiveResult> live;
    FfmpegLiveResult ffLive, ffLiveSlice;
    const bool wantFfLive = o.wants("ffmpeg-live");
    if (o.wants("live")) {
        progress("one live cast ...\n");
        live.push_back(runCasts(ffmpeg, o, stream, dir, 1));
    }
    if (wantFfLive) {
        progress("one live cast decoded by ffmpeg (frame, then slice threads) ...\n");
        ffLive = runFfmpegLive(ffmpeg, o, stream, dir, {});
        ffLiveSlice = runFfmpegLive(ffmpeg, o, stream, dir, {"-thread_type", "slice"});
        failures += !ffLive.ok + !ffLiveSlice.ok;
    }
    if (o.wants("duel")) {
        progress("one live stream into the receiving object and ffmpeg at once ...\n");
        std::vector<DuelResult> duels;
        for (int i = 0; i < std::max(1, o.repeat / 2); ++i)
            duels.push_back(runDuel(ffmpeg, o, stream, dir));
        for (const DuelResult& d : duels)
            failures += !d.ok;
        printDuels(duels);
    }
    if (o.wants("multi")) {
        progress("%s parallel live casts ...\n", std::to_string(o.casts));
        live.push_back(runCasts(ffmpeg, o, stream, dir, o.casts));
    }
    for (const LiveResult& r : live)
        failures += !r.ok;
    if (!live.empty() || wantFfLive)
        printLive(live, wantFfLive ? &ffLive : nullptr, wantFfLive ? &ffLiveSlice : nullptr, cores);

    if (temporary) {
        for (const char* name : {"duel.sdp", "duel.progress", "duel-ffmpeg.log", "duel-sender.log", "cast.h264", "cast.sdp", "encode.log", "ffmpeg-frame.log", "ffmpeg-slice.log",
                                 "ffmpeg-live.log", "ffmpeg-live.progress", "ffmpeg-live-sender.log"})
            unlink((dir + "/" + name).c_str());
        for (int i = 1; i <= o.casts; ++i)
            unlink((dir + "/sender-" + std::to_string(i) + ".log").c_str());
        rmdir(dir.c_str());
    }
    return failures ? 1 : 0;
}
