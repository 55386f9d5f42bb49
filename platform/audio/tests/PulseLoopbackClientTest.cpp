#include "PulseLoopbackClient.h"
#include "RequireTool.h"
#include "PulseTestServer.h"
#include "ToneAnalysis.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

class PulseLoopbackTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        VISORRA_REQUIRE_TOOL(PulseTestServer::available(), "pulseaudio");
        ASSERT_TRUE(m_server.start());
    }
    PulseTestServer m_server;
};

// Reads every packet for ms milliseconds, one read per 10 ms as the capture does.
void readFor(PulseLoopbackClient& c, int ms, std::vector<int16_t>& out, int* silentPackets = nullptr)
{
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < end) {
        uint32_t frames = 0;
        ASSERT_EQ(0, c.nextPacketSize(&frames));
        if (frames > 0) {
            const uint8_t* data = nullptr;
            uint32_t got = 0, flags = 0;
            ASSERT_EQ(0, c.getBuffer(&data, &got, &flags));
            ASSERT_EQ(frames, got);
            const auto* s = reinterpret_cast<const int16_t*>(data);
            out.insert(out.end(), s, s + got * 2);
            if (silentPackets && (flags & AudioLoopbackClient::kFlagSilent))
                ++*silentPackets;
            ASSERT_EQ(0, c.releaseBuffer(got));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

TEST_F(PulseLoopbackTest, FormatAndCallOrder)
{
    PulseLoopbackClient c;
    uint32_t frames = 0;
    EXPECT_NE(0, c.nextPacketSize(&frames)) << "not started";
    AudioMixFormat mix;
    int64_t period = 0;
    ASSERT_EQ(0, c.activate(&mix, &period));
    EXPECT_EQ(48000, mix.sampleRate);
    EXPECT_EQ(2, mix.channels);
    EXPECT_EQ(16, mix.bitsPerSample);
    EXPECT_EQ(100000, period);
    EXPECT_NE(0, c.initialize({44100, 2, 16})) << "only the fixed format is recorded";
    ASSERT_EQ(0, c.initialize({48000, 2, 16}));
    const uint8_t* data = nullptr;
    uint32_t got = 0;
    EXPECT_NE(0, c.getBuffer(&data, &got, nullptr)) << "no packet asked for";
    ASSERT_EQ(0, c.start());
    std::vector<int16_t> samples;
    // The first packet may take up to two seconds on an idle sink.
    const auto end = Clock::now() + std::chrono::seconds(4);
    while (Clock::now() < end) {
        ASSERT_EQ(0, c.nextPacketSize(&frames));
        if (frames)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_GT(frames, 0u);
    ASSERT_EQ(0, c.getBuffer(&data, &got, nullptr));
    EXPECT_NE(0, c.releaseBuffer(got + 1)) << "a release names the whole packet";
    EXPECT_EQ(0, c.releaseBuffer(got));
    EXPECT_EQ(0, c.stop());
    c.release();
}

TEST_F(PulseLoopbackTest, RecordsWhatTheSinkPlays)
{
    PulseLoopbackClient c;
    AudioMixFormat mix;
    int64_t period = 0;
    ASSERT_EQ(0, c.activate(&mix, &period));
    ASSERT_EQ(0, c.initialize(mix));
    ASSERT_EQ(0, c.start());
    std::vector<int16_t> before;
    const auto end = Clock::now() + std::chrono::seconds(4);
    while (before.empty() && Clock::now() < end)
        readFor(c, 50, before);
    ASSERT_FALSE(before.empty()) << "no data from the monitor";

    TonePlayer tone;
    ASSERT_TRUE(tone.start(1000, 0.5, 800));
    std::vector<int16_t> rec;
    readFor(c, 1400, rec);
    tone.wait();
    size_t first = 0, count = 0;
    loudRun(rec, 0.2, &first, &count);
    EXPECT_GE(count, 60u) << "about 80 loud blocks of 10 ms expected";
    EXPECT_LE(count, 90u);
    ASSERT_GT(count, 10u);
    const double f = leftFrequency(rec.data() + (first + 2) * 960, (count - 4) * 480, 48000);
    EXPECT_NEAR(1000.0, f, 15.0);

    // After the tone: silence, flagged as such.
    std::vector<int16_t> after;
    int silent = 0;
    readFor(c, 300, after, &silent);
    ASSERT_FALSE(after.empty());
    EXPECT_LT(level(after.data() + after.size() / 2, after.size() / 2), 0.001);
    EXPECT_GT(silent, 0);
}

TEST(PulseLoopbackNoServer, ActivateFailsWithoutAServer)
{
    setenv("PULSE_SERVER", "unix:/nonexistent/socket", 1);
    PulseLoopbackClient c;
    AudioMixFormat mix;
    int64_t period = 0;
    EXPECT_NE(0, c.activate(&mix, &period));
}

} // namespace
