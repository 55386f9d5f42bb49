#include "AudioCapture.h"
#include "CaptureRing.h"
#include "FakeLoopbackClient.h"
#include "MicSink.h"
#include "RyAudioCaptrue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

std::vector<uint8_t> bytes(size_t n, uint8_t first)
{
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = uint8_t(first + i);
    return v;
}

// ---- CaptureRing ----

TEST(CaptureRing, FullRingDropsWhatDoesNotFit)
{
    CaptureRing ring(20480);
    const std::vector<uint8_t> block = bytes(1920, 0);
    size_t taken = 0;
    for (int i = 0; i < 10; ++i)
        taken = ring.write(block.data(), block.size());
    EXPECT_EQ(1920u, taken);
    EXPECT_EQ(1280u, ring.write(block.data(), block.size())) << "the eleventh block only partly fits";
    EXPECT_EQ(20480u, ring.unread());
    EXPECT_EQ(0u, ring.write(block.data(), block.size()));
}

TEST(CaptureRing, ReadTakesAllOrNothing)
{
    CaptureRing ring(8000);
    const std::vector<uint8_t> data = bytes(1919, 3);
    ring.write(data.data(), data.size());
    std::vector<uint8_t> out(1920, 0);
    EXPECT_EQ(-1, ring.read(out.data(), 1920));
    EXPECT_EQ(1919u, ring.unread()) << "a short ring keeps its bytes";
    const std::vector<uint8_t> one = bytes(1, uint8_t(3 + 1919));
    ring.write(one.data(), 1);
    EXPECT_EQ(1920, ring.read(out.data(), 1920));
    for (size_t i = 0; i < 1920; ++i)
        ASSERT_EQ(uint8_t(3 + i), out[i]);
    EXPECT_EQ(0u, ring.unread());
}

TEST(CaptureRing, KeepsOrderAcrossCompaction)
{
    CaptureRing ring(100);
    const std::vector<uint8_t> data = bytes(300, 0);
    size_t written = 0, read = 0;
    std::vector<uint8_t> out(30);
    // Writes of 40 and reads of 30: the ring compacts and never loses order.
    while (read < 240) {
        if (written < 300)
            written += ring.write(data.data() + written, std::min<size_t>(40, 300 - written));
        if (ring.read(out.data(), 30) == 30) {
            for (size_t i = 0; i < 30; ++i)
                ASSERT_EQ(uint8_t(read + i), out[i]);
            read += 30;
        }
    }
}

// ---- MicSink ----

TEST(MicSink, NothingWithoutAFormat)
{
    MicSink sink;
    std::vector<int16_t> block(960, 100);
    sink.deliver(block.data(), 480);
    EXPECT_FALSE(sink.hasResampler());
    uint8_t out[4096];
    EXPECT_EQ(0u, sink.takeBlock(out, sizeof out));
    sink.setRecordingSampleRate(48000);
    EXPECT_FALSE(sink.hasResampler()) << "channels still 0";
    sink.setRecordingChannels(2);
    EXPECT_TRUE(sink.hasResampler());
}

TEST(MicSink, ConvertsToStereoAndKeepsTheNewestTen)
{
    MicSink sink;
    sink.setRecordingSampleRate(16000);
    sink.setRecordingChannels(1);
    ASSERT_TRUE(sink.hasResampler());
    std::vector<int16_t> block(160);
    for (int i = 0; i < 12; ++i) {
        std::fill(block.begin(), block.end(), int16_t(1000 * (i + 1)));
        sink.deliver(block.data(), 160);
    }
    EXPECT_EQ(10u, sink.queued());
    // A block of the wrong size converts to nothing: an empty block.
    sink.deliver(block.data(), 100);
    EXPECT_EQ(10u, sink.queued());
    std::vector<uint8_t> out(8192);
    size_t total = 0;
    int blocks = 0;
    size_t n;
    while ((n = sink.takeBlock(out.data(), out.size())) > 0) {
        total += n;
        ++blocks;
    }
    EXPECT_LE(blocks, 10);
    EXPECT_GT(total, 9u * 1800) << "about 1920 bytes of 48 kHz stereo per 10 ms";
    EXPECT_EQ(0u, sink.queued());
}

TEST(MicSink, TakeBlockIsBoundedByTheDestination)
{
    MicSink sink;
    sink.setRecordingSampleRate(48000);
    sink.setRecordingChannels(2);
    std::vector<int16_t> block(960, 7);
    sink.deliver(block.data(), 480);
    sink.deliver(block.data(), 480);
    std::vector<uint8_t> out(116, 0xEE);
    EXPECT_EQ(100u, sink.takeBlock(out.data(), 100));
    for (size_t i = 100; i < out.size(); ++i)
        ASSERT_EQ(0xEE, out[i]);
}

// ---- AudioCapture over a scripted endpoint ----

struct ScriptedCapture {
    std::shared_ptr<FakeLoopbackScript> script = std::make_shared<FakeLoopbackScript>();
    std::unique_ptr<webrtc::RtcSoundCardCapture> source()
    {
        auto s = script;
        return std::make_unique<webrtc::RtcSoundCardCapture>([s] { return std::make_unique<FakeLoopbackClient>(s); });
    }
};

TEST(AudioCapture, WritesEachSystemBlockIntoTheRing)
{
    ScriptedCapture sc;
    AudioCapture cap(sc.source());
    ASSERT_TRUE(cap.start(20480, false, 0));
    EXPECT_TRUE(cap.start(20480, false, 0)) << "a second start changes nothing";
    const int32_t id = cap.taskId();
    std::this_thread::sleep_for(std::chrono::milliseconds(50)); // the first pull wakes the source
    EXPECT_EQ(0u, cap.ring()->unread()) << "nothing has played";
    for (int i = 0; i < 5; ++i)
        sc.script->push(countingPacket(480, 2, i * 480));
    const auto end = Clock::now() + std::chrono::seconds(2);
    while (cap.ring()->unread() < 5 * 1920 && Clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(5u * 1920, cap.ring()->unread());
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    EXPECT_EQ(5u * 1920, cap.ring()->unread()) << "no block enters twice";
    std::vector<int16_t> out(960);
    for (int b = 0; b < 5; ++b) {
        ASSERT_EQ(480, cap.read(reinterpret_cast<uint8_t*>(out.data()), 480));
        EXPECT_EQ(int16_t(b * 480), out[0]);
        EXPECT_EQ(int16_t(b * 480 + 479), out[958]);
    }
    EXPECT_EQ(0, cap.read(reinterpret_cast<uint8_t*>(out.data()), 480));
    EXPECT_EQ(id, cap.taskId());
    cap.stop();
    EXPECT_FALSE(cap.isStarted());
}

TEST(AudioCapture, StartFailsWhenTheSourceDoesNot)
{
    ScriptedCapture sc;
    sc.script->activateResult = -1;
    AudioCapture cap(sc.source());
    EXPECT_FALSE(cap.start(20480, false, 0));
    EXPECT_FALSE(cap.isStarted());
    EXPECT_EQ(-1, cap.taskId()) << "no task registered";
}

TEST(AudioCapture, ReadOfMoreThanIsBufferedTakesNothing)
{
    ScriptedCapture sc;
    AudioCapture cap(sc.source());
    ASSERT_TRUE(cap.start(20480, false, 0));
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    sc.script->push(countingPacket(480, 2, 0));
    const auto end = Clock::now() + std::chrono::seconds(2);
    while (cap.ring()->unread() < 1920 && Clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::vector<uint8_t> out(4 * 481);
    EXPECT_EQ(0, cap.read(out.data(), 481));
    EXPECT_EQ(1920u, cap.ring()->unread());
    EXPECT_EQ(480, cap.read(out.data(), 480));
    cap.stop();
}

// ---- RyAudioCaptrue ----

TEST(RyAudioCaptrue, DeliversWhole480FrameBlocksOnly)
{
    ScriptedCapture sc;
    auto capture = std::make_unique<AudioCapture>(sc.source());
    AudioCapture* raw = capture.get();
    RyAudioCaptrue pull(std::move(capture));
    std::mutex m;
    std::vector<std::vector<int16_t>> got;
    std::vector<int> shapes;
    ASSERT_TRUE(pull.start(false, 0));
    EXPECT_TRUE(pull.start(false, 0));
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    // Before the callback is set, blocks are read and discarded.
    sc.script->push(countingPacket(480, 2, 0));
    const auto end0 = Clock::now() + std::chrono::seconds(2);
    while (sc.script->pending() && Clock::now() < end0)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(0u, raw->ring()->unread()) << "a tick without callback still reads";

    pull.setCallback([&](const uint8_t* pcm, int frames, int channels, int rate) {
        std::lock_guard<std::mutex> l(m);
        const auto* s = reinterpret_cast<const int16_t*>(pcm);
        got.emplace_back(s, s + frames * channels);
        shapes.push_back(frames * 1000000 + channels * 100000 + rate);
    });
    // Packets that are not 10 ms long still become whole blocks, in order.
    sc.script->push(countingPacket(720, 2, 1000));
    sc.script->push(countingPacket(240, 2, 1720));
    const auto end = Clock::now() + std::chrono::seconds(2);
    for (;;) {
        {
            std::lock_guard<std::mutex> l(m);
            if (got.size() >= 2 || Clock::now() > end)
                break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    pull.stop();
    pull.stop();
    std::lock_guard<std::mutex> l(m);
    ASSERT_EQ(2u, got.size());
    for (int s : shapes)
        EXPECT_EQ(480 * 1000000 + 2 * 100000 + 48000, s);
    EXPECT_EQ(1000, got[0][0]);
    EXPECT_EQ(1479, got[0][958]);
    EXPECT_EQ(1480, got[1][0]);
    EXPECT_EQ(1959, got[1][958]);
}

TEST(RyAudioCaptrue, TickIsRegisteredEvenWhenTheCaptureFails)
{
    ScriptedCapture sc;
    sc.script->activateResult = -1;
    RyAudioCaptrue pull(std::make_unique<AudioCapture>(sc.source()));
    std::atomic<int> calls{0};
    pull.setCallback([&](const uint8_t*, int, int, int) { ++calls; });
    EXPECT_FALSE(pull.start(false, 0));
    EXPECT_TRUE(pull.isStarted());
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(0, calls.load());
    pull.stop();
    EXPECT_FALSE(pull.isStarted());
}

} // namespace
