#include "H264RtpReceiver.h"
#include "RtcpPacket.h"
#include "RtpClock.h"
#include "RtpPacket.h"
#include "RtpTestUtil.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const RtcpCompound::Item* findItem(const RtcpCompound& c, int type)
{
    for (const auto& i : c.items)
        if (i.type == type)
            return &i;
    return nullptr;
}

TEST(RtcpSender, ReportsCountsClockAndNameOfTheStream)
{
    CaptureTransport rtp, rtcp;
    std::unique_ptr<RyRtpRtcp> sender(CreateH264Sender());
    sender->setPayloadType(127);
    sender->setSsrc(2000);
    sender->registerTransport(&rtp, &rtcp, nullptr);

    const int64_t nowMs = rtpclock::wallUs() / 1000;
    const auto unit = annexB({makeNal(7, 10, 1), makeNal(8, 4, 2), makeNal(5, 3000, 3)});
    ASSERT_EQ(0, sender->sendFrame(unit.data(), int(unit.size()), nowMs));
    // The first frame is followed by a report at once.
    ASSERT_EQ(1u, rtcp.datagrams.size());

    RtcpCompound report;
    ASSERT_EQ(0, RtcpCompound::parse(rtcp.datagrams[0].data(), int(rtcp.datagrams[0].size()), report));
    ASSERT_GE(report.items.size(), 2u);
    EXPECT_EQ(RtcpCompound::SenderReport, report.items[0].type) << "a compound packet starts with SR";
    const auto& sr = report.items[0];
    EXPECT_EQ(2000u, sr.ssrc);
    EXPECT_EQ(uint32_t(rtp.datagrams.size()), sr.senderInfo.packetCount);
    uint32_t octets = 0;
    for (const auto& d : rtp.datagrams)
        octets += uint32_t(d.size() - 12);
    EXPECT_EQ(octets, sr.senderInfo.octetCount);

    // NTP time is now; the RTP time of the report matches the frame's clock.
    const uint64_t ntpNow = rtpclock::ntpFromWallUs(rtpclock::wallUs());
    const double skew = double(int64_t(ntpNow - sr.senderInfo.ntpTime)) / 4294967296.0;
    EXPECT_GE(skew, 0.0);
    EXPECT_LT(skew, 1.0);
    RtpPacket media;
    RtpPacket::parse(rtp.datagrams[0].data(), int(rtp.datagrams[0].size()), media);
    const int32_t ticks = int32_t(sr.senderInfo.rtpTimestamp - media.timestamp);
    EXPECT_GE(ticks, 0);
    EXPECT_LT(ticks, 90000);

    const auto* sdes = findItem(report, RtcpCompound::SourceDescription);
    ASSERT_NE(nullptr, sdes);
    EXPECT_EQ(2000u, sdes->ssrc);
    EXPECT_FALSE(sdes->cname.empty());
}

TEST(RtcpSender, NextReportWaitsForTheIntervalAndStopSaysBye)
{
    CaptureTransport rtp, rtcp;
    std::unique_ptr<RyRtpRtcp> sender(CreateOpusSender());
    sender->setSsrc(2001);
    sender->registerTransport(&rtp, &rtcp, nullptr);
    const uint8_t packet[3] = {1, 2, 3};
    for (int i = 0; i < 20; ++i)
        sender->sendFrame(packet, 3, i * 10);
    EXPECT_EQ(1u, rtcp.datagrams.size());
    ASSERT_EQ(0, sender->sendReport());
    EXPECT_EQ(2u, rtcp.datagrams.size());

    sender->stop();
    ASSERT_EQ(3u, rtcp.datagrams.size());
    RtcpCompound bye;
    ASSERT_EQ(0, RtcpCompound::parse(rtcp.datagrams[2].data(), int(rtcp.datagrams[2].size()), bye));
    const auto* b = findItem(bye, RtcpCompound::Bye);
    ASSERT_NE(nullptr, b);
    ASSERT_EQ(1u, b->byeSources.size());
    EXPECT_EQ(2001u, b->byeSources[0]);
    EXPECT_EQ(20u, findItem(bye, RtcpCompound::SenderReport)->senderInfo.packetCount);
    sender->stop(); // a second stop sends nothing
    EXPECT_EQ(3u, rtcp.datagrams.size());
}

TEST(RtcpReceiver, ReportsLossHighestSequenceAndLastSenderReport)
{
    CaptureTransport srcRtp, srcRtcp;
    std::unique_ptr<RyRtpRtcp> sender(CreateH264Sender());
    sender->setPayloadType(127);
    sender->setSsrc(555);
    sender->registerTransport(&srcRtp, &srcRtcp, nullptr);
    const auto unit = annexB({makeNal(1, 5000, 3)}); // five fragments
    for (int i = 0; i < 4; ++i)
        sender->sendFrame(unit.data(), int(unit.size()), 1000 + i * 33);

    H264RtpReceiver receiver;
    CaptureTransport rtcpOut;
    FrameRecorder frames;
    receiver.setPayloadType(127);
    receiver.setSsrc(1000);
    receiver.registerTransport(nullptr, &rtcpOut, &frames);
    // The sender's report reaches the receiver before the media.
    receiver.incomingPacket(srcRtcp.datagrams[0].data(), int(srcRtcp.datagrams[0].size()));
    for (size_t i = 0; i < srcRtp.datagrams.size(); ++i) {
        if (i == 7 || i == 8)
            continue; // two packets of the second unit lost
        receiver.incomingPacket(srcRtp.datagrams[i].data(), int(srcRtp.datagrams[i].size()));
    }
    ASSERT_EQ(0, receiver.sendReport());
    ASSERT_FALSE(rtcpOut.datagrams.empty());
    RtcpCompound rr;
    ASSERT_EQ(0, RtcpCompound::parse(rtcpOut.datagrams.back().data(), int(rtcpOut.datagrams.back().size()), rr));
    ASSERT_EQ(RtcpCompound::ReceiverReport, rr.items[0].type);
    EXPECT_EQ(1000u, rr.items[0].ssrc);
    ASSERT_EQ(1u, rr.items[0].blocks.size());
    const RtcpReportBlock& b = rr.items[0].blocks[0];
    EXPECT_EQ(555u, b.ssrc);
    EXPECT_EQ(2, b.cumulativeLost);
    RtpPacket last;
    RtpPacket::parse(srcRtp.datagrams.back().data(), int(srcRtp.datagrams.back().size()), last);
    EXPECT_EQ(last.sequence, uint16_t(b.highestSequence));

    RtcpCompound sr;
    RtcpCompound::parse(srcRtcp.datagrams[0].data(), int(srcRtcp.datagrams[0].size()), sr);
    EXPECT_EQ(rtpclock::ntpMiddle(sr.items[0].senderInfo.ntpTime), b.lastSr);
    EXPECT_EQ(3u, frames.frames.size());
}

TEST(RtcpCompound, RejectsMalformedPackets)
{
    std::vector<uint8_t> good;
    rtcp::appendReceiverReport(good, 9, {RtcpReportBlock{}});
    rtcp::appendCname(good, 9, "abc");
    RtcpCompound c;
    ASSERT_EQ(0, RtcpCompound::parse(good.data(), int(good.size()), c));
    ASSERT_EQ(2u, c.items.size());
    EXPECT_EQ("abc", c.items[1].cname);

    struct Case {
        std::string name;
        std::vector<uint8_t> data;
    } cases[] = {
        {"Truncated", std::vector<uint8_t>(good.begin(), good.end() - 3)},
        {"ShorterThanHeader", std::vector<uint8_t>(good.begin(), good.begin() + 6)},
        {"WrongVersion", [&] { auto d = good; d[0] = uint8_t((d[0] & 0x3f) | 0x40); return d; }()},
        {"LengthPastEnd", [&] { auto d = good; d[3] = 0x40; return d; }()},
        {"BlockCountPastLength", [&] { auto d = good; d[0] = uint8_t((d[0] & 0xe0) | 3); return d; }()},
    };
    for (const auto& k : cases)
        EXPECT_EQ(-1, RtcpCompound::parse(k.data.data(), int(k.data.size()), c)) << k.name;
}

} // namespace
