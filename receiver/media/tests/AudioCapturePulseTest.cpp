#include "PulseTestServer.h"
#include "RequireTool.h"
#include "RyAudioCaptrue.h"
#include "ToneAnalysis.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

class AudioCapturePulse : public ::testing::Test {
protected:
    void SetUp() override
    {
        VISORRA_REQUIRE_TOOL(PulseTestServer::available(), "pulseaudio");
        ASSERT_TRUE(m_server.start());
    }
    PulseTestServer m_server;
};

struct Received {
    std::mutex m;
    std::vector<Clock::time_point> times;
    std::vector<int16_t> samples;
    bool shapeOk = true;

    RyAudioCaptrue::Callback callback()
    {
        return [this](const uint8_t* pcm, int frames, int channels, int rate) {
            std::lock_guard<std::mutex> l(m);
            if (frames != 480 || channels != 2 || rate != 48000)
                shapeOk = false;
            times.push_back(Clock::now());
            const auto* s = reinterpret_cast<const int16_t*>(pcm);
            samples.insert(samples.end(), s, s + frames * channels);
        };
    }
    size_t count()
    {
        std::lock_guard<std::mutex> l(m);
        return times.size();
    }
};

// Waits until blocks arrive (an idle null sink takes up to two seconds).
bool waitForBlocks(Received& r, size_t n)
{
    const auto end = Clock::now() + std::chrono::seconds(5);
    while (r.count() < n && Clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return r.count() >= n;
}

void checkTone(Received& r, size_t fromBlock)
{
    std::lock_guard<std::mutex> l(r.m);
    std::vector<int16_t> part(r.samples.begin() + long(fromBlock * 960), r.samples.end());
    size_t first = 0, count = 0;
    loudRun(part, 0.2, &first, &count);
    EXPECT_GE(count, 60u) << "the tone played for 800 ms";
    EXPECT_LE(count, 90u);
    ASSERT_GT(count, 10u);
    EXPECT_NEAR(1000.0, leftFrequency(part.data() + (first + 2) * 960, (count - 4) * 480, 48000), 15.0);
    // After the tone only silence: nothing of it comes again.
    const size_t after = first + count + 3;
    ASSERT_LT(after, part.size() / 960);
    for (size_t b = after; b < part.size() / 960; ++b)
        ASSERT_LT(level(part.data() + b * 960, 960), 0.01) << "block " << b << " after the tone";
}

TEST_F(AudioCapturePulse, TenMillisecondBlocksCarryTheTone)
{
    RyAudioCaptrue cap;
    Received r;
    cap.setCallback(r.callback());
    ASSERT_TRUE(cap.start(false, 0));
    ASSERT_TRUE(waitForBlocks(r, 20)) << "no sound blocks";
    const size_t before = r.count();
    TonePlayer tone;
    ASSERT_TRUE(tone.start(1000, 0.5, 800));
    tone.wait();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    cap.stop();
    const size_t total = r.count();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(total, r.count()) << "nothing after stop";

    std::lock_guard<std::mutex> l(r.m);
    EXPECT_TRUE(r.shapeOk);
    // Every 10 ms on average over the run: not 5 or 20 (blocks of another
    // length, or twice); a busy machine may deliver the last ones late.
    const double ms = std::chrono::duration<double, std::milli>(r.times.back() - r.times[before]).count();
    const double perBlock = ms / double(r.times.size() - 1 - before);
    EXPECT_GT(perBlock, 9.0);
    EXPECT_LT(perBlock, 13.0);
    r.m.unlock();
    checkTone(r, before);
    r.m.lock();
}

TEST(AudioCapturePulseMic, MicrophoneIsMixedWithTheSystemSound)
{
    VISORRA_REQUIRE_TOOL(PulseTestServer::available(), "pulseaudio");
    // The system sound is what "recsink" plays; the microphone (the default
    // source) hears what "micsink" plays.
    PulseTestServer server;
    ASSERT_TRUE(server.start("micsink"));
    ASSERT_TRUE(server.pactl("set-default-sink recsink"));
    ASSERT_TRUE(server.pactl("set-default-source micsink.monitor"));
    RyAudioCaptrue cap;
    Received r;
    cap.setCallback(r.callback());
    ASSERT_TRUE(cap.start(true, 0));
    ASSERT_TRUE(waitForBlocks(r, 20));
    const size_t before = r.count();
    TonePlayer system, mic;
    ASSERT_TRUE(system.start(1000, 0.3, 800, "recsink"));
    ASSERT_TRUE(mic.start(1500, 0.3, 800, "micsink"));
    system.wait();
    mic.wait();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    cap.stop();
    std::lock_guard<std::mutex> l(r.m);
    EXPECT_TRUE(r.shapeOk);
    const std::vector<int16_t> part(r.samples.begin() + long(before * 960), r.samples.end());
    size_t first = 0, count = 0;
    loudRun(part, 0.1, &first, &count);
    ASSERT_GE(count, 40u);
    const int16_t* loud = part.data() + (first + 5) * 960;
    const size_t frames = (count - 10) * 480;
    const double p1000 = powerAt(loud, frames, 48000, 1000);
    const double p1500 = powerAt(loud, frames, 48000, 1500);
    const double p1250 = powerAt(loud, frames, 48000, 1250);
    EXPECT_GT(p1000, 0.01) << "system sound in the mix";
    EXPECT_GT(p1500, 0.01) << "microphone in the mix";
    EXPECT_LT(p1250, 0.001);
}

TEST_F(AudioCapturePulse, WithoutMicrophoneOnlyTheSystemSoundIsSent)
{
    // Same set-up as above, but the microphone stays off: 1500 Hz is not heard.
    m_server.stop();
    ASSERT_TRUE(m_server.start("micsink"));
    ASSERT_TRUE(m_server.pactl("set-default-sink recsink"));
    ASSERT_TRUE(m_server.pactl("set-default-source micsink.monitor"));
    RyAudioCaptrue cap;
    Received r;
    cap.setCallback(r.callback());
    ASSERT_TRUE(cap.start(false, 0));
    ASSERT_TRUE(waitForBlocks(r, 20));
    const size_t before = r.count();
    TonePlayer system, mic;
    ASSERT_TRUE(system.start(1000, 0.3, 800, "recsink"));
    ASSERT_TRUE(mic.start(1500, 0.3, 800, "micsink"));
    system.wait();
    mic.wait();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    cap.stop();
    std::lock_guard<std::mutex> l(r.m);
    const std::vector<int16_t> part(r.samples.begin() + long(before * 960), r.samples.end());
    size_t first = 0, count = 0;
    loudRun(part, 0.1, &first, &count);
    ASSERT_GE(count, 40u);
    const int16_t* loud = part.data() + (first + 5) * 960;
    const size_t frames = (count - 10) * 480;
    EXPECT_GT(powerAt(loud, frames, 48000, 1000), 0.01);
    EXPECT_LT(powerAt(loud, frames, 48000, 1500), 0.001);
}

TEST_F(AudioCapturePulse, RestartAfterStop)
{
    RyAudioCaptrue cap;
    Received r;
    cap.setCallback(r.callback());
    ASSERT_TRUE(cap.start(false, 0));
    ASSERT_TRUE(waitForBlocks(r, 5));
    cap.stop();
    const size_t n = r.count();
    ASSERT_TRUE(cap.start(false, 0));
    ASSERT_TRUE(waitForBlocks(r, n + 10)) << "a second start records again";
    cap.stop();
}

} // namespace
