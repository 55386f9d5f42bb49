#include "H264Nal.h"
#include "RtpPacket.h"
#include "RtpTestUtil.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct UnitCase {
    std::string name;
    std::vector<std::pair<int, size_t>> nals; // type, size
    std::vector<int> packetTypes;             // NAL type field of each RTP payload
};

void PrintTo(const UnitCase& c, std::ostream* os) { *os << c.name; }

class H264PacketizationTest : public ::testing::TestWithParam<UnitCase> {};

std::unique_ptr<RyRtpRtcp> makeSender(CaptureTransport& rtp, CaptureTransport& rtcp)
{
    std::unique_ptr<RyRtpRtcp> s(CreateH264Sender());
    s->setPayloadType(127);
    s->setSsrc(0x11223344);
    s->registerTransport(&rtp, &rtcp, nullptr);
    return s;
}

TEST_P(H264PacketizationTest, PacketsFollowMode1AndReassembleExactly)
{
    const UnitCase& c = GetParam();
    std::vector<std::vector<uint8_t>> nals;
    for (size_t i = 0; i < c.nals.size(); ++i)
        nals.push_back(makeNal(c.nals[i].first, c.nals[i].second, uint8_t(i * 31 + 5)));
    const std::vector<uint8_t> unit = annexB(nals);

    CaptureTransport rtp, rtcp;
    auto sender = makeSender(rtp, rtcp);
    ASSERT_EQ(0, sender->sendFrame(unit.data(), int(unit.size()), 1000));

    ASSERT_EQ(c.packetTypes.size(), rtp.datagrams.size());
    RtpPacket first;
    ASSERT_EQ(0, RtpPacket::parse(rtp.datagrams[0].data(), int(rtp.datagrams[0].size()), first));
    for (size_t i = 0; i < rtp.datagrams.size(); ++i) {
        const auto& d = rtp.datagrams[i];
        RtpPacket p;
        ASSERT_EQ(0, RtpPacket::parse(d.data(), int(d.size()), p));
        EXPECT_LE(d.size(), size_t(1200));
        EXPECT_EQ(127, p.payloadType);
        EXPECT_EQ(0x11223344u, p.ssrc);
        EXPECT_EQ(first.timestamp, p.timestamp);
        EXPECT_EQ(uint16_t(first.sequence + i), p.sequence);
        EXPECT_EQ(i + 1 == rtp.datagrams.size(), p.marker) << "packet " << i;
        EXPECT_EQ(c.packetTypes[i], p.payload[0] & 0x1f) << "packet " << i;
        if ((p.payload[0] & 0x1f) == h264::FuA) {
            const bool firstFragment = i == 0 || (c.packetTypes[i - 1] != h264::FuA)
                || (rtp.datagrams[i - 1][13] & 0x40);
            EXPECT_EQ(firstFragment, (p.payload[1] & 0x80) != 0) << "S bit of packet " << i;
        }
    }

    std::unique_ptr<RyRtpRtcp> receiver(CreateH264Receiver());
    FrameRecorder frames;
    receiver->setPayloadType(127);
    receiver->registerTransport(nullptr, nullptr, &frames);
    for (const auto& d : rtp.datagrams)
        receiver->incomingPacket(d.data(), int(d.size()));
    // The opening unit of a stream goes out once a packet after it arrived.
    EXPECT_TRUE(frames.frames.empty());
    const auto next = annexB({makeNal(1, 50, 9)});
    CaptureTransport more;
    sender->registerTransport(&more, &rtcp, nullptr);
    sender->sendFrame(next.data(), int(next.size()), 1033);
    receiver->incomingPacket(more.datagrams[0].data(), int(more.datagrams[0].size()));
    ASSERT_EQ(2u, frames.frames.size());
    EXPECT_EQ(next, frames.frames[1].data);
    EXPECT_EQ(unit, frames.frames[0].data);
    EXPECT_EQ(int(rtp.datagrams.size()), frames.frames[0].packets);
    bool idr = false;
    for (const auto& n : c.nals)
        idr = idr || n.first == h264::IdrSlice;
    EXPECT_EQ(idr ? 1 : 0, frames.frames[0].keyFrame);
}

const int kMax = 1188; // largest payload in a 1200-byte datagram

INSTANTIATE_TEST_SUITE_P(
    Units, H264PacketizationTest,
    ::testing::Values(
        UnitCase{"SingleSlice", {{1, 600}}, {1}},
        UnitCase{"SliceOfExactlyMaxPayload", {{1, kMax}}, {1}},
        UnitCase{"SliceOneByteTooBig", {{1, kMax + 1}}, {28, 28}},
        UnitCase{"ParameterSetsAndSmallIdrAggregated", {{7, 20}, {8, 6}, {5, 500}}, {24}},
        UnitCase{"ParameterSetsThenFragmentedIdr", {{7, 20}, {8, 6}, {5, 5000}}, {24, 28, 28, 28, 28, 28}},
        UnitCase{"AudAndSeiBeforeSlice", {{9, 2}, {6, 30}, {1, 300}}, {24}},
        UnitCase{"AggregationSplitsAtPacketSize", {{1, 700}, {1, 700}, {1, 700}}, {1, 1, 1}},
        UnitCase{"TwoFitOneDoesNot", {{1, 500}, {1, 500}, {1, 500}}, {24, 1}},
        UnitCase{"FragmentBetweenSmallUnits", {{9, 2}, {5, 3000}, {6, 10}}, {9, 28, 28, 28, 6}}),
    [](const ::testing::TestParamInfo<UnitCase>& info) { return info.param.name; });

TEST(H264Nal, SplitsThreeAndFourByteStartCodesAndDropsTrailingZeros)
{
    const std::vector<uint8_t> stream = {0, 0, 1, 0x67, 1, 2, 0, 0, 0, 0, 1, 0x68, 3, 0, 0, 1, 0x65, 9, 9, 0, 0};
    const auto nals = h264::splitAnnexB(stream.data(), stream.size());
    ASSERT_EQ(3u, nals.size());
    EXPECT_EQ(std::vector<uint8_t>({0x67, 1, 2}), std::vector<uint8_t>(nals[0].data, nals[0].data + nals[0].size));
    EXPECT_EQ(std::vector<uint8_t>({0x68, 3}), std::vector<uint8_t>(nals[1].data, nals[1].data + nals[1].size));
    EXPECT_EQ(std::vector<uint8_t>({0x65, 9, 9}), std::vector<uint8_t>(nals[2].data, nals[2].data + nals[2].size));
}

TEST(H264Nal, BufferWithoutStartCodeIsOneUnit)
{
    const std::vector<uint8_t> raw = {0x41, 5, 6, 7};
    const auto nals = h264::splitAnnexB(raw.data(), raw.size());
    ASSERT_EQ(1u, nals.size());
    EXPECT_EQ(4u, nals[0].size);
}

TEST(H264Sender, TimestampsFollowTheNinetyKilohertzClock)
{
    CaptureTransport rtp, rtcp;
    auto sender = makeSender(rtp, rtcp);
    const auto unit = annexB({makeNal(1, 100, 1)});
    const int64_t t0 = 1700000000123;
    const int64_t offsets[] = {0, 33, 40, 1000};
    for (int64_t o : offsets)
        sender->sendFrame(unit.data(), int(unit.size()), t0 + o);
    ASSERT_EQ(4u, rtp.datagrams.size());
    RtpPacket p0;
    RtpPacket::parse(rtp.datagrams[0].data(), int(rtp.datagrams[0].size()), p0);
    for (size_t i = 0; i < 4; ++i) {
        RtpPacket p;
        RtpPacket::parse(rtp.datagrams[i].data(), int(rtp.datagrams[i].size()), p);
        EXPECT_EQ(uint32_t(offsets[i] * 90), uint32_t(p.timestamp - p0.timestamp));
    }
}

TEST(H264Sender, RefusesEmptyUnitsAndSendsNothingAfterStop)
{
    CaptureTransport rtp, rtcp;
    auto sender = makeSender(rtp, rtcp);
    const auto unit = annexB({makeNal(1, 100, 1)});
    EXPECT_EQ(-1, sender->sendFrame(unit.data(), 0, 1));
    EXPECT_EQ(-1, sender->sendFrame(nullptr, 10, 1));
    sender->stop();
    EXPECT_EQ(-1, sender->sendFrame(unit.data(), int(unit.size()), 1));
    EXPECT_TRUE(rtp.datagrams.empty());
}

} // namespace
