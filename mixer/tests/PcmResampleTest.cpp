#include "AudioTestUtil.h"
#include "ZpPcmResample.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr int S16 = ZpPcmResample::kFormatS16;

TEST(PcmResample, ChannelCountsMapToLayouts)
{
    struct Case { int channels; uint64_t layout; };
    const Case cases[] = {
        {1, 0x4}, {2, 0x3}, {3, 0x7}, {4, 0x107}, {5, 0x10F}, {6, 0x3F},
        {7, 0x70F}, {8, 0}, {0, 0}, {-1, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ZpPcmResample::layoutForChannels(c.channels), c.layout) << c.channels;
}

TEST(PcmResample, InitRefusesWhatCannotBeConverted)
{
    struct Case { int inCh, inRate, spc, inFmt, outCh, outRate, outFmt; };
    const Case cases[] = {
        {8, 48000, 480, S16, 2, 48000, S16},   // no layout for eight channels
        {2, 48000, 480, S16, 0, 48000, S16},
        {2, 0, 480, S16, 2, 48000, S16},
        {2, 44100, 480, S16, 2, -1, S16},
        {2, 44100, 0, S16, 2, 48000, S16},
        {2, 44100, 480, 6, 2, 48000, S16},     // planar input
        {2, 44100, 480, 99, 2, 48000, S16},
    };
    for (const Case& c : cases) {
        ZpPcmResample r;
        EXPECT_EQ(r.init(c.inCh, c.inRate, c.spc, c.inFmt, c.outCh, c.outRate, c.outFmt), -1)
            << c.inCh << " " << c.inRate << " " << c.spc << " " << c.inFmt;
        std::vector<uint8_t> in(1920), out(10000);
        int len = 123;
        EXPECT_EQ(r.convert(in.data(), 1920, out.data(), int(out.size()), &len), -1);
        EXPECT_EQ(len, 0);
        r.uninit();
    }
}

TEST(PcmResample, SizesFollowTheRealSampleCount)
{
    struct Case { int inCh, inRate, spc, inputSize, capacity; };
    const Case cases[] = {
        {2, 44100, 480, 1920, 523},   // 480 × 48000 / 44100 = 522.4, rounded up
        {1, 44100, 441, 882, 480},    // 10 ms chunks of a 44.1 kHz device
        {2, 44100, 441, 1764, 480},
        {2, 44100, 352, 1408, 384},   // 352 × 48000 / 44100 = 383.1
        {1, 48000, 480, 960, 480},
        {6, 48000, 480, 5760, 480},
        {7, 48000, 480, 6720, 480},   // seven channels (6.1): seven-channel chunks
    };
    for (const Case& c : cases) {
        ZpPcmResample r;
        ASSERT_EQ(r.init(c.inCh, c.inRate, c.spc, S16, 2, 48000, S16), 0) << c.inCh << "/" << c.inRate;
        EXPECT_EQ(r.inputSize(), c.inputSize) << c.inCh << "/" << c.inRate << "/" << c.spc;
        EXPECT_EQ(r.outputCapacity(), c.capacity) << c.inCh << "/" << c.inRate << "/" << c.spc;
        // And a chunk of that size converts.
        std::vector<uint8_t> in(size_t(c.inputSize), 0), out(size_t(r.outputBytesNeeded()));
        int len = 0;
        EXPECT_GT(r.convert(in.data(), c.inputSize, out.data(), int(out.size()), &len), 0) << c.inCh;
        r.uninit();
    }
}

TEST(PcmResample, WrongChunkLengthIsRefusedAndWritesNothing)
{
    ZpPcmResample r;
    ASSERT_EQ(r.init(2, 44100, 480, S16, 2, 48000, S16), 0);
    std::vector<uint8_t> in(1921, 0x11);
    for (int length : {1919, 1921, 0, 960}) {
        std::vector<uint8_t> out(10000, 0xAB);
        int len = 77;
        EXPECT_EQ(r.convert(in.data(), length, out.data(), int(out.size()), &len), -1) << length;
        EXPECT_EQ(len, 0);
        EXPECT_EQ(std::count(out.begin(), out.end(), 0xAB), long(out.size())) << length;
    }
    std::vector<uint8_t> out(10000);
    int len = 0;
    EXPECT_EQ(r.convert(nullptr, 1920, out.data(), int(out.size()), &len), -1);
    EXPECT_EQ(r.convert(in.data(), 1920, nullptr, 10000, &len), -1);
    EXPECT_GT(r.convert(in.data(), 1920, out.data(), int(out.size()), &len), 0);
    r.uninit();
    EXPECT_EQ(r.convert(in.data(), 1920, out.data(), int(out.size()), &len), -1);
}

TEST(PcmResample, OutputThatWouldNotFitTheDestinationIsRefused)
{
    ZpPcmResample r;
    ASSERT_EQ(r.init(2, 44100, 480, S16, 2, 48000, S16), 0);
    std::vector<uint8_t> in(1920, 0);
    const int needed = r.outputBytesNeeded();
    EXPECT_EQ(needed, 523 * 4);
    std::vector<uint8_t> out(needed + 16, 0xAB);
    int len = 0;
    EXPECT_EQ(r.convert(in.data(), 1920, out.data(), needed - 1, &len), -1);
    EXPECT_EQ(out[0], 0xAB);
    const int written = r.convert(in.data(), 1920, out.data(), needed, &len);
    EXPECT_GT(written, 0);
    EXPECT_LE(written, needed);
    EXPECT_EQ(written, len);
    r.uninit();
}

TEST(PcmResample, MonoToStereoAtTheSameRateDoublesTheBytes)
{
    ZpPcmResample r;
    ASSERT_EQ(r.init(1, 48000, 480, S16, 2, 48000, S16), 0);
    ASSERT_EQ(r.inputSize(), 960);
    std::vector<uint8_t> out(10000);
    for (int chunk = 0; chunk < 5; ++chunk) {
        const auto in = audiotest::bytes(audiotest::sine(1000, 48000, 1, chunk * 480L, 480, 10000));
        int len = 0;
        ASSERT_EQ(r.convert(in.data(), 960, out.data(), int(out.size()), &len), 1920);
        const auto s = audiotest::samples(out.data(), 1920);
        int nonZero = 0;
        for (size_t i = 0; i < s.size(); i += 2) {
            EXPECT_EQ(s[i], s[i + 1]) << "left and right differ at " << i;
            nonZero += s[i] != 0;
        }
        EXPECT_GT(nonZero, 400);
    }
    r.uninit();
}

// 44.1 kHz devices deliver 441-sample chunks every 10 ms; the converter
// takes them and keeps the pitch.
TEST(PcmResample, TakesTenMsChunksAt44100AndKeepsAOneKilohertzTone)
{
    for (int channels : {1, 2}) {
        ZpPcmResample r;
        ASSERT_EQ(r.init(channels, 44100, 441, S16, 2, 48000, S16), 0);
        ASSERT_EQ(r.inputSize(), 441 * channels * 2);
        std::vector<int16_t> all;
        std::vector<uint8_t> out(10000);
        for (int chunk = 0; chunk < 100; ++chunk) {
            const auto in = audiotest::bytes(audiotest::sine(1000, 44100, channels, chunk * 441L, 441, 12000));
            int len = 0;
            const int written = r.convert(in.data(), int(in.size()), out.data(), int(out.size()), &len);
            ASSERT_GT(written, 0) << "chunk " << chunk;
            ASSERT_EQ(written % 4, 0);
            const auto s = audiotest::samples(out.data(), size_t(written));
            all.insert(all.end(), s.begin(), s.end());
        }
        r.uninit();
        // One second in, one second out (less what the filter still holds).
        const long frames = long(all.size() / 2);
        EXPECT_GT(frames, 48000 - 200) << channels;
        EXPECT_LE(frames, 48000) << channels;
        const auto left = audiotest::channel(all, 2, 0);
        const auto right = audiotest::channel(all, 2, 1);
        EXPECT_NEAR(audiotest::zeroCrossingHz(left, 48000), 1000.0, 1.0) << channels;
        EXPECT_NEAR(audiotest::zeroCrossingHz(right, 48000), 1000.0, 1.0) << channels;
        EXPECT_GT(audiotest::toneLevel(left, 1000, 48000), 6000) << channels;
        EXPECT_LT(audiotest::toneLevel(left, 1100, 48000), 300) << channels;
    }
}

TEST(PcmResample, InitAgainReplacesTheEarlierSetup)
{
    ZpPcmResample r;
    ASSERT_EQ(r.init(2, 44100, 480, S16, 2, 48000, S16), 0);
    ASSERT_EQ(r.init(1, 48000, 480, S16, 2, 48000, S16), 0);
    EXPECT_EQ(r.inputSize(), 960);
    std::vector<uint8_t> in(960, 0), out(4000);
    int len = 0;
    EXPECT_EQ(r.convert(in.data(), 960, out.data(), int(out.size()), &len), 1920);
    r.uninit();
}

} // namespace
