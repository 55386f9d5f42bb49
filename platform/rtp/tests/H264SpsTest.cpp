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
    s.chromaFields = profile == 100;
    return s;
}

// An SPS of a profile that carries the chroma fields, with those given.
SpsShape chroma(SpsShape s, uint32_t profile, uint32_t format, uint32_t depth, bool lists = false)
{
    s.profile = profile;
    s.chromaFields = true;
    s.chromaFormat = format;
    s.bitDepth = depth;
    s.scalingLists = lists;
    return s;
}

// A profile read without the chroma fields.
SpsShape plain(SpsShape s, uint32_t profile)
{
    s.profile = profile;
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
        SpsCase{"FieldCodedHeightCountsBothFields", with(shape(1920, 1088, 2), 77, 0, true), true},
        // The old High 4:4:4 profile carries the chroma fields: a 12-bit
        // 4:4:4 8192 x 4352 with 16 reference frames is read, and refused.
        SpsCase{"OldHigh444TwelveBitEightKSixteenReferences", chroma(shape(8192, 4352, 16), 144, 3, 12), false},
        SpsCase{"OldHigh444WithScalingListsForEachPlane", chroma(shape(1920, 1088, 2), 144, 3, 8, true), true},
        SpsCase{"High444Predictive", chroma(shape(2560, 1440, 4), 244, 3, 10, true), true},
        SpsCase{"MultiviewDepthHigh", chroma(shape(1280, 720, 2), 138, 1, 8, true), true},
        SpsCase{"CavlcIntra444", chroma(shape(640, 480), 44, 3, 14), true},
        SpsCase{"Monochrome", chroma(shape(640, 480), 110, 0, 9), true},
        // Profiles the decoder reads as 4:2:0 8-bit, without the fields.
        SpsCase{"StereoHigh444WithoutChromaFields", plain(shape(1920, 1088, 4), 139), true},
        SpsCase{"MultiviewDepthHigh444WithoutChromaFields", plain(shape(8192, 4352, 16), 134), false},
        SpsCase{"EnhancedMultiviewDepthHighWithoutChromaFields", plain(shape(1280, 720), 135), true},
        SpsCase{"ExtendedWithoutChromaFields", plain(shape(1280, 720), 88), true}),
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

struct UnreadableCase {
    std::string name;
    std::vector<uint8_t> nal;
};

void PrintTo(const UnreadableCase& c, std::ostream* os) { *os << c.name; }

class SpsUnreadableTest : public ::testing::TestWithParam<UnreadableCase> {};

// Each of these is dropped by the receiver unread.
TEST_P(SpsUnreadableTest, IsNotRead)
{
    const std::vector<uint8_t>& nal = GetParam().nal;
    ASSERT_FALSE(nal.empty());
    h264::SpsSize size;
    EXPECT_FALSE(h264::parseSpsSize(nal.data(), nal.size(), size));
}

SpsShape separatePlanes()
{
    SpsShape s = chroma(shape(1920, 1088), 244, 3, 8);
    s.separatePlanes = true;
    return s;
}

SpsShape unequalDepths()
{
    SpsShape s = chroma(shape(1920, 1088), 110, 1, 10);
    s.chromaBitDepth = 8;
    return s;
}

INSTANTIATE_TEST_SUITE_P(
    Faults, SpsUnreadableTest,
    ::testing::Values(
        UnreadableCase{"SeparateColourPlanes", spstest::makeSps(separatePlanes())},
        UnreadableCase{"LumaAndChromaOfDifferentDepths", spstest::makeSps(unequalDepths())},
        UnreadableCase{"SixteenBitDepth", spstest::makeSps(chroma(shape(1920, 1088), 144, 1, 16))},
        UnreadableCase{"ChromaFormatFour", spstest::makeSps(chroma(shape(1920, 1088), 100, 4, 8))},
        // Cut off after the height: the frame-coding flag is missing.
        UnreadableCase{"CutOffAfterTheHeight", spstest::makeSpsCutAfterHeight(shape(320, 240))},
        UnreadableCase{"OldHigh444CutOffAfterTheHeight",
                       spstest::makeSpsCutAfterHeight(chroma(shape(8192, 4352, 16), 144, 3, 12))}),
    [](const ::testing::TestParamInfo<UnreadableCase>& info) { return info.param.name; });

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
