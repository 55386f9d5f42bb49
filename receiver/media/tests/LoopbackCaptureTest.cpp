#include "FakeLoopbackClient.h"
#include "RtcSoundCardCapture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using webrtc::RtcSoundCardCapture;

namespace {

using Clock = std::chrono::steady_clock;

struct Capture {
    std::shared_ptr<FakeLoopbackScript> script = std::make_shared<FakeLoopbackScript>();
    RtcSoundCardCapture cap{[s = script] { return std::make_unique<FakeLoopbackClient>(s); }};

    // Waits until every queued packet was read (and a period more).
    void drain()
    {
        const auto end = Clock::now() + std::chrono::seconds(3);
        while (script->pending() > 0 && Clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    // Pulls every queued block; returns their samples in order.
    std::vector<int16_t> pullAll(int* blocks = nullptr)
    {
        std::vector<int16_t> all;
        uint8_t buf[4096];
        int frames = 0, channels = 0, n = 0;
        while (cap.pull(buf, sizeof buf, &frames, &channels, 1) == 0) {
            const auto* s = reinterpret_cast<const int16_t*>(buf);
            all.insert(all.end(), s, s + frames * channels);
            ++n;
        }
        if (blocks)
            *blocks = n;
        return all;
    }
};

TEST(LoopbackCapture, NothingIsKeptBeforeTheFirstPull)
{
    Capture c;
    ASSERT_EQ(0, c.cap.start());
    EXPECT_EQ(16, c.script->initialised.bitsPerSample) << "the mix format is rewritten as 16-bit";
    for (int i = 0; i < 5; ++i)
        c.script->push(countingPacket(480, 2, 0));
    c.drain();
    EXPECT_EQ(0u, c.cap.queuedBlocks());
    int frames = 7, channels = 0;
    uint8_t buf[4096];
    EXPECT_EQ(-1, c.cap.pull(buf, sizeof buf, &frames, &channels, 1));
    EXPECT_EQ(0, frames);
    c.cap.stop();
}

struct PacketCase {
    const char* name;
    std::vector<int> packetFrames;
    int blocks;
};

void PrintTo(const PacketCase& c, std::ostream* os)
{
    *os << c.name;
}

class LoopbackPackets : public ::testing::TestWithParam<PacketCase> {};

// Packets of any size become 10 ms blocks that carry every frame once, in order.
TEST_P(LoopbackPackets, BecomeWholeBlocksInOrder)
{
    const PacketCase& pc = GetParam();
    Capture c;
    ASSERT_EQ(0, c.cap.start());
    uint8_t buf[4096];
    int frames = 0, channels = 0;
    c.cap.pull(buf, sizeof buf, &frames, &channels, 1); // the consumer arrives
    int next = 0;
    for (int n : pc.packetFrames) {
        c.script->push(countingPacket(n, 2, next));
        next += n;
    }
    c.drain();
    int blocks = 0;
    const std::vector<int16_t> all = c.pullAll(&blocks);
    EXPECT_EQ(pc.blocks, blocks);
    ASSERT_EQ(size_t(pc.blocks) * 960, all.size());
    for (size_t i = 0; i < all.size(); ++i)
        ASSERT_EQ(int16_t(i / 2), all[i]) << "frame " << i / 2;
    c.cap.stop();
}

INSTANTIATE_TEST_SUITE_P(Cases, LoopbackPackets,
                         ::testing::Values(PacketCase{"Exact", {480, 480, 480}, 3},
                                           // 2 blocks, 40 held; then 2 more, 80 held
                                           PacketCase{"Thousands", {1000, 1000}, 4},
                                           // a block after the fifth packet, 20 carried
                                           PacketCase{"Hundreds", {100, 100, 100, 100, 100}, 1},
                                           // a full packet while frames are held keeps the order
                                           PacketCase{"MixedSizes", {100, 480, 380, 480}, 3}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LoopbackCapture, PullRemovesWhatItReturns)
{
    Capture c;
    ASSERT_EQ(0, c.cap.start());
    uint8_t buf[4096];
    int frames = 0, channels = 0;
    c.cap.pull(buf, sizeof buf, &frames, &channels, 1);
    c.script->push(countingPacket(480, 2, 0));
    c.drain();
    ASSERT_EQ(1u, c.cap.queuedBlocks());
    EXPECT_EQ(0, c.cap.pull(buf, sizeof buf, &frames, &channels, 1));
    EXPECT_EQ(480, frames);
    EXPECT_EQ(2, channels);
    // No repeat of old sound: the queue is empty now.
    EXPECT_EQ(-1, c.cap.pull(buf, sizeof buf, &frames, &channels, 1));
    EXPECT_EQ(0, frames);
    c.cap.stop();
}

TEST(LoopbackCapture, PullIsBoundedByTheDestination)
{
    Capture c;
    ASSERT_EQ(0, c.cap.start());
    uint8_t buf[4096];
    int frames = 0, channels = 0;
    c.cap.pull(buf, sizeof buf, &frames, &channels, 1);
    c.script->push(countingPacket(480, 2, 0));
    c.drain();
    std::vector<uint8_t> small(1000 + 16, 0xCD);
    EXPECT_EQ(0, c.cap.pull(small.data(), 1000, &frames, &channels, 1));
    EXPECT_EQ(250, frames);
    for (size_t i = 1000; i < small.size(); ++i)
        ASSERT_EQ(0xCD, small[i]);
    c.cap.stop();
}

TEST(LoopbackCapture, QueueKeepsTheNewestNineteen)
{
    Capture c;
    ASSERT_EQ(0, c.cap.start());
    uint8_t buf[4096];
    int frames = 0, channels = 0;
    c.cap.pull(buf, sizeof buf, &frames, &channels, 1);
    c.script->push(countingPacket(480 * 20, 2, 0)); // one packet, 20 blocks
    c.drain();
    EXPECT_EQ(19u, c.cap.queuedBlocks());
    ASSERT_EQ(0, c.cap.pull(buf, sizeof buf, &frames, &channels, 1));
    EXPECT_EQ(480, reinterpret_cast<int16_t*>(buf)[0]) << "the oldest block was dropped";
    c.cap.stop();
}

struct FormatCase {
    int rate, channels, request;
    bool resampler;
    int samplesPerCall;
};

void PrintTo(const FormatCase& c, std::ostream* os)
{
    *os << c.rate << " Hz " << c.channels << " ch, request " << c.request;
}

class LoopbackFormat : public ::testing::TestWithParam<FormatCase> {};

TEST_P(LoopbackFormat, ResamplerOnlyWhenTheDeviceDiffersAndItWasAskedFor)
{
    const FormatCase& fc = GetParam();
    Capture c;
    c.script->mix = AudioMixFormat{fc.rate, fc.channels, 32};
    ASSERT_EQ(0, c.cap.configure(48000, 2, 0));
    ASSERT_EQ(0, c.cap.start());
    uint8_t buf[4096];
    int frames = 0, channels = 0;
    c.cap.pull(buf, sizeof buf, &frames, &channels, fc.request);
    for (int i = 0; i < 4; ++i)
        c.script->push(countingPacket(fc.rate / 100, fc.channels, 0));
    c.drain();
    EXPECT_EQ(fc.resampler, c.cap.hasResampler());
    EXPECT_EQ(fc.samplesPerCall, c.cap.resamplerSamplesPerCall());
    ASSERT_GT(c.cap.queuedBlocks(), 0u);
    ASSERT_EQ(0, c.cap.pull(buf, sizeof buf, &frames, &channels, 1));
    EXPECT_EQ(fc.resampler ? 2 : fc.channels, channels);
    c.cap.stop();
}

INSTANTIATE_TEST_SUITE_P(Cases, LoopbackFormat,
                         ::testing::Values(FormatCase{48000, 2, 1, false, 0}, FormatCase{44100, 2, 1, true, 441},
                                           FormatCase{48000, 1, 1, true, 480},
                                           FormatCase{44100, 2, 0, false, 0}));

TEST(LoopbackCapture, StartFailsWhenTheEndpointCannotBeOpened)
{
    Capture c;
    c.script->activateResult = -1;
    const auto t0 = Clock::now();
    EXPECT_EQ(-1, c.cap.start());
    EXPECT_GE(Clock::now() - t0, std::chrono::milliseconds(900)) << "start waits for the ready event";
    EXPECT_EQ(1, c.script->released);
    c.cap.stop(); // harmless
}

TEST(LoopbackCapture, ReadErrorEndsTheCaptureButKeepsTheBlocks)
{
    Capture c;
    ASSERT_EQ(0, c.cap.start());
    uint8_t buf[4096];
    int frames = 0, channels = 0;
    c.cap.pull(buf, sizeof buf, &frames, &channels, 1);
    c.script->push(countingPacket(480, 2, 0));
    c.drain();
    {
        std::lock_guard<std::mutex> l(c.script->m);
        c.script->nextPacketResult = -5;
    }
    testing::internal::CaptureStderr();
    const auto end = Clock::now() + std::chrono::seconds(2);
    while (Clock::now() < end) {
        std::lock_guard<std::mutex> l(c.script->m);
        if (c.script->released)
            break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(std::string::npos, err.find("capture GetNextPacketSize error"));
    EXPECT_EQ(1u, c.cap.queuedBlocks());
    c.cap.stop();
    // A new start after stop runs a new client.
    {
        std::lock_guard<std::mutex> l(c.script->m);
        c.script->nextPacketResult = 0;
    }
    ASSERT_EQ(0, c.cap.start());
    EXPECT_EQ(2, c.script->activations);
    EXPECT_EQ(1u, c.cap.queuedBlocks()) << "blocks survive a restart";
    c.cap.stop();
}

} // namespace
