#include "MediaTestUtil.h"
#include "RequireTool.h"
#include "RtpPacket.h"
#include "RtpStreamGlobals.h"
#include "RyAirManager.h"
#include "TaskPool.h"
#include "Visorra.h"

#include <gtest/gtest.h>

#include <QMap>

#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <string>

using namespace mediatest;
using Clock = std::chrono::steady_clock;

namespace {

// What a cast delivered, gathered from the decode and stream threads.
struct CastLog {
    struct Picture {
        int width, height, bytes;
    };
    std::mutex mutex;
    std::map<std::string, std::vector<Picture>> pictures; // by user id
    std::vector<Clock::time_point> pcmTimes;
    std::vector<int16_t> pcm;
    std::set<int> pcmChannels;
    std::map<std::string, int> startedMixerIds; // from serverStarted
    std::map<std::string, int> stoppedMixerIds; // from serverStopped
    bool pcmShapeOk = true;

    RyPcmCallback pcmCallback()
    {
        return [this](int channel, unsigned char* data, unsigned int length, int channels, int rate, int samples) {
            std::lock_guard<std::mutex> lock(mutex);
            pcmTimes.push_back(Clock::now());
            pcmChannels.insert(channel);
            if (length != 1920 || channels != 2 || rate != 48000 || samples != 480)
                pcmShapeOk = false;
            const auto* s = reinterpret_cast<const int16_t*>(data);
            pcm.insert(pcm.end(), s, s + length / 2);
        };
    }
    void attach(RyAirManager& m)
    {
        QObject::connect(
            &m, &RyAirManager::yuvDataChanged, &m,
            [this](QString user, QByteArray data, int w, int h) {
                std::lock_guard<std::mutex> lock(mutex);
                pictures[user.toStdString()].push_back({w, h, data.size()});
            },
            Qt::DirectConnection);
        QObject::connect(
            &m, &RyAirManager::serverStarted, &m,
            [this](QString user, int mixerId) {
                std::lock_guard<std::mutex> lock(mutex);
                startedMixerIds[user.toStdString()] = mixerId;
            },
            Qt::DirectConnection);
        QObject::connect(
            &m, &RyAirManager::serverStopped, &m,
            [this](QString user, int mixerId) {
                std::lock_guard<std::mutex> lock(mutex);
                stoppedMixerIds[user.toStdString()] = mixerId;
            },
            Qt::DirectConnection);
    }
    size_t pictureCount(const std::string& user)
    {
        std::lock_guard<std::mutex> lock(mutex);
        return pictures[user].size();
    }
};

// Runs the task queue up to here: every job committed before has finished.
void drainQueue()
{
    TaskPool::instance().commit([] {}).wait();
}

bool waitFor(const std::function<bool()>& done, int ms)
{
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < end) {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return done();
}

// ffmpeg's RTP output binds local ports of its own; left to itself it tries
// numbers next to the destination's, which a second cast's receiver may hold
// (it then gives up). localBase and the three ports after it must be free.
std::vector<std::string> ffmpegCast(int base, const std::string& size, double seconds, int localBase)
{
    const std::string t = std::to_string(seconds);
    auto local = [&](int offset) {
        return "&localrtpport=" + std::to_string(localBase + offset) + "&localrtcpport=" +
               std::to_string(localBase + offset + 1);
    };
    return {"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-re",
            "-t", t, "-f", "lavfi", "-i", "testsrc2=size=" + size + ":rate=30",
            "-re", "-t", t, "-f", "lavfi", "-i", "sine=frequency=1000:sample_rate=48000",
            "-sdp_file", "/dev/null",
            "-map", "0:v", "-c:v", "libx264", "-preset", "ultrafast", "-tune", "zerolatency", "-g", "30",
            "-payload_type", "127", "-f", "rtp", "rtp://127.0.0.1:" + std::to_string(base) + "?pkt_size=1200" + local(0),
            "-map", "1:a", "-ac", "2", "-c:a", "libopus", "-b:a", "64k", "-frame_duration", "10",
            "-payload_type", "120", "-f", "rtp", "rtp://127.0.0.1:" + std::to_string(base + 2) + "?pkt_size=1200" + local(2)};
}

std::vector<std::string> gstreamerCast(int base, int w, int h, int seconds)
{
    const std::string caps = "video/x-raw,width=" + std::to_string(w) + ",height=" + std::to_string(h)
        + ",framerate=30/1";
    return {"gst-launch-1.0", "-q",
            "videotestsrc", "is-live=true", "num-buffers=" + std::to_string(30 * seconds), "!", caps, "!",
            "x264enc", "tune=zerolatency", "speed-preset=ultrafast", "key-int-max=30", "!",
            "rtph264pay", "pt=127", "config-interval=-1", "mtu=1200", "!",
            "udpsink", "host=127.0.0.1", "port=" + std::to_string(base),
            "audiotestsrc", "is-live=true", "freq=1000", "samplesperbuffer=480",
            "num-buffers=" + std::to_string(100 * seconds), "!", "audio/x-raw,rate=48000,channels=2", "!",
            "opusenc", "frame-size=10", "!", "rtpopuspay", "pt=120", "!",
            "udpsink", "host=127.0.0.1", "port=" + std::to_string(base + 2)};
}

// What every real-peer cast must show: I420 pictures of exactly the source
// size at about the source rate, and 10 ms blocks of the tone about 100
// times a second.
void expectCast(CastLog& log, const std::string& user, int w, int h, double seconds)
{
    std::lock_guard<std::mutex> lock(log.mutex);
    const auto& pics = log.pictures[user];
    ASSERT_FALSE(pics.empty()) << user << ": no pictures";
    for (const auto& p : pics) {
        ASSERT_EQ(w, p.width);
        ASSERT_EQ(h, p.height);
        ASSERT_EQ(w * h * 3 / 2, p.bytes);
    }
    EXPECT_GE(double(pics.size()), 30 * seconds * 0.7) << user;
    EXPECT_LE(double(pics.size()), 30 * seconds + 2) << user;

    ASSERT_GT(log.pcmTimes.size(), 20u) << "no sound";
    EXPECT_TRUE(log.pcmShapeOk);
    const double span = std::chrono::duration<double>(log.pcmTimes.back() - log.pcmTimes.front()).count();
    const double rate = double(log.pcmTimes.size() - 1) / span;
    EXPECT_GT(rate, 85.0);
    EXPECT_LT(rate, 115.0);
    const std::vector<int16_t> steady(log.pcm.begin() + long(log.pcm.size() / 4), log.pcm.end());
    EXPECT_NEAR(1000.0, toneFrequency(steady, 48000), 15.0);
    EXPECT_GT(rms(steady), 1000.0);
}

struct PeerCase {
    std::string name;
    std::string program;
};

void PrintTo(const PeerCase& c, std::ostream* os) { *os << c.name; }

class RealPeerCast : public ::testing::TestWithParam<PeerCase> {};

TEST_P(RealPeerCast, ManagerDeliversPicturesAndToneFromAPeer)
{
    VISORRA_REQUIRE_TOOL(haveProgram(GetParam().program), GetParam().program);
    const int base = freePortBase(4);
    ASSERT_GT(base, 0);
    CastLog log;
    {
        RyAirManager manager;
        manager.setPcmCallback(log.pcmCallback());
        log.attach(manager);
        manager.startServer("alice", "127.0.0.1", 6000, base, "127.0.0.1");
        drainQueue();
        ASSERT_EQ(QStringList{"alice"}, manager.serverUsers());

        const int localBase = freePortBase(4);
        ASSERT_GT(localBase, 0);
        Child peer(GetParam().program == "ffmpeg" ? ffmpegCast(base, "320x240", 3, localBase)
                                                  : gstreamerCast(base, 320, 240, 3));
        EXPECT_EQ(0, peer.wait(20000));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        manager.stopServer("alice");
        drainQueue();
        EXPECT_TRUE(manager.serverUsers().isEmpty());
    }
    expectCast(log, "alice", 320, 240, 3);
    std::lock_guard<std::mutex> lock(log.mutex);
    ASSERT_EQ(1u, log.startedMixerIds.count("alice"));
    EXPECT_EQ(std::set<int>{log.startedMixerIds["alice"]}, log.pcmChannels) << "sound under the announced mixer id";
    EXPECT_EQ(log.startedMixerIds, log.stoppedMixerIds) << "the end of the cast names the same mixer id";
}

INSTANTIATE_TEST_SUITE_P(Peers, RealPeerCast,
                         ::testing::Values(PeerCase{"FFmpeg", "ffmpeg"}, PeerCase{"GStreamer", "gst-launch-1.0"}),
                         [](const ::testing::TestParamInfo<PeerCase>& i) { return i.param.name; });

TEST(RyAirManager, TwoCastsSideBySideKeepTheirUserIds)
{
    VISORRA_REQUIRE_TOOL(haveProgram("ffmpeg"), "ffmpeg");
    const int base = freePortBase(8);
    CastLog log;
    RyAirManager manager;
    manager.setPcmCallback(log.pcmCallback());
    log.attach(manager);
    manager.startServer("alice", "127.0.0.1", 6000, base, "");
    manager.startServer("bob", "127.0.0.1", 6000, base + 4, "");
    drainQueue();
    EXPECT_EQ((QStringList{"alice", "bob"}), manager.serverUsers());
    const int localBase = freePortBase(8);
    ASSERT_GT(localBase, 0);
    Child a(ffmpegCast(base, "320x240", 2, localBase));
    Child b(ffmpegCast(base + 4, "160x96", 2, localBase + 4));
    EXPECT_EQ(0, a.wait(20000));
    EXPECT_EQ(0, b.wait(20000));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    manager.stopServer("alice");
    manager.stopServer("bob");
    drainQueue();
    std::lock_guard<std::mutex> lock(log.mutex);
    for (const auto& [user, size] : std::map<std::string, std::pair<int, int>>{{"alice", {320, 240}}, {"bob", {160, 96}}}) {
        const auto& pics = log.pictures[user];
        EXPECT_GT(pics.size(), 30u) << user;
        for (const auto& p : pics) {
            ASSERT_EQ(size.first, p.width) << user;
            ASSERT_EQ(size.second, p.height) << user;
        }
    }
    ASSERT_EQ(2u, log.startedMixerIds.size());
    EXPECT_NE(log.startedMixerIds["alice"], log.startedMixerIds["bob"]);
    EXPECT_EQ((std::set<int>{log.startedMixerIds["alice"], log.startedMixerIds["bob"]}), log.pcmChannels);
    EXPECT_EQ(log.startedMixerIds, log.stoppedMixerIds);
}

TEST(RyAirManager, StartThenStopLeavesNoObjectAndNoBoundPort)
{
    const int base = freePortBase(4);
    RyAirManager manager;
    manager.startServer("carol", "127.0.0.1", 6000, base, "");
    manager.stopServer("carol"); // committed before the start ran
    drainQueue();
    EXPECT_TRUE(manager.serverUsers().isEmpty());
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(udpPortFree(base + i)) << base + i;
}

TEST(RyAirManager, SecondStartForAUserReplacesTheFirst)
{
    const int base = freePortBase(8);
    RyAirManager manager;
    manager.startServer("dave", "127.0.0.1", 6000, base, "");
    // Same ports again: the old object must let go of them first.
    manager.startServer("dave", "127.0.0.1", 6000, base, "");
    drainQueue();
    EXPECT_EQ(QStringList{"dave"}, manager.serverUsers());
    EXPECT_FALSE(udpPortFree(base));
    manager.startServer("dave", "127.0.0.1", 6000, base + 4, "");
    drainQueue();
    EXPECT_EQ(QStringList{"dave"}, manager.serverUsers());
    EXPECT_TRUE(udpPortFree(base)) << "the replaced object's ports are free";
    EXPECT_FALSE(udpPortFree(base + 4));
    manager.stopServer("nobody"); // changes nothing
    drainQueue();
    EXPECT_EQ(QStringList{"dave"}, manager.serverUsers());
}

TEST(RyAirManager, FailedStartStoresNoObject)
{
    const int base = freePortBase(4);
    Peer squatter(base + 2, "0.0.0.0");
    RyAirManager manager;
    manager.startServer("erin", "127.0.0.1", 6000, base, "");
    drainQueue();
    EXPECT_TRUE(manager.serverUsers().isEmpty());
    EXPECT_TRUE(udpPortFree(base)) << "the video ports were given back";
}

TEST(RyAirManager, DestructionStopsEveryCast)
{
    const int base = freePortBase(4);
    {
        RyAirManager manager;
        manager.startServer("frank", "127.0.0.1", 6000, base, "");
    }
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(udpPortFree(base + i)) << base + i;
}

// Sends Opus packets as RTP from 127.0.0.1 to a receiving object's audio port.
std::vector<uint8_t> opusRtp(uint16_t seq, const std::vector<uint8_t>& payload)
{
    std::vector<uint8_t> d;
    RtpPacket::build(d, false, 120, seq, uint32_t(seq) * 480, 0xa0d10, payload.data(), payload.size());
    return d;
}

TEST(RyAirManager, PcmCallbackIsTakenAtStart)
{
    const int base = freePortBase(4);
    CastLog first, second;
    RyAirManager manager;
    manager.setPcmCallback(first.pcmCallback());
    manager.startServer("gina", "127.0.0.1", 6000, base, "");
    manager.setPcmCallback(second.pcmCallback()); // for later casts only
    drainQueue();
    Peer peer(0);
    // A 10 ms Opus silence frame (CELT, code 0) decodes fine.
    const std::vector<uint8_t> silence = {0xf8, 0xff, 0xfe};
    for (uint16_t s = 1; s <= 5; ++s)
        peer.sendTo(base + 2, opusRtp(s, silence));
    EXPECT_TRUE(waitFor([&] { std::lock_guard<std::mutex> l(first.mutex); return first.pcmTimes.size() == 5; }, 2000));
    std::lock_guard<std::mutex> lock(second.mutex);
    EXPECT_TRUE(second.pcmTimes.empty());
}

TEST(Visorra, TakesMixerIdsAfterItsSsrcsAndInitialisesOnce)
{
    // Other tests of this binary may have made receiving objects already:
    // count from where the process-wide counter stands now.
    const uint32_t ssrc0 = nextReceiveSsrc.load();
    const int base = freePortBase(8);
    Visorra first, second;
    ASSERT_EQ(0, first.start("", base, "127.0.0.1", 6000));
    EXPECT_FALSE(rtpInitPending.load());
    ASSERT_EQ(0, second.start("", base + 4, "127.0.0.1", 6004));
    EXPECT_EQ(int(ssrc0 + 2), first.mixerId()) << "video SSRC, audio SSRC, then the mixer id";
    EXPECT_EQ(int(ssrc0 + 4), second.mixerId());
    EXPECT_EQ(ssrc0 + 4, nextReceiveSsrc.load());
    first.stop();
    second.stop();
}

TEST(Visorra, UndecodableSoundGivesNoCallbackAndStopEndsEverything)
{
    const int base = freePortBase(4);
    CastLog log;
    Visorra v;
    v.setPcmCallback(log.pcmCallback());
    std::atomic<int> pictures{0};
    QObject::connect(&v, &Visorra::yuvData, &v, [&](QByteArray, int, int) { ++pictures; }, Qt::DirectConnection);
    ASSERT_EQ(0, v.start("127.0.0.1", base, "127.0.0.1", 6000));
    Peer peer(0);
    peer.sendTo(base + 2, opusRtp(1, {0x03, 0x00})); // malformed: frame count 0
    peer.sendTo(base + 2, opusRtp(2, {0xf8, 0xff, 0xfe}));
    EXPECT_TRUE(waitFor([&] { std::lock_guard<std::mutex> l(log.mutex); return !log.pcmTimes.empty(); }, 2000));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    {
        std::lock_guard<std::mutex> lock(log.mutex);
        EXPECT_EQ(1u, log.pcmTimes.size());
    }
    const auto t0 = Clock::now();
    v.stop();
    EXPECT_LT(Clock::now() - t0, std::chrono::milliseconds(500)) << "stop without any picture must be prompt";
    v.stop();
    EXPECT_FALSE(v.isRunning());
    peer.sendTo(base + 2, opusRtp(3, {0xf8, 0xff, 0xfe}));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::lock_guard<std::mutex> lock(log.mutex);
    EXPECT_EQ(1u, log.pcmTimes.size()) << "nothing after stop";
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(udpPortFree(base + i));
}

} // namespace
