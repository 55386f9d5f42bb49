#include "H264Encoder.h"
#include "RequireTool.h"
#include "MediaTestUtil.h"
#include "OpusEncoder.h"
#include "RtpStreamGlobals.h"
#include "ZpH264Stream.h"
#include "ZpOpusStream.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

using namespace mediatest;

namespace {

std::string run(const std::string& cmd)
{
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p)
        return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    pclose(p);
    return out;
}

// Our two senders, paced like a cast out, decoded by ffmpeg from an SDP file.
TEST(SendToFfmpeg, OurH264AndOpusDecodeAtTheExpectedSizeAndRate)
{
    VISORRA_REQUIRE_TOOL(haveProgram("ffmpeg") && haveProgram("ffprobe"), "ffmpeg");
    const int w = 320, h = 240, fps = 30;
    const int seconds = 4;
    const int remote = freePortBase(4);
    int local = freePortBase(4);
    while (local == remote)
        local = freePortBase(4);
    const std::string dir = tempDir();
    // One SDP file and one ffmpeg per stream, so that neither waits for the other.
    const std::string head = "v=0\r\no=- 0 0 IN IP4 127.0.0.1\r\ns=cast\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n";
    std::ofstream(dir + "/video.sdp") << head << "m=video " << remote << " RTP/AVP 127\r\n"
                                      << "a=rtpmap:127 H264/90000\r\na=fmtp:127 packetization-mode=1\r\n";
    std::ofstream(dir + "/audio.sdp") << head << "m=audio " << remote + 2 << " RTP/AVP 120\r\n"
                                      << "a=rtpmap:120 opus/48000/2\r\n";
    const std::vector<std::string> input = {"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y",
                                            "-protocol_whitelist", "file,udp,rtp", "-i"};
    auto with = [&](std::vector<std::string> tail) {
        std::vector<std::string> a = input;
        a.insert(a.end(), tail.begin(), tail.end());
        return a;
    };
    Child ff(with({dir + "/video.sdp", "-fps_mode", "passthrough", "-pix_fmt", "yuv420p", "-t", "2.5", "-c:v",
                   "rawvideo", dir + "/video.nut"}));
    Child ffAudio(with({dir + "/audio.sdp", "-t", "2.5", "-f", "s16le", "-ac", "2", "-ar", "48000",
                        dir + "/audio.raw"}));
    // ffmpeg listens once its ports are taken.
    for (int i = 0; i < 200 && (udpPortFree(remote) || udpPortFree(remote + 2)); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_FALSE(udpPortFree(remote)) << "ffmpeg did not open its ports";

    ZpH264Stream video;
    ZpOpusStream audio;
    const uint32_t videoSsrc = nextSendSsrc.fetch_add(1);
    const uint32_t audioSsrc = nextSendSsrc.fetch_add(1);
    EXPECT_EQ(2000u, videoSsrc);
    EXPECT_EQ(2001u, audioSsrc);
    ASSERT_EQ(0, video.start(nullptr, videoSsrc, 127, local, local + 1, "127.0.0.1", remote, remote + 1));
    ASSERT_EQ(0, audio.start(nullptr, audioSsrc, 120, local + 2, local + 3, "127.0.0.1", remote + 2, remote + 3));
    H264Encoder& enc = H264Encoder::instance();
    ASSERT_TRUE(enc.init(w, h, 10000000, fps, 60));
    OpusEncoder opus;
    opus.create();

    std::vector<uint8_t> out(H264Encoder::kOutputBufferSize);
    std::vector<short> block(960);
    const auto t0 = std::chrono::steady_clock::now();
    int sentPictures = 0;
    long sample = 0;
    for (int tick = 0; tick < seconds * 100; ++tick) { // 10 ms ticks
        for (int i = 0; i < 480; ++i, ++sample) {
            const auto v = short(8000 * std::sin(2 * M_PI * 1000.0 * double(sample) / 48000.0));
            block[size_t(2 * i)] = v;
            block[size_t(2 * i + 1)] = v;
        }
        unsigned char packet[OpusEncoder::kMaxPacketBytes];
        const int n = opus.encode(block.data(), packet);
        ASSERT_GT(n, 0);
        audio.send(packet, n);
        if (tick * fps / 100 >= sentPictures) {
            const auto pic = makeI420(w, h, sentPictures);
            const int bytes = enc.encode(pic.data(), w, h, out.data());
            ASSERT_GT(bytes, 0);
            video.send(out.data(), bytes);
            ++sentPictures;
        }
        std::this_thread::sleep_until(t0 + std::chrono::milliseconds(10 * (tick + 1)));
    }
    // ffmpeg ends by itself after 2.5 s of each stream.
    EXPECT_EQ(0, ff.wait(5000)) << "ffmpeg did not finish the video";
    EXPECT_EQ(0, ffAudio.wait(5000)) << "ffmpeg did not finish the sound";
    ff.stop();
    ffAudio.stop();
    enc.close();
    video.stop();
    audio.stop();

    // Size, count and spacing of the decoded pictures.
    const std::string probe = "ffprobe -v error -select_streams v:0 -show_entries ";
    const std::string info = run(probe + "stream=width,height -of csv=p=0 " + dir + "/video.nut");
    EXPECT_EQ("320,240", info.substr(0, info.find_first_of("\r\n")));
    std::istringstream frames(run(probe + "frame=pts_time,pkt_size -of csv=p=0 " + dir + "/video.nut"));
    std::vector<double> pts;
    for (std::string line; std::getline(frames, line);) {
        double t;
        long size;
        if (std::sscanf(line.c_str(), "%lf,%ld", &t, &size) == 2) {
            pts.push_back(t);
            EXPECT_EQ(long(w * h * 3 / 2), size);
        }
    }
    ASSERT_GE(pts.size(), size_t(2.5 * fps * 0.8)) << "of " << sentPictures << " pictures sent";
    const double rate = double(pts.size() - 1) / (pts.back() - pts.front());
    EXPECT_NEAR(30.0, rate, 3.0);

    std::ifstream in(dir + "/audio.raw", std::ios::binary);
    const std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<int16_t> pcm(raw.size() / 2);
    std::memcpy(pcm.data(), raw.data(), pcm.size() * 2);
    const double audioSeconds = double(pcm.size()) / 2 / 48000;
    EXPECT_NEAR(2.5, audioSeconds, 0.3);
    const std::vector<int16_t> steady(pcm.begin() + long(pcm.size() / 4), pcm.end());
    EXPECT_NEAR(1000.0, toneFrequency(steady, 48000), 10.0);
    EXPECT_GT(rms(steady), 3000.0);
    std::system(("rm -rf " + dir).c_str());
}

} // namespace
