#include "PulseRecordingDevice.h"
#include "RequireTool.h"
#include "PulseTestServer.h"
#include "ToneAnalysis.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Records what the device tells it.
class RecordingSink : public AudioRecordingSink {
public:
    void setRecordingSampleRate(uint32_t r) override { std::lock_guard<std::mutex> l(m); recRate = r; ++calls; }
    void setRecordingChannels(uint32_t c) override { std::lock_guard<std::mutex> l(m); recChannels = c; ++calls; }
    void setPlayoutSampleRate(uint32_t r) override { std::lock_guard<std::mutex> l(m); playRate = r; ++calls; }
    void setPlayoutChannels(uint32_t c) override { std::lock_guard<std::mutex> l(m); playChannels = c; ++calls; }
    void deliver(const int16_t* s, uint32_t frames) override
    {
        std::lock_guard<std::mutex> l(m);
        blockFrames.push_back(frames);
        samples.insert(samples.end(), s, s + frames * recChannels);
    }

    std::mutex m;
    int calls = 0;
    uint32_t recRate = 99, recChannels = 99, playRate = 99, playChannels = 99;
    std::vector<uint32_t> blockFrames;
    std::vector<int16_t> samples;
};

class PulseRecordingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        VISORRA_REQUIRE_TOOL(PulseTestServer::available(), "pulseaudio");
        ASSERT_TRUE(m_server.start());
    }
    PulseTestServer m_server;
};

TEST_F(PulseRecordingTest, AttachZeroesTheSinkAndOnlyTheDefaultSourceIsOffered)
{
    PulseRecordingDevice dev(100);
    EXPECT_EQ(100, dev.id());
    EXPECT_NE(0, dev.setRecordingDevice(0)) << "not initialised";
    ASSERT_EQ(0, dev.init());
    EXPECT_NE(0, dev.setRecordingDevice(1));
    EXPECT_NE(0, dev.initRecording()) << "no device selected";
    RecordingSink sink;
    dev.attachSink(&sink);
    EXPECT_EQ(0u, sink.recRate);
    EXPECT_EQ(0u, sink.recChannels);
    EXPECT_EQ(0u, sink.playRate);
    EXPECT_EQ(0u, sink.playChannels);
    EXPECT_NE(0, dev.startRecording()) << "not initialised for recording";
    EXPECT_FALSE(dev.recording());
}

TEST_F(PulseRecordingTest, RecordsTenMillisecondBlocksOfTheDefaultSource)
{
    PulseRecordingDevice dev(100);
    RecordingSink sink;
    ASSERT_EQ(0, dev.init());
    ASSERT_EQ(0, dev.setRecordingDevice(0));
    dev.attachSink(&sink);
    bool available = false;
    EXPECT_EQ(0, dev.recordingIsAvailable(&available));
    EXPECT_TRUE(available);
    ASSERT_EQ(0, dev.initRecording());
    EXPECT_TRUE(dev.recordingIsInitialized());
    EXPECT_EQ(48000u, sink.recRate);
    EXPECT_EQ(2u, sink.recChannels);
    ASSERT_EQ(0, dev.startRecording());
    EXPECT_TRUE(dev.recording());

    // The default source of a server with only a null sink is that sink's monitor.
    const auto end = Clock::now() + std::chrono::seconds(4);
    for (;;) {
        {
            std::lock_guard<std::mutex> l(sink.m);
            if (!sink.blockFrames.empty())
                break;
        }
        ASSERT_LT(Clock::now(), end) << "no block recorded";
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    TonePlayer tone;
    ASSERT_TRUE(tone.start(1000, 0.5, 600));
    tone.wait();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const auto stopStart = Clock::now();
    ASSERT_EQ(0, dev.stopRecording());
    EXPECT_LT(Clock::now() - stopStart, std::chrono::seconds(1));
    EXPECT_FALSE(dev.recording());

    std::lock_guard<std::mutex> l(sink.m);
    for (uint32_t f : sink.blockFrames)
        ASSERT_EQ(480u, f);
    size_t first = 0, count = 0;
    loudRun(sink.samples, 0.2, &first, &count);
    ASSERT_GE(count, 40u);
    EXPECT_NEAR(1000.0, leftFrequency(sink.samples.data() + (first + 2) * 960, (count - 4) * 480, 48000), 15.0);
}

} // namespace
