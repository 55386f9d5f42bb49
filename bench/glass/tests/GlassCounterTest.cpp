// The counter of the glass-to-glass benchmark: it must read back exactly
// through H.264, refuse torn or damaged patterns, and the lag figures must
// come out of the pictures as defined.
#include "CounterPattern.h"
#include "H264Decoder.h"
#include "H264Encoder.h"
#include "LagStats.h"
#include "RenderCallback.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace {

// A luma plane with the counter drawn in limited-range levels and some noise.
std::vector<uint8_t> drawLuma(const CounterPattern& p, const CounterValue& v, int w, int h, int noise = 0,
                              unsigned seed = 1)
{
    std::vector<uint8_t> luma(size_t(w) * size_t(h), 90);
    for (const CounterPattern::Block& b : p.blocks(v))
        for (int y = b.y; y < b.y + CounterPattern::kBlock; ++y)
            for (int x = b.x; x < b.x + CounterPattern::kBlock; ++x)
                luma[size_t(y) * size_t(w) + size_t(x)] = b.white ? 235 : 16;
    std::mt19937 rng(seed);
    if (noise > 0)
        for (uint8_t& px : luma)
            px = uint8_t(std::min(255, std::max(0, int(px) + int(rng() % unsigned(2 * noise + 1)) - noise)));
    return luma;
}

TEST(CounterPattern, ReadsBackWhatWasDrawnAndRefusesTornOrMissingPatterns)
{
    const CounterPattern p(64, 64);
    const int w = 1280, h = 720;
    const CounterValue values[] = {{0, 0}, {1, 1}, {0xffff, 0xffffffffu}, {0x1234, 0x89abcdefu}};
    for (const CounterValue& v : values) {
        CounterValue got;
        ASSERT_TRUE(p.read(drawLuma(p, v, w, h, 30).data(), w, h, w, &got)) << v.sequence;
        EXPECT_EQ(v.sequence, got.sequence);
        EXPECT_EQ(v.micros, got.micros);
    }
    // Upper rows of one value, lower rows of the next: a grab between two draws.
    const CounterValue a{7, 1000000}, b{8, 1001000};
    std::vector<uint8_t> torn = drawLuma(p, a, w, h);
    const std::vector<uint8_t> lower = drawLuma(p, b, w, h);
    const size_t half = size_t(64 + 2 * CounterPattern::kBlock) * size_t(w);
    std::copy(lower.begin() + long(half), lower.end(), torn.begin() + long(half));
    EXPECT_FALSE(p.read(torn.data(), w, h, w, nullptr)) << "a torn pattern must not read as a value";
    const std::vector<uint8_t> blank(size_t(w) * size_t(h), 90);
    EXPECT_FALSE(p.read(blank.data(), w, h, w, nullptr));
    EXPECT_FALSE(p.read(drawLuma(p, a, w, h).data(), 1000, h, w, nullptr)) << "pattern wider than the picture";
}

class LastPicture : public RenderCallback {
public:
    std::vector<uint8_t> luma;
    int width = 0, height = 0;
    int onDecoderOpened() override { return 0; }
    int onDecoderClosed() override { return 0; }
    int onYuvFrame(const unsigned char* y, const unsigned char*, const unsigned char*, int w, int h) override
    {
        luma.assign(y, y + size_t(w) * size_t(h));
        width = w;
        height = h;
        return 0;
    }
};

TEST(CounterPattern, SurvivesTheEnginesEncoderAndDecoder)
{
    const CounterPattern p(64, 64);
    const int w = 1280, h = 720;
    H264Encoder& enc = H264Encoder::instance();
    ASSERT_TRUE(enc.init(w, h, 10000000, 30, 60));
    LastPicture out;
    H264Decoder dec;
    ASSERT_EQ(0, dec.init(&out));
    std::vector<unsigned char> unit(512000);
    int read = 0;
    for (int n = 0; n < 10; ++n) {
        const CounterValue v{uint16_t(n + 1), uint32_t(5000000 + 997 * n)};
        std::vector<uint8_t> picture = drawLuma(p, v, w, h, 20, unsigned(n));
        picture.resize(size_t(w) * size_t(h) * 3 / 2, 128);
        const int size = enc.encode(picture.data(), w, h, unit.data(), int(unit.size()));
        ASSERT_GT(size, 0);
        ASSERT_EQ(0, dec.decode(unit.data(), size));
        CounterValue got;
        ASSERT_TRUE(p.read(out.luma.data(), out.width, out.height, out.width, &got)) << "picture " << n;
        EXPECT_EQ(v.sequence, got.sequence);
        EXPECT_EQ(v.micros, got.micros);
        ++read;
    }
    enc.close();
    EXPECT_EQ(10, read);
}

DeliveredPicture at(uint64_t deliveredUs, uint16_t seq, uint64_t drawnUs)
{
    return {deliveredUs, true, seq, uint32_t(drawnUs)};
}

TEST(LagStats, CounterAndChangeLagFromThePictures)
{
    // Counter drawn every millisecond; pictures grab it every 10 ms and are
    // handed over 30 ms after the value they show was drawn.
    const uint64_t t0 = (uint64_t(1) << 32) - 50000; // the 32-bit moment wraps inside the run
    std::vector<uint64_t> draws;
    for (int i = 0; i < 200; ++i)
        draws.push_back(t0 + uint64_t(i) * 1000);
    std::vector<DeliveredPicture> pictures;
    for (int k = 0; k < 10; ++k)
        pictures.push_back(at(t0 + uint64_t(k) * 10000 + 30000, uint16_t(k), t0 + uint64_t(k) * 10000));
    pictures.push_back({t0 + 125000, false, 0, 0});         // unreadable
    pictures.push_back(at(t0 + 126000, 9, t0 + 90000));    // the last value again
    pictures.push_back(at(t0 + 900000, 99, t0 + 150000));  // after the window

    const LagReport r = analyseLag(pictures, t0 + 30000, t0 + 130000, draws, 1000);
    EXPECT_EQ(12u, r.pictures);
    EXPECT_EQ(1u, r.unreadable);
    EXPECT_EQ(1u, r.repeats);
    EXPECT_EQ(11u, r.counterLagMs.count);
    EXPECT_DOUBLE_EQ(30.0, r.counterLagMs.p50);
    EXPECT_DOUBLE_EQ(36.0, r.counterLagMs.max); // the repeat, handed over 36 ms after its value
    EXPECT_DOUBLE_EQ(29.0, r.counterLagLowMs.p50) << "against the next drawing, one millisecond later";
    // A change between two grabs waits up to 10 ms for the next one: 30 to
    // 39 ms, ten samples for each of the nine pictures after the first.
    EXPECT_EQ(90u, r.changeLagMs.count);
    EXPECT_DOUBLE_EQ(34.0, r.changeLagMs.p50);
    EXPECT_DOUBLE_EQ(34.5, r.changeLagMs.mean);
    EXPECT_DOUBLE_EQ(39.0, r.changeLagMs.max);
    EXPECT_NEAR(120.0, r.fps, 1e-9);
}

} // namespace
