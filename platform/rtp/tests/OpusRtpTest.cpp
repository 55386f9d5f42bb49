#include "OpusRtpReceiver.h"
#include "RtpPacket.h"
#include "RtpTestUtil.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

std::vector<std::vector<uint8_t>> sendOpus(int count, int64_t stepMs)
{
    CaptureTransport rtp, rtcp;
    std::unique_ptr<RyRtpRtcp> sender(CreateOpusSender());
    sender->setPayloadType(120);
    sender->setSsrc(77);
    sender->registerTransport(&rtp, &rtcp, nullptr);
    for (int i = 0; i < count; ++i) {
        std::vector<uint8_t> packet(size_t(40 + i), uint8_t(i));
        EXPECT_EQ(0, sender->sendFrame(packet.data(), int(packet.size()), 5000 + i * stepMs));
    }
    return rtp.datagrams;
}

TEST(OpusSender, OnePacketPerFrameOnTheFortyEightKilohertzClock)
{
    const auto d = sendOpus(5, 10);
    ASSERT_EQ(5u, d.size());
    RtpPacket first;
    ASSERT_EQ(0, RtpPacket::parse(d[0].data(), int(d[0].size()), first));
    for (size_t i = 0; i < d.size(); ++i) {
        RtpPacket p;
        ASSERT_EQ(0, RtpPacket::parse(d[i].data(), int(d[i].size()), p));
        EXPECT_EQ(120, p.payloadType);
        EXPECT_EQ(77u, p.ssrc);
        EXPECT_EQ(uint16_t(first.sequence + i), p.sequence);
        EXPECT_EQ(uint32_t(480 * i), uint32_t(p.timestamp - first.timestamp));
        EXPECT_EQ(int(40 + i), p.payloadLength);
        EXPECT_EQ(uint8_t(i), p.payload[0]);
    }
}

TEST(OpusSender, RefusesPacketsThatDoNotFitOneDatagram)
{
    CaptureTransport rtp, rtcp;
    std::unique_ptr<RyRtpRtcp> sender(CreateOpusSender());
    sender->registerTransport(&rtp, &rtcp, nullptr);
    std::vector<uint8_t> big(1189, 1);
    EXPECT_EQ(-1, sender->sendFrame(big.data(), int(big.size()), 1));
    EXPECT_EQ(0, sender->sendFrame(big.data(), 1188, 1));
    EXPECT_EQ(1u, rtp.datagrams.size());
}

struct OpusCase {
    std::string name;
    std::function<std::vector<std::vector<uint8_t>>(const std::vector<std::vector<uint8_t>>&)> transform;
    std::vector<int> expected; // indices of the packets handed on, in order
};

void PrintTo(const OpusCase& c, std::ostream* os) { *os << c.name; }

class OpusReceiverTest : public ::testing::TestWithParam<OpusCase> {};

TEST_P(OpusReceiverTest, HandsOnEachPacketOnce)
{
    const auto sent = sendOpus(8, 10);
    OpusRtpReceiver receiver;
    FrameRecorder frames;
    receiver.setPayloadType(120);
    receiver.registerTransport(nullptr, nullptr, &frames);
    for (const auto& d : GetParam().transform(sent))
        receiver.incomingPacket(d.data(), int(d.size()));
    ASSERT_EQ(GetParam().expected.size(), frames.frames.size());
    for (size_t i = 0; i < frames.frames.size(); ++i) {
        const int k = GetParam().expected[i];
        EXPECT_EQ(std::vector<uint8_t>(size_t(40 + k), uint8_t(k)), frames.frames[i].data) << i;
    }
}

using Packets = std::vector<std::vector<uint8_t>>;

INSTANTIATE_TEST_SUITE_P(
    Cases, OpusReceiverTest,
    ::testing::Values(
        OpusCase{"InOrder", [](const Packets& p) { return p; }, {0, 1, 2, 3, 4, 5, 6, 7}},
        OpusCase{"MarkerBitsMeanNothing",
                 [](const Packets& p) {
                     Packets out = p;
                     for (size_t i = 0; i < out.size(); i += 2)
                         out[i][1] |= 0x80;
                     return out;
                 },
                 {0, 1, 2, 3, 4, 5, 6, 7}},
        OpusCase{"Duplicates",
                 [](const Packets& p) {
                     Packets out;
                     for (const auto& d : p) {
                         out.push_back(d);
                         out.push_back(d);
                     }
                     return out;
                 },
                 {0, 1, 2, 3, 4, 5, 6, 7}},
        OpusCase{"LossSkipsOnlyTheLostPacket",
                 [](const Packets& p) {
                     Packets out = p;
                     out.erase(out.begin() + 3);
                     return out;
                 },
                 {0, 1, 2, 4, 5, 6, 7}},
        // Sound is played as it comes: a packet overtaken by its successor is too late.
        OpusCase{"LatePacketDropped",
                 [](const Packets& p) {
                     Packets out = p;
                     std::swap(out[2], out[3]);
                     return out;
                 },
                 {0, 1, 3, 4, 5, 6, 7}},
        OpusCase{"OtherPayloadTypeIgnored",
                 [](const Packets& p) {
                     Packets out = p;
                     out[5][1] = uint8_t((out[5][1] & 0x80) | 111);
                     return out;
                 },
                 {0, 1, 2, 3, 4, 6, 7}},
        OpusCase{"EmptyPayloadSkipped",
                 [](const Packets& p) {
                     Packets out = p;
                     out[4].resize(12);
                     return out;
                 },
                 {0, 1, 2, 3, 5, 6, 7}}),
    [](const ::testing::TestParamInfo<OpusCase>& info) { return info.param.name; });

TEST(OpusReceiver, SequenceWrapKeepsPacketsFlowing)
{
    auto sent = sendOpus(6, 10);
    for (size_t i = 0; i < sent.size(); ++i) {
        const uint16_t seq = uint16_t(65533 + i);
        sent[i][2] = uint8_t(seq >> 8);
        sent[i][3] = uint8_t(seq);
    }
    OpusRtpReceiver receiver;
    FrameRecorder frames;
    receiver.setPayloadType(120);
    receiver.registerTransport(nullptr, nullptr, &frames);
    for (const auto& d : sent)
        receiver.incomingPacket(d.data(), int(d.size()));
    EXPECT_EQ(6u, frames.frames.size());
}

} // namespace
