#include "Letterbox.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct BoxCase {
    int outW, outH, srcW, srcH;
    bool placed;
    int x, y, w, h;
};

void PrintTo(const BoxCase& c, std::ostream* os)
{
    *os << c.srcW << "x" << c.srcH << " into " << c.outW << "x" << c.outH;
}

class LetterboxCompute : public ::testing::TestWithParam<BoxCase> {};

TEST_P(LetterboxCompute, Placement)
{
    const BoxCase& c = GetParam();
    const Letterbox b = Letterbox::compute(c.outW, c.outH, c.srcW, c.srcH);
    EXPECT_EQ(c.placed, b.placed);
    if (c.placed) {
        EXPECT_EQ(c.x, b.x);
        EXPECT_EQ(c.y, b.y);
        EXPECT_EQ(c.w, b.width);
        EXPECT_EQ(c.h, b.height);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, LetterboxCompute,
                         ::testing::Values(
                             // 5:4 into 16:9: side bars, columns 0–284 and 1635–1919 stay black
                             BoxCase{1920, 1080, 1280, 1024, true, 285, 0, 1350, 1080},
                             // same ratio: the whole output
                             BoxCase{1920, 1080, 2560, 1440, false, 0, 0, 0, 0},
                             BoxCase{1920, 1080, 1920, 1080, false, 0, 0, 0, 0},
                             // portrait screen
                             BoxCase{1920, 1080, 1080, 1920, true, 656, 0, 607, 1080},
                             // wider than the output: bars above and below
                             BoxCase{1920, 1080, 2560, 1080, true, 0, 135, 1920, 810},
                             BoxCase{1920, 1080, 1920, 1200, true, 96, 0, 1728, 1080},
                             // nothing to place for empty sizes
                             BoxCase{0, 1080, 1920, 1080, false, 0, 0, 0, 0},
                             BoxCase{1920, 1080, 0, 0, false, 0, 0, 0, 0}));

TEST(I420Size, QuarterChromaRoundedDown)
{
    EXPECT_EQ(3110400u, i420Size(1920, 1080));
    EXPECT_EQ(size_t(6 * 3 + 2 * (18 / 4)), i420Size(6, 3));
    EXPECT_EQ(0u, i420Size(0, 10));
}

// A frame of fw × fh with padded lines, every Y byte 200 + row, U 50, V 60.
struct PaddedFrame {
    std::vector<uint8_t> y, u, v;
    int lines[3];
    const uint8_t* planes[3];
    PaddedFrame(int fw, int fh, int pad)
    {
        lines[0] = fw + pad;
        lines[1] = lines[2] = (fw + 1) / 2 + pad;
        y.assign(size_t(lines[0]) * size_t(fh), 0xEE); // padding bytes are 0xEE
        u.assign(size_t(lines[1]) * size_t((fh + 1) / 2), 0xEE);
        v.assign(size_t(lines[2]) * size_t((fh + 1) / 2), 0xEE);
        for (int r = 0; r < fh; ++r)
            for (int c = 0; c < fw; ++c)
                y[size_t(r) * size_t(lines[0]) + size_t(c)] = uint8_t(200 + r);
        for (int r = 0; r < (fh + 1) / 2; ++r)
            for (int c = 0; c < (fw + 1) / 2; ++c) {
                u[size_t(r) * size_t(lines[1]) + size_t(c)] = 50;
                v[size_t(r) * size_t(lines[2]) + size_t(c)] = 60;
            }
        planes[0] = y.data();
        planes[1] = u.data();
        planes[2] = v.data();
    }
};

TEST(PlaceI420, FrameSitsBetweenBlackBordersAndPaddingIsLeftOut)
{
    const int outW = 12, outH = 4, fw = 6, fh = 4;
    PaddedFrame f(fw, fh, 10);
    Letterbox box;
    box.placed = true;
    box.x = 4;
    box.width = fw;
    box.height = fh;
    std::vector<uint8_t> out(i420Size(outW, outH) + 8, 0x77); // guard tail
    placeI420(f.planes, f.lines, fw, fh, box, outW, outH, out.data());
    for (int r = 0; r < outH; ++r)
        for (int c = 0; c < outW; ++c) {
            const uint8_t expect = (c >= 4 && c < 10) ? uint8_t(200 + r) : 0;
            ASSERT_EQ(expect, out[size_t(r * outW + c)]) << r << "," << c;
        }
    const size_t luma = size_t(outW * outH);
    for (int r = 0; r < outH / 2; ++r)
        for (int c = 0; c < outW / 2; ++c) {
            const bool inside = c >= 2 && c < 5;
            ASSERT_EQ(inside ? 50 : 128, out[luma + size_t(r * outW / 2 + c)]) << "U " << r << "," << c;
            ASSERT_EQ(inside ? 60 : 128, out[luma + luma / 4 + size_t(r * outW / 2 + c)]) << "V " << r << "," << c;
        }
    for (size_t i = i420Size(outW, outH); i < out.size(); ++i)
        ASSERT_EQ(0x77, out[i]);
}

TEST(PlaceI420, APlacementBeyondTheOutputIsCutAtItsEdges)
{
    const int outW = 8, outH = 4, fw = 8, fh = 6;
    PaddedFrame f(fw, fh, 4);
    Letterbox box;
    box.placed = true;
    box.x = 4;
    box.y = 2;
    std::vector<uint8_t> out(i420Size(outW, outH) + 16, 0x77);
    placeI420(f.planes, f.lines, fw, fh, box, outW, outH, out.data());
    EXPECT_EQ(200, out[size_t(2 * outW + 4)]);
    EXPECT_EQ(201, out[size_t(3 * outW + 7)]);
    EXPECT_EQ(0, out[size_t(3 * outW + 3)]);
    for (size_t i = i420Size(outW, outH); i < out.size(); ++i)
        ASSERT_EQ(0x77, out[i]) << "written past the picture";
}

TEST(PackI420, RemovesLinePadding)
{
    const int w = 6, h = 4;
    PaddedFrame f(w, h, 26);
    std::vector<uint8_t> out(i420Size(w, h));
    packI420(f.planes, f.lines, w, h, out.data());
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c)
            ASSERT_EQ(200 + r, out[size_t(r * w + c)]);
    for (size_t i = size_t(w * h); i < out.size(); ++i)
        ASSERT_TRUE(out[i] == 50 || out[i] == 60) << i;
}

} // namespace
