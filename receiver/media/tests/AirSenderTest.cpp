#include "MediaTestUtil.h"
#include "RequireTool.h"
#include "PulseTestServer.h"
#include "RyAirManager.h"
#include "RyAirSender.h"
#include "ToneAnalysis.h"
#include "X11Painter.h"
#include "XvfbServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

using namespace mediatest;

namespace {

using Clock = std::chrono::steady_clock;

// Casts made by this process so far: the SSRCs count from 2000 over all of them.
int g_castsMade = 0;

uint32_t ssrcOf(const Peer::Datagram& d)
{
    const auto& p = d.data;
    return p.size() >= 12 ? (uint32_t(p[8]) << 24) | (uint32_t(p[9]) << 16) | (uint32_t(p[10]) << 8) | p[11] : 0;
}

// The local base of a cast. The first cast of a test run uses the receiver's
// own base, 10904 (VISORRA_CAST_PORT_BASE sets another), when its four ports
// are free; every other cast takes a free base of its own, so that tests
// running side by side never share ports.
int localBase(int avoid, bool preferred)
{
    if (preferred) {
        const char* env = std::getenv("VISORRA_CAST_PORT_BASE");
        const int base = env ? std::atoi(env) : 10904;
        bool free = base > 0 && std::abs(base - avoid) >= 4;
        for (int i = 0; i < 4 && free; ++i)
            free = udpPortFree(base + i);
        if (free)
            return base;
    }
    int base;
    do
        base = freePortBase(4);
    while (std::abs(base - avoid) < 4);
    return base;
}

class AirSenderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        VISORRA_REQUIRE_TOOL(XvfbServer::available() && PulseTestServer::available(), "Xvfb or pulseaudio");
        ASSERT_TRUE(m_xvfb.start(1280, 1024));
        X11Painter painter;
        ASSERT_TRUE(painter.ok());
        painter.drawPattern(1280, 1024);
        painter.warpPointer(1275, 1020);
        ASSERT_TRUE(m_pulse.start());
        m_dir = tempDir();
        m_settings = QString::fromStdString(m_dir + "/RyConfig.ini");
    }
    void TearDown() override
    {
        if (!m_dir.empty())
            (void)std::system(("rm -rf '" + m_dir + "'").c_str());
    }

    XvfbServer m_xvfb;
    PulseTestServer m_pulse;
    std::string m_dir;
    QString m_settings;
};

TEST_F(AirSenderTest, FfmpegDecodesTheCastOut)
{
    VISORRA_REQUIRE_TOOL(haveProgram("ffmpeg"), "ffmpeg");
    const int remote = freePortBase(4);
    const int local = localBase(remote, true);
    const std::string head = "v=0\r\no=- 0 0 IN IP4 127.0.0.1\r\ns=cast\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n";
    std::ofstream(m_dir + "/video.sdp") << head << "m=video " << remote << " RTP/AVP 127\r\n"
                                        << "a=rtpmap:127 H264/90000\r\na=fmtp:127 packetization-mode=1\r\n";
    std::ofstream(m_dir + "/audio.sdp") << head << "m=audio " << remote + 2 << " RTP/AVP 120\r\n"
                                        << "a=rtpmap:120 opus/48000/2\r\n";
    const std::vector<std::string> in = {"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y",
                                         "-protocol_whitelist", "file,udp,rtp", "-i"};
    auto with = [&](std::vector<std::string> tail) {
        std::vector<std::string> a = in;
        a.insert(a.end(), tail.begin(), tail.end());
        return a;
    };
    // Video: one line per decoded picture.
    Child ffVideo(with({m_dir + "/video.sdp", "-t", "3", "-fps_mode", "passthrough", "-f", "framecrc",
                        m_dir + "/video.crc"}));
    // RTP time stamps follow the wall clock at sending, so the 10 ms ticks'
    // jitter shows in them and ffmpeg would fill the small gaps; the sound is
    // taken as it came, block after block.
    Child ffAudio(with({m_dir + "/audio.sdp", "-t", "2.5", "-af", "asetpts=N/SR/TB", "-f", "s16le", "-ac", "2", "-ar", "48000",
                        m_dir + "/audio.raw"}));
    for (int i = 0; i < 200 && (udpPortFree(remote) || udpPortFree(remote + 2)); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_FALSE(udpPortFree(remote)) << "ffmpeg did not open its ports";

    TonePlayer tone;
    ASSERT_TRUE(tone.start(1000, 0.5, 9000));
    RyAirSender sender(nullptr, m_settings);
    sender.start(0, 1920, 1080, 30, "127.0.0.1", remote, local);
    ++g_castsMade;
    EXPECT_TRUE(sender.isRunning());
    EXPECT_EQ(0, ffVideo.wait(15000)) << "ffmpeg did not finish the video";
    EXPECT_EQ(0, ffAudio.wait(15000)) << "ffmpeg did not finish the sound";
    // Then one picture kept whole, from the same cast.
    Child ffFrame(with({m_dir + "/video.sdp", "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "yuv420p",
                        m_dir + "/frame.yuv"}));
    EXPECT_EQ(0, ffFrame.wait(15000)) << "ffmpeg did not take a picture";
    const auto t0 = Clock::now();
    sender.stop();
    EXPECT_LT(Clock::now() - t0, std::chrono::seconds(1));
    EXPECT_FALSE(sender.isRunning());
    tone.stop();

    // About 30 pictures a second.
    std::ifstream crc(m_dir + "/video.crc");
    int pictures = 0;
    for (std::string line; std::getline(crc, line);) {
        if (line.empty() || line[0] == '#')
            continue;
        int stream;
        long long dts, pts, duration, size;
        if (std::sscanf(line.c_str(), "%d, %lld, %lld, %lld, %lld", &stream, &dts, &pts, &duration, &size) == 5) {
            ++pictures;
            EXPECT_EQ(3110400, size);
        }
    }
    // At most 30 a second; a machine busy enough to slow the encoder may
    // send fewer, but not below half.
    EXPECT_LE(pictures, 105) << "pictures in 3 s";
    EXPECT_GE(pictures, 45) << "pictures in 3 s";

    // The picture: black side bars, the pattern between them.
    std::ifstream f(m_dir + "/frame.yuv", std::ios::binary);
    const std::string yuv((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    ASSERT_EQ(3110400u, yuv.size());
    const auto* p = reinterpret_cast<const uint8_t*>(yuv.data());
    auto y = [&](int x, int row) { return int(p[size_t(row) * 1920 + size_t(x)]); };
    EXPECT_NEAR(0, y(100, 100), 8) << "left bar (Y 0)";
    EXPECT_NEAR(0, y(1800, 900), 8) << "right bar";
    EXPECT_NEAR(81, y(285 + 100 * 1350 / 1280, 100), 10) << "red";
    EXPECT_NEAR(145, y(285 + 1100 * 1350 / 1280, 150), 10) << "green";
    EXPECT_NEAR(41, y(285 + 200 * 1350 / 1280, 900), 10) << "blue";
    EXPECT_NEAR(235, y(960, 540), 10) << "white band";

    // The sound: the tone.
    std::ifstream a(m_dir + "/audio.raw", std::ios::binary);
    const std::string raw((std::istreambuf_iterator<char>(a)), std::istreambuf_iterator<char>());
    std::vector<int16_t> pcm(raw.size() / 2);
    std::memcpy(pcm.data(), raw.data(), pcm.size() * 2);
    EXPECT_NEAR(2.5, double(pcm.size()) / 2 / 48000, 0.3);
    const std::vector<int16_t> steady(pcm.begin() + long(pcm.size() / 4), pcm.end());
    EXPECT_NEAR(1000.0, toneFrequency(steady, 48000), 10.0);
    EXPECT_GT(rms(steady), 8000.0);
}

TEST_F(AirSenderTest, ManagerCastsOutThroughItsOwnSendingObject)
{
    VISORRA_REQUIRE_TOOL(haveProgram("ffmpeg"), "ffmpeg");
    const int remote = freePortBase(4);
    const int local = localBase(remote, false);
    std::ofstream(m_dir + "/video.sdp") << "v=0\r\no=- 0 0 IN IP4 127.0.0.1\r\ns=cast\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
                                        << "m=video " << remote << " RTP/AVP 127\r\n"
                                        << "a=rtpmap:127 H264/90000\r\na=fmtp:127 packetization-mode=1\r\n";
    Child ffVideo({"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y", "-protocol_whitelist",
                   "file,udp,rtp", "-i", m_dir + "/video.sdp", "-t", "2", "-fps_mode", "passthrough", "-f",
                   "framecrc", m_dir + "/video.crc"});
    for (int i = 0; i < 200 && udpPortFree(remote); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_FALSE(udpPortFree(remote)) << "ffmpeg did not open its ports";

    RyAirManager manager(nullptr, m_settings);
    EXPECT_FALSE(manager.isSending());
    manager.startSender(0, 1920, 1080, 30, "127.0.0.1", remote, local);
    ++g_castsMade;
    EXPECT_TRUE(manager.isSending());
    EXPECT_EQ(0, ffVideo.wait(15000)) << "ffmpeg did not finish the video";
    manager.stopSender();
    EXPECT_FALSE(manager.isSending());

    std::ifstream crc(m_dir + "/video.crc");
    int pictures = 0;
    for (std::string line; std::getline(crc, line);)
        if (!line.empty() && line[0] != '#' && line.find("3110400") != std::string::npos)
            ++pictures;
    EXPECT_GT(pictures, 40) << "1920x1080 pictures in 2 s";
}

TEST_F(AirSenderTest, PortsAndSsrcsOfTwoCasts)
{
    const int remote = freePortBase(4);
    const int local = localBase(remote, false);
    Peer video(remote), videoRtcp(remote + 1), audio(remote + 2), audioRtcp(remote + 3);
    ASSERT_TRUE(video.bound() && videoRtcp.bound() && audio.bound() && audioRtcp.bound());
    RyAirSender sender(nullptr, m_settings);
    EXPECT_FALSE(sender.isRunning());
    sender.stop(); // without start: nothing
    uint32_t firstVideo = 0;
    for (int cast = 0; cast < 2; ++cast) {
        const bool firstInProcess = g_castsMade == 0;
        sender.start(0, 640, 360, 30, "127.0.0.1", remote, local);
        ++g_castsMade;
        EXPECT_TRUE(sender.isRunning());
        for (int i = 0; i < 4; ++i)
            EXPECT_FALSE(udpPortFree(local + i)) << "port " << local + i << " bound";
        Peer::Datagram v, s;
        ASSERT_TRUE(video.receive(v, 3000)) << "no video";
        ASSERT_TRUE(audio.receive(s, 5000)) << "no sound";
        EXPECT_EQ(local, v.fromPort);
        EXPECT_EQ(local + 2, s.fromPort);
        EXPECT_EQ(127, v.data[1] & 0x7f);
        EXPECT_EQ(120, s.data[1] & 0x7f);
        const uint32_t vs = ssrcOf(v), as = ssrcOf(s);
        EXPECT_EQ(vs + 1, as) << "video before audio";
        if (cast == 0) {
            firstVideo = vs;
            if (firstInProcess) {
                EXPECT_EQ(2000u, vs);
            }
        } else {
            EXPECT_EQ(firstVideo + 2, vs) << "the second cast takes the next two";
        }
        EXPECT_EQ(vs, sender.videoSsrc());
        EXPECT_EQ(as, sender.audioSsrc());
        const auto t0 = Clock::now();
        sender.stop();
        EXPECT_LT(Clock::now() - t0, std::chrono::seconds(1)) << "stop returns within a second";
        EXPECT_FALSE(sender.isRunning());
        sender.stop(); // twice: nothing
        for (int i = 0; i < 4; ++i)
            EXPECT_TRUE(udpPortFree(local + i)) << "port " << local + i << " released";
        // Drain what was sent before the stop.
        Peer::Datagram rest;
        while (video.receive(rest, 50) || audio.receive(rest, 50)) {
        }
    }
}

TEST_F(AirSenderTest, NoOtherSourceRedirectsTheCast)
{
    const int remote = freePortBase(4);
    const int local = localBase(remote, false);
    Peer video(remote), videoRtcp(remote + 1), audio(remote + 2), audioRtcp(remote + 3);
    Peer rogue(0); // same address, another port
    ASSERT_TRUE(rogue.bound());
    RyAirSender sender(nullptr, m_settings);
    sender.start(0, 640, 360, 30, "127.0.0.1", remote, local);
    ++g_castsMade;
    Peer::Datagram d;
    ASSERT_TRUE(video.receive(d, 3000));
    ASSERT_TRUE(audio.receive(d, 5000)) << "the sound takes a moment to start";
    // RTP and RTCP-looking datagrams to all four local ports.
    std::vector<uint8_t> rtp(20, 0), rtcp(8, 0);
    rtp[0] = 0x80;
    rtp[1] = 127;
    rtcp[0] = 0x80;
    rtcp[1] = 201;
    rtcp[3] = 1;
    for (int round = 0; round < 5; ++round)
        for (int i = 0; i < 4; ++i)
            rogue.sendTo(local + i, i % 2 ? rtcp : rtp);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    int toRogue = 0;
    const auto until = Clock::now() + std::chrono::milliseconds(300);
    while (Clock::now() < until)
        if (rogue.receive(d, 50))
            ++toRogue;
    EXPECT_EQ(0, toRogue) << "the cast followed another port";
    ASSERT_TRUE(video.receive(d, 1000)) << "video still goes to the granted port";
    ASSERT_TRUE(audio.receive(d, 1000)) << "sound still goes to the granted port";
    sender.stop();
}

TEST_F(AirSenderTest, RunsOnPlainCopyWhenDuplicationFails)
{
    const int remote = freePortBase(4);
    const int local = localBase(remote, false);
    Peer video(remote), videoRtcp(remote + 1), audio(remote + 2), audioRtcp(remote + 3);
    RyAirSender sender(nullptr, m_settings);
    testing::internal::CaptureStderr();
    sender.start(7, 640, 360, 30, "127.0.0.1", remote, local); // no such screen
    ++g_castsMade;
    EXPECT_TRUE(sender.isRunning());
    Peer::Datagram v;
    EXPECT_TRUE(video.receive(v, 3000)) << "pictures are still sent";
    sender.stop();
    testing::internal::GetCapturedStderr();
    EXPECT_FALSE(sender.isRunning());
}

} // namespace
