#include "H264Sps.h"
#include "H264SpsWriter.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using spstest::shape;
using spstest::SpsShape;

struct SpsCase {
    std::string name;
    SpsShape shape;
    bool within;
};

void PrintTo(const SpsCase& c, std::ostream* os) { *os << c.name; }

class SpsBoundTest : public ::testing::TestWithParam<SpsCase> {};

TEST_P(SpsBoundTest, ReadsTheDeclaredSizeAndHoldsItToTheBound)
{
    const SpsShape& s = GetParam().shape;
    const std::vector<uint8_t> nal = spstest::makeSps(s);
    h264::SpsSize size;
    ASSERT_TRUE(h264::parseSpsSize(nal.data(), nal.size(), size));
    EXPECT_EQ(s.width / 16, size.widthMbs);
    EXPECT_EQ(s.height / 16, size.heightMbs);
    EXPECT_EQ(s.refs, size.maxRefFrames);
    EXPECT_EQ(GetParam().within, h264::withinPictureBound(size));
}

SpsShape with(SpsShape s, uint32_t profile, uint32_t pocType, bool fields = false)
{
    s.profile = profile;
    s.pocType = pocType;
    s.fields = fields;
    return s;
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, SpsBoundTest,
    ::testing::Values(
        SpsCase{"SmallCast", shape(320, 240), true},
        SpsCase{"FullHdWithSixteenReferences", shape(1920, 1088, 16), true},
        SpsCase{"FiveK", shape(5120, 2880, 4), true},
        SpsCase{"EightKAtTheHighestLevel", shape(8192, 4352, 5), true},
        SpsCase{"PortraitAtTheSideBound", shape(2048, 8192), true},
        SpsCase{"SixteenThousandSquared", shape(16384, 16384), false},
        SpsCase{"EightThousandSquared", shape(8192, 8192), false},
        SpsCase{"WiderThanTheSideBound", shape(8208, 64), false},
        SpsCase{"EightKWithSixteenReferences", shape(8192, 4352, 16), false},
        SpsCase{"HighProfileWithScalingLists", with(shape(1280, 720, 3), 100, 0), true},
        SpsCase{"HighProfileBeyondTheBound", with(shape(16384, 8192), 100, 1), false},
        SpsCase{"FieldCodedHeightCountsBothFields", with(shape(1920, 1088, 2), 77, 0, true), true}),
    [](const ::testing::TestParamInfo<SpsCase>& info) { return info.param.name; });

TEST(SpsBound, BrokenOrForeignUnitsAreNotRead)
{
    std::vector<uint8_t> nal = spstest::makeSps(shape(1920, 1088));
    h264::SpsSize size;
    for (size_t cut = 0; cut < 6; ++cut)
        EXPECT_FALSE(h264::parseSpsSize(nal.data(), cut, size)) << cut;
    std::vector<uint8_t> pps = nal;
    pps[0] = 0x68;
    EXPECT_FALSE(h264::parseSpsSize(pps.data(), pps.size(), size));
    // An Exp-Golomb run longer than 32 bits, where the width would be.
    std::vector<uint8_t> zeros{0x67, 66, 0, 52, 0xe0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    EXPECT_FALSE(h264::parseSpsSize(zeros.data(), zeros.size(), size));
    EXPECT_FALSE(h264::parseSpsSize(nullptr, 10, size));
}

TEST(SpsBound, EmulationPreventionBytesAreSkipped)
{
    // 1024 x 16 writes runs of zero bits that need emulation prevention.
    SpsShape s = shape(1024, 16);
    s.refs = 0;
    const std::vector<uint8_t> nal = spstest::makeSps(s);
    h264::SpsSize size;
    ASSERT_TRUE(h264::parseSpsSize(nal.data(), nal.size(), size));
    EXPECT_EQ(64u, size.widthMbs);
    EXPECT_EQ(1u, size.heightMbs);
}

} // namespace
