// The screen converter: every pixel against the BT.601 video-range formulas
// and against libswscale's luma, any thread count giving the same bytes,
// bands meeting without a gap, padding left alone, bad input refused.
#include "BgraToI420.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <cmath>
#include <cstdio>
#include <cstdint>
#include <string>
#include <vector>

namespace {

struct Image {
    int width, height, stride;
    std::vector<uint8_t> bgra;
};

// Kinds of content: smooth ramps, noise, hard edges on odd columns and rows
// (so that 2 × 2 blocks mix colours), and the extremes.
enum class Content { Ramps, Noise, Edges, Extremes };

Image makeImage(int w, int h, int stridePad, Content content, uint32_t seed = 1)
{
    Image im{w, h, 4 * w + stridePad, {}};
    im.bgra.assign(size_t(im.stride) * size_t(h), 0x5a); // padding bytes stay 0x5a
    uint32_t rnd = seed;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = &im.bgra[size_t(y) * size_t(im.stride) + size_t(4 * x)];
            switch (content) {
            case Content::Ramps:
                p[0] = uint8_t(x * 255 / std::max(1, w - 1));
                p[1] = uint8_t(y * 255 / std::max(1, h - 1));
                p[2] = uint8_t((x + y) * 255 / std::max(1, w + h - 2));
                break;
            case Content::Noise:
                for (int c = 0; c < 3; ++c) {
                    rnd = rnd * 1664525u + 1013904223u;
                    p[c] = uint8_t(rnd >> 24);
                }
                break;
            case Content::Edges: {
                const bool on = ((x + 1) / 3 + (y + 1) / 3) % 2;
                p[0] = on ? 250 : 10;
                p[1] = on ? 30 : 200;
                p[2] = on ? 120 : 240;
                break;
            }
            case Content::Extremes: {
                static const uint8_t kColours[8][3] = {{0, 0, 0},     {255, 255, 255}, {0, 0, 255},   {0, 255, 0},
                                                       {255, 0, 0},   {255, 255, 0},   {255, 0, 255}, {0, 255, 255}};
                const uint8_t* c = kColours[((x / 2) + (y / 2) * 3) % 8];
                p[0] = c[0];
                p[1] = c[1];
                p[2] = c[2];
                break;
            }
            }
            p[3] = 0xff;
        }
    return im;
}

// The standard's formulas in floating point.
double lumaOf(double r, double g, double b)
{
    return 16.0 + 219.0 * (0.299 * r + 0.587 * g + 0.114 * b) / 255.0;
}
double cbOf(double r, double g, double b)
{
    return 128.0 + 224.0 * (-0.299 * r - 0.587 * g + 0.886 * b) / (1.772 * 255.0);
}
double crOf(double r, double g, double b)
{
    return 128.0 + 224.0 * (0.701 * r - 0.587 * g - 0.114 * b) / (1.402 * 255.0);
}

struct Worst {
    int y = 0, u = 0, v = 0;
    size_t offByOne = 0; // samples of any plane one away from the formula
    size_t samples = 0;
};

// Largest difference of each plane from the formulas (chroma from the mean
// of the block's four pixels).
Worst againstFormulas(const Image& im, const std::vector<uint8_t>& out)
{
    Worst worst;
    const size_t luma = size_t(im.width) * size_t(im.height);
    auto px = [&](int x, int y) { return &im.bgra[size_t(y) * size_t(im.stride) + size_t(4 * x)]; };
    for (int y = 0; y < im.height; ++y)
        for (int x = 0; x < im.width; ++x) {
            const uint8_t* p = px(x, y);
            const int want = int(std::lround(lumaOf(p[2], p[1], p[0])));
            const int d = std::abs(want - int(out[size_t(y) * size_t(im.width) + size_t(x)]));
            worst.y = std::max(worst.y, d);
            worst.offByOne += d == 1;
            ++worst.samples;
        }
    for (int cy = 0; cy < im.height / 2; ++cy)
        for (int cx = 0; cx < im.width / 2; ++cx) {
            double r = 0, g = 0, b = 0;
            for (int dy = 0; dy < 2; ++dy)
                for (int dx = 0; dx < 2; ++dx) {
                    const uint8_t* p = px(2 * cx + dx, 2 * cy + dy);
                    b += p[0] / 4.0;
                    g += p[1] / 4.0;
                    r += p[2] / 4.0;
                }
            const size_t at = size_t(cy) * size_t(im.width / 2) + size_t(cx);
            const int du = std::abs(int(std::lround(cbOf(r, g, b))) - int(out[luma + at]));
            const int dv = std::abs(int(std::lround(crOf(r, g, b))) - int(out[luma + luma / 4 + at]));
            worst.u = std::max(worst.u, du);
            worst.v = std::max(worst.v, dv);
            worst.offByOne += (du == 1) + (dv == 1);
            worst.samples += 2;
        }
    return worst;
}

// libswscale's luma of the same image (its chroma is filtered differently).
std::vector<uint8_t> swscaleLuma(const Image& im)
{
    SwsContext* sws = sws_getContext(im.width, im.height, AV_PIX_FMT_BGRA, im.width, im.height, AV_PIX_FMT_YUV420P,
                                     SWS_BICUBIC | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
    EXPECT_NE(nullptr, sws);
    std::vector<uint8_t> y(size_t(im.width) * size_t(im.height)), u(y.size() / 4 + 64), v(u.size());
    if (!sws)
        return y;
    const uint8_t* src[4] = {im.bgra.data(), nullptr, nullptr, nullptr};
    const int srcStride[4] = {im.stride, 0, 0, 0};
    uint8_t* dst[4] = {y.data(), u.data(), v.data(), nullptr};
    const int dstStride[4] = {im.width, im.width / 2, im.width / 2, 0};
    sws_scale(sws, src, srcStride, 0, im.height, dst, dstStride);
    sws_freeContext(sws);
    return y;
}

std::vector<uint8_t> convertWith(int threads, const Image& im, bool wideRegisters = true)
{
    BgraToI420 converter(threads, wideRegisters);
    std::vector<uint8_t> out(size_t(im.width) * size_t(im.height) * 3 / 2, 0xee);
    EXPECT_TRUE(converter.convertPacked(im.bgra.data(), im.stride, im.width, im.height, out.data()));
    return out;
}

struct Case {
    const char* what;
    int width, height, stridePad;
    Content content;
};

const Case kCases[] = {
    {"1080p ramps", 1920, 1080, 0, Content::Ramps},
    {"1080p noise", 1920, 1080, 0, Content::Noise},
    {"edges across blocks, padded lines", 642, 482, 36, Content::Edges},
    {"primaries, white and black", 320, 240, 0, Content::Extremes},
    {"one block", 2, 2, 0, Content::Noise},
    {"rows not a multiple of the bands", 198, 1082, 8, Content::Noise},
};

TEST(BgraToI420, EveryPixelMatchesTheStandardFormulas)
{
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        const Image im = makeImage(c.width, c.height, c.stridePad, c.content);
        const std::vector<uint8_t> out = convertWith(4, im, false);
        const Worst w = againstFormulas(im, out);
        EXPECT_LE(w.y, 1);
        EXPECT_LE(w.u, 1);
        EXPECT_LE(w.v, 1);
        // Fixed point rounds a value that lies next to a half the other way
        // now and then, never often.
        EXPECT_LE(double(w.offByOne), 0.02 * double(w.samples)) << w.offByOne << " of " << w.samples;
    }
}

TEST(BgraToI420, LumaAgreesWithSwscale)
{
    for (const Case& c : kCases) {
        if (c.width < 8 || c.height < 8)
            continue; // below the sizes libswscale takes without complaint
        SCOPED_TRACE(c.what);
        const Image im = makeImage(c.width, c.height, c.stridePad, c.content);
        const std::vector<uint8_t> ours = convertWith(1, im);
        const std::vector<uint8_t> theirs = swscaleLuma(im);
        int worst = 0;
        for (size_t i = 0; i < theirs.size(); ++i)
            worst = std::max(worst, std::abs(int(ours[i]) - int(theirs[i])));
        EXPECT_LE(worst, 1);
    }
}

// The plain loops on one thread are the reference: the AVX2 loops where
// the processor has them, and any number of bands, give the same bytes.
TEST(BgraToI420, AnyThreadCountAndEitherLoopGiveTheSameBytes)
{
    const bool avx2 = BgraToI420(1).usesAvx2();
    std::printf("AVX2 loops %s on this processor\n", avx2 ? "taken" : "not available");
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        const Image im = makeImage(c.width, c.height, c.stridePad, c.content, 7);
        const std::vector<uint8_t> one = convertWith(1, im, false);
        for (int threads : {1, 2, 3, 4, 7, 16}) {
            EXPECT_EQ(one, convertWith(threads, im, true)) << threads << " threads";
            EXPECT_EQ(one, convertWith(threads, im, false)) << threads << " threads, plain loops";
        }
    }
}

// A converter is used for every picture of a cast: each conversion must
// see its own image and finish all its bands before it returns.
TEST(BgraToI420, ManyConversionsInARowEachCompleteBeforeReturning)
{
    const Image a = makeImage(640, 480, 0, Content::Noise, 3);
    const Image b = makeImage(640, 480, 0, Content::Ramps);
    const std::vector<uint8_t> wantA = convertWith(1, a), wantB = convertWith(1, b);
    BgraToI420 converter(4);
    std::vector<uint8_t> out(wantA.size());
    for (int i = 0; i < 300; ++i) {
        const Image& im = i % 2 ? b : a;
        std::fill(out.begin(), out.end(), 0);
        ASSERT_TRUE(converter.convertPacked(im.bgra.data(), im.stride, im.width, im.height, out.data()));
        ASSERT_EQ(i % 2 ? wantB : wantA, out) << "conversion " << i;
    }
}

TEST(BgraToI420, LinePaddingOfTheTargetIsLeftAlone)
{
    const Image im = makeImage(640, 360, 0, Content::Ramps);
    const int yStride = 704, cStride = 352;
    std::vector<uint8_t> y(size_t(yStride) * 360, 0xab), u(size_t(cStride) * 180, 0xab), v(u.size(), 0xab);
    BgraToI420 converter(4);
    ASSERT_TRUE(converter.convert(im.bgra.data(), im.stride, 640, 360, {y.data(), yStride, u.data(), v.data(), cStride}));
    const std::vector<uint8_t> packed = convertWith(1, im);
    for (int r = 0; r < 360; ++r) {
        ASSERT_TRUE(std::equal(packed.begin() + r * 640, packed.begin() + (r + 1) * 640, y.begin() + r * yStride));
        for (int x = 640; x < yStride; ++x)
            ASSERT_EQ(0xab, y[size_t(r * yStride + x)]) << "Y padding of line " << r;
    }
    for (int r = 0; r < 180; ++r)
        for (int x = 320; x < cStride; ++x) {
            ASSERT_EQ(0xab, u[size_t(r * cStride + x)]) << "U padding of line " << r;
            ASSERT_EQ(0xab, v[size_t(r * cStride + x)]) << "V padding of line " << r;
        }
}

TEST(BgraToI420, RefusesWhatItCannotConvertAndWritesNothing)
{
    const Image im = makeImage(64, 48, 0, Content::Noise);
    struct Bad {
        const char* what;
        const uint8_t* bgra;
        int stride, width, height;
        bool nullOut;
    };
    const Bad cases[] = {
        {"odd width", im.bgra.data(), im.stride, 63, 48, false},
        {"odd height", im.bgra.data(), im.stride, 64, 47, false},
        {"no pixels", im.bgra.data(), im.stride, 0, 0, false},
        {"negative size", im.bgra.data(), im.stride, -64, 48, false},
        {"lines shorter than the width", im.bgra.data(), 4 * 64 - 4, 64, 48, false},
        {"no image", nullptr, im.stride, 64, 48, false},
        {"no output", im.bgra.data(), im.stride, 64, 48, true},
    };
    BgraToI420 converter(4);
    for (const Bad& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> out(64 * 48 * 3 / 2, 0xee);
        EXPECT_FALSE(converter.convertPacked(c.bgra, c.stride, c.width, c.height, c.nullOut ? nullptr : out.data()));
        EXPECT_EQ(std::vector<uint8_t>(out.size(), 0xee), out);
    }
}

} // namespace
