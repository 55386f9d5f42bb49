#include "AudioTestUtil.h"
#include "PcmStream.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A 48 kHz stereo frame whose every sample is `value`.
std::vector<uint8_t> frameOf(int16_t value)
{
    return audiotest::bytes(std::vector<int16_t>(960, value));
}

int16_t firstSample(const uint8_t* frame)
{
    int16_t v;
    std::memcpy(&v, frame, 2);
    return v;
}

TEST(PcmStream, OneFrameAt48kStereoIsQueuedWithoutConversion)
{
    PcmStream stream(1, 48000, 2, 2, 480);
    EXPECT_FALSE(stream.resamples());
    const auto frame = frameOf(1234);
    EXPECT_EQ(stream.push(frame.data(), frame.size()), 0);
    EXPECT_EQ(stream.queuedFrames(), 1u);
    EXPECT_EQ(stream.accumulated(), 0u);
    std::vector<uint8_t> out(PcmStream::kFrameBytes);
    EXPECT_EQ(stream.pop(out.data()), 0);
    EXPECT_EQ(out, frame);
    EXPECT_EQ(stream.pop(out.data()), -1);
}

TEST(PcmStream, OtherFormatsAreConverted)
{
    struct Case { int rate, channels, bytesPerSample; };
    const Case cases[] = {{44100, 2, 2}, {48000, 1, 2}, {48000, 2, 4}, {32000, 6, 2}};
    for (const Case& c : cases)
        EXPECT_TRUE(PcmStream(1, c.rate, c.channels, c.bytesPerSample, 480).resamples())
            << c.rate << "/" << c.channels << "/" << c.bytesPerSample;
}

TEST(PcmStream, PiecesAreJoinedIntoFrames)
{
    PcmStream stream(1, 48000, 2, 2, 480);
    std::vector<uint8_t> data(4000);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = uint8_t(i * 7 + 3);
    EXPECT_EQ(stream.push(data.data(), 1000), 0);
    EXPECT_EQ(stream.queuedFrames(), 0u);
    EXPECT_EQ(stream.push(data.data() + 1000, 1000), 0);
    EXPECT_EQ(stream.queuedFrames(), 1u);
    EXPECT_EQ(stream.accumulated(), 80u);
    EXPECT_EQ(stream.push(data.data() + 2000, 1840), 0);
    ASSERT_EQ(stream.queuedFrames(), 2u);
    EXPECT_EQ(stream.accumulated(), 0u);

    std::vector<uint8_t> out(PcmStream::kFrameBytes);
    ASSERT_EQ(stream.pop(out.data()), 0);
    EXPECT_TRUE(std::equal(out.begin(), out.end(), data.begin()));
    ASSERT_EQ(stream.pop(out.data()), 0);
    EXPECT_TRUE(std::equal(out.begin(), out.end(), data.begin() + 1920));
}

TEST(PcmStream, QueueOverSixtyFramesIsCutToTwenty)
{
    struct Case { int pushed; size_t queued; int oldest; };
    const Case cases[] = {
        {60, 60, 1},
        {61, 61, 1},
        {62, 21, 42},   // the 62nd found 61 queued: cut to the newest 20, then appended
        {70, 29, 42},
        {103, 21, 83},  // a second cut at the 103rd
    };
    for (const Case& c : cases) {
        PcmStream stream(1, 48000, 2, 2, 480);
        for (int i = 1; i <= c.pushed; ++i) {
            const auto frame = frameOf(int16_t(i));
            ASSERT_EQ(stream.push(frame.data(), frame.size()), 0);
        }
        EXPECT_EQ(stream.queuedFrames(), c.queued) << c.pushed;
        std::vector<uint8_t> out(PcmStream::kFrameBytes);
        int expected = c.oldest;
        while (stream.pop(out.data()) == 0)
            EXPECT_EQ(firstSample(out.data()), expected++) << c.pushed;
        EXPECT_EQ(expected, c.pushed + 1) << c.pushed;
    }
}

TEST(PcmStream, AccumulatorOverflowRefusesTheChunkAndKeepsItsContent)
{
    PcmStream stream(1, 48000, 2, 2, 480);
    std::vector<uint8_t> big(PcmStream::kAccumulatorBytes + 1, 0x22);
    EXPECT_EQ(stream.push(big.data(), big.size()), -1);
    EXPECT_EQ(stream.queuedFrames(), 0u);

    std::vector<uint8_t> head(1919, 0x11);
    ASSERT_EQ(stream.push(head.data(), head.size()), 0);
    EXPECT_EQ(stream.push(big.data(), PcmStream::kAccumulatorBytes - 1919 + 1), -1);
    EXPECT_EQ(stream.accumulated(), 1919u);
    EXPECT_EQ(stream.push(big.data(), PcmStream::kAccumulatorBytes - 1919), 0);
    EXPECT_EQ(stream.queuedFrames(), size_t(PcmStream::kAccumulatorBytes / 1920));
    std::vector<uint8_t> out(PcmStream::kFrameBytes);
    ASSERT_EQ(stream.pop(out.data()), 0);
    EXPECT_EQ(out[0], 0x11);
    EXPECT_EQ(out[1918], 0x11);
    EXPECT_EQ(out[1919], 0x22);
}

TEST(PcmStream, ConvertedChannelGivesTenMsFramesOfTheSameTone)
{
    PcmStream stream(1, 44100, 1, 2, 441);
    ASSERT_TRUE(stream.resamples());
    std::vector<int16_t> all;
    std::vector<uint8_t> out(PcmStream::kFrameBytes);
    for (int chunk = 0; chunk < 50; ++chunk) {
        const auto in = audiotest::bytes(audiotest::sine(1000, 44100, 1, chunk * 441L, 441, 10000));
        ASSERT_EQ(stream.push(in.data(), in.size()), 0) << chunk;
        while (stream.pop(out.data()) == 0) {
            const auto s = audiotest::samples(out.data(), out.size());
            all.insert(all.end(), s.begin(), s.end());
        }
    }
    // 50 chunks of 10 ms give 49 or 50 frames, the filter holding a little back.
    EXPECT_GE(all.size() / 960, 49u);
    EXPECT_LE(all.size() / 960, 50u);
    EXPECT_NEAR(audiotest::zeroCrossingHz(audiotest::channel(all, 2, 0), 48000), 1000.0, 2.0);
    EXPECT_NEAR(audiotest::zeroCrossingHz(audiotest::channel(all, 2, 1), 48000), 1000.0, 2.0);
}

TEST(PcmStream, ConvertedChannelRefusesOtherChunkSizes)
{
    PcmStream stream(1, 44100, 2, 2, 441);
    for (size_t length : {size_t(1763), size_t(1765), size_t(1920), size_t(882)}) {
        std::vector<uint8_t> in(length, 0);
        EXPECT_EQ(stream.push(in.data(), in.size()), -1) << length;
    }
    std::vector<uint8_t> in(1764, 0);
    EXPECT_EQ(stream.push(in.data(), in.size()), 0);
}

TEST(PcmStream, LongChunksAreConvertedWhole)
{
    // 100 ms per chunk: far more than one conversion of 10 ms.
    PcmStream stream(1, 44100, 2, 2, 4410);
    const auto in = audiotest::bytes(audiotest::sine(500, 44100, 2, 0, 4410, 8000));
    ASSERT_EQ(stream.push(in.data(), in.size()), 0);
    ASSERT_EQ(stream.push(in.data(), in.size()), 0);
    EXPECT_GE(stream.queuedFrames(), 19u);
    EXPECT_LE(stream.queuedFrames(), 20u);
}

TEST(PcmStream, FormatWithoutConversionRefusesEveryChunk)
{
    PcmStream stream(1, 48000, 8, 2, 480);
    std::vector<uint8_t> in(480 * 8 * 2, 0);
    EXPECT_EQ(stream.push(in.data(), in.size()), -1);
    EXPECT_EQ(stream.push(in.data(), 1920), -1);
    EXPECT_EQ(stream.queuedFrames(), 0u);
}

} // namespace
