#include "MediaTestUtil.h"
#include "RtcpPacket.h"
#include "RtpPacket.h"
#include "RtpStreamGlobals.h"
#include "RyTransportDefault.h"
#include "ZpH264Stream.h"
#include "ZpOpusStream.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>

using namespace mediatest;

namespace {

// Records the datagrams handed to it by a transport.
class RecordingRtp : public RyRtpRtcp {
public:
    int setSsrc(uint32_t) override { return 0; }
    int setPayloadType(uint8_t) override { return 0; }
    int sendReport() override { return 0; }
    int registerTransport(RyRtpTransport*, RyRtpTransport*, RyRtpFrameCb*) override { return 0; }
    int stop() override { return 0; }
    int sendFrame(const unsigned char*, int, int64_t) override { return 0; }
    int incomingPacket(const unsigned char* data, int length) override
    {
        packets.emplace_back(data, data + length);
        return 0;
    }
    std::vector<std::vector<uint8_t>> packets;
};

std::vector<uint8_t> rtcpFrom(uint32_t ssrc)
{
    std::vector<uint8_t> d;
    rtcp::appendReceiverReport(d, ssrc, {});
    return d;
}

std::vector<uint8_t> rtpFrom(uint32_t ssrc, uint16_t seq = 1, uint8_t pt = 127)
{
    std::vector<uint8_t> d;
    const uint8_t payload[3] = {0x41, 1, 2};
    RtpPacket::build(d, true, pt, seq, 1000, ssrc, payload, 3);
    return d;
}

// Waits until the socket has data and lets the transport take it.
void pump(RyTransportDefault& t)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    t.readAll();
}

TEST(RyTransportDefault, RoutesRtcpBySenderSsrc)
{
    const int base = freePortBase(2);
    RecordingRtp sender, receiver;
    RyTransportDefault t;
    Peer peer(base + 1);
    ASSERT_EQ(0, t.open(&sender, &receiver, base, "127.0.0.1", base + 1, false));

    // Before the remote SSRC is known (0), only reports naming SSRC 0 go to the receiver.
    peer.sendTo(base, rtcpFrom(0));
    peer.sendTo(base, rtcpFrom(555));
    pump(t);
    EXPECT_EQ(1u, receiver.packets.size());
    EXPECT_EQ(1u, sender.packets.size());

    t.setRemoteSsrc(555);
    peer.sendTo(base, rtcpFrom(555));
    peer.sendTo(base, rtcpFrom(0));
    peer.sendTo(base, rtcpFrom(777));
    pump(t);
    EXPECT_EQ(2u, receiver.packets.size());
    EXPECT_EQ(3u, sender.packets.size());
}

TEST(RyTransportDefault, RtpGoesToTheReceiverAndRemembersItsSsrc)
{
    const int base = freePortBase(2);
    RecordingRtp sender, receiver;
    RyTransportDefault t;
    Peer peer(base + 1);
    ASSERT_EQ(0, t.open(&sender, &receiver, base, "127.0.0.1", base + 1, true));
    peer.sendTo(base, rtpFrom(0xabcdef01));
    pump(t);
    ASSERT_EQ(1u, receiver.packets.size());
    EXPECT_TRUE(sender.packets.empty());
    EXPECT_EQ(0xabcdef01u, t.lastSsrc());
}

TEST(RyTransportDefault, DrainsBurstsLongerThanABatchInOrderAndLosesOnlyOverlongDatagrams)
{
    const int base = freePortBase(2);
    RecordingRtp sender, receiver;
    RyTransportDefault t;
    Peer peer(base + 1);
    ASSERT_EQ(0, t.open(&sender, &receiver, base, "127.0.0.1", base + 1, true));
    // Three batches and a bit, waiting at once: one readAll takes them all.
    const int burst = 3 * RyTransportDefault::kReceiveBatch + 5;
    for (int i = 0; i < burst; ++i)
        peer.sendTo(base, rtpFrom(9, uint16_t(i)));
    pump(t);
    ASSERT_EQ(size_t(burst), receiver.packets.size());
    for (int i = 0; i < burst; ++i)
        EXPECT_EQ(i, (receiver.packets[size_t(i)][2] << 8) | receiver.packets[size_t(i)][3]) << "out of order";

    // A datagram beyond the receive buffer is lost; those around it are not.
    receiver.packets.clear();
    std::vector<uint8_t> overlong = rtpFrom(9, 100);
    overlong.resize(RyTransportDefault::kReceiveBufferSize + 1, 0);
    peer.sendTo(base, rtpFrom(9, 99));
    peer.sendTo(base, overlong);
    peer.sendTo(base, rtpFrom(9, 101));
    pump(t);
    pump(t); // draining may end at the lost one
    ASSERT_EQ(2u, receiver.packets.size());
    EXPECT_EQ(99, receiver.packets[0][3]);
    EXPECT_EQ(101, receiver.packets[1][3]);
}

TEST(RyTransportDefault, DropsShortDatagramsAndStrangers)
{
    const int base = freePortBase(3);
    struct Case {
        std::string name;
        bool rtp;
        std::vector<uint8_t> data;
        const char* fromIp;
    };
    const std::vector<Case> cases = {
        {"RtpShorterThanHeader", true, std::vector<uint8_t>(11, 0x80), "127.0.0.1"},
        {"RtcpShorterThanHeader", false, std::vector<uint8_t>(7, 0x80), "127.0.0.1"},
        {"RtpFromOtherAddress", true, rtpFrom(5), "127.0.0.2"},
        {"RtcpFromOtherAddress", false, rtcpFrom(0), "127.0.0.2"},
    };
    for (const auto& c : cases) {
        RecordingRtp sender, receiver;
        RyTransportDefault t;
        ASSERT_EQ(0, t.open(&sender, &receiver, base, "127.0.0.1", base + 1, c.rtp)) << c.name;
        Peer peer(base + 2, c.fromIp);
        ASSERT_TRUE(peer.bound()) << c.name;
        peer.sendTo(base, c.data);
        pump(t);
        EXPECT_TRUE(receiver.packets.empty()) << c.name;
        EXPECT_TRUE(sender.packets.empty()) << c.name;
        // A stranger does not move where our datagrams go.
        EXPECT_EQ(base + 1, ntohs(t.remoteAddress().sin_port)) << c.name;
    }
}

TEST(RyTransportDefault, AnswersThePortThePeerLastSentFrom)
{
    const int base = freePortBase(4);
    RecordingRtp sender, receiver;
    RyTransportDefault t;
    ASSERT_EQ(0, t.open(&sender, &receiver, base, "127.0.0.1", base + 1, true));
    Peer signalled(base + 1);
    Peer moved(base + 3);
    const std::vector<uint8_t> hello = {1, 2, 3};
    ASSERT_EQ(3, t.send(hello.data(), 3));
    Peer::Datagram d;
    ASSERT_TRUE(signalled.receive(d));
    EXPECT_EQ(base, d.fromPort);

    moved.sendTo(base, rtpFrom(9));
    pump(t);
    ASSERT_EQ(3, t.send(hello.data(), 3));
    ASSERT_TRUE(moved.receive(d));
    EXPECT_FALSE(signalled.receive(d, 100));
}

TEST(RyTransportDefault, FailsOnTakenPortOrBadAddressAndThenHasNoSocket)
{
    const int base = freePortBase(2);
    RyTransportDefault first;
    ASSERT_EQ(0, first.open(nullptr, nullptr, base, "127.0.0.1", base + 1, true));
    struct Case {
        std::string name;
        int port;
        std::string remote;
        std::string local;
    };
    const std::vector<Case> cases = {
        {"PortTaken", base, "127.0.0.1", ""},
        {"RemoteNotAnAddress", base + 1, "peer.example", ""},
        {"RemoteEmpty", base + 1, "", ""},
        {"LocalNotAnAddress", base + 1, "127.0.0.1", "lan"},
        {"PortOutOfRange", 70000, "127.0.0.1", ""},
    };
    for (const auto& c : cases) {
        RyTransportDefault t;
        t.setLocalIp(c.local);
        EXPECT_EQ(-1, t.open(nullptr, nullptr, c.port, c.remote, base, true)) << c.name;
        EXPECT_EQ(-1, t.socketHandle()) << c.name;
        const uint8_t b = 0;
        EXPECT_EQ(-1, t.send(&b, 1)) << c.name;
    }
}

// The ports and SSRCs a pair of streams uses for local base L, remote base R.
TEST(ZpStreams, BindLocalBaseAndSendToRemoteBase)
{
    const int local = freePortBase(4);
    int remote = freePortBase(4);
    while (remote == local)
        remote = freePortBase(4);
    Peer videoRtp(remote), videoRtcp(remote + 1), audioRtp(remote + 2), audioRtcp(remote + 3);

    ZpH264Stream video;
    ZpOpusStream audio;
    video.setLocalIp("127.0.0.1");
    ASSERT_EQ(0, video.start(nullptr, 2000, 127, local, local + 1, "127.0.0.1", remote, remote + 1));
    ASSERT_EQ(0, audio.start(nullptr, 2001, 120, local + 2, local + 3, "127.0.0.1", remote + 2, remote + 3));
    for (int i = 0; i < 4; ++i)
        EXPECT_FALSE(udpPortFree(local + i)) << "port " << local + i << " is bound";

    const std::vector<uint8_t> unit = {0, 0, 0, 1, 0x65, 1, 2, 3};
    const std::vector<uint8_t> opus = {0x08, 1, 2};
    ASSERT_EQ(0, video.send(unit.data(), int(unit.size())));
    ASSERT_EQ(0, audio.send(opus.data(), int(opus.size())));

    struct Expect {
        const Peer* peer;
        int fromPort;
        bool rtcp;
        uint32_t ssrc;
        int payloadType;
    };
    const Expect expects[] = {
        {&videoRtp, local, false, 2000, 127},
        {&videoRtcp, local + 1, true, 2000, 0},
        {&audioRtp, local + 2, false, 2001, 120},
        {&audioRtcp, local + 3, true, 2001, 0},
    };
    for (const auto& e : expects) {
        Peer::Datagram d;
        ASSERT_TRUE(e.peer->receive(d)) << "nothing from " << e.fromPort;
        EXPECT_EQ(e.fromPort, d.fromPort);
        if (e.rtcp) {
            RtcpCompound c;
            ASSERT_EQ(0, RtcpCompound::parse(d.data.data(), int(d.data.size()), c));
            EXPECT_EQ(RtcpCompound::SenderReport, c.items[0].type);
            EXPECT_EQ(e.ssrc, c.items[0].ssrc);
        } else {
            RtpPacket p;
            ASSERT_EQ(0, RtpPacket::parse(d.data.data(), int(d.data.size()), p));
            EXPECT_EQ(e.ssrc, p.ssrc);
            EXPECT_EQ(e.payloadType, p.payloadType);
        }
    }
    video.stop();
    audio.stop();
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(udpPortFree(local + i)) << "port " << local + i << " is still bound";
}

TEST(ZpStreams, SendOnlyWhileStartedAndStopTwiceIsHarmless)
{
    ZpH264Stream video;
    ZpOpusStream audio;
    const uint8_t b[4] = {0, 0, 1, 0x41};
    EXPECT_EQ(-1, video.send(b, 4));
    EXPECT_EQ(-1, audio.send(b, 4));
    const int base = freePortBase(4);
    ASSERT_EQ(0, video.start(nullptr, 1, 127, base, base + 1, "127.0.0.1", base + 2, base + 3));
    EXPECT_EQ(0, video.send(b, 4));
    video.stop();
    video.stop();
    EXPECT_EQ(-1, video.send(b, 4));
    EXPECT_FALSE(video.isRunning());
}

TEST(ZpStreams, StopOfAnIdleStreamEndsItsLongWaitAtOnce)
{
    const int base = freePortBase(4);
    RecordingRtp unused;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ZpH264Stream video;
        ASSERT_EQ(0, video.start(nullptr, 1, 127, base, base + 1, "127.0.0.1", base + 2, base + 3));
        std::this_thread::sleep_for(std::chrono::milliseconds(50)); // the thread is waiting now
        const auto t0 = std::chrono::steady_clock::now();
        video.stop();
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(200))
            << "stop waited for the idle wait to run out";
        EXPECT_TRUE(udpPortFree(base));
    }
}

TEST(ZpStreams, TakenPortFailsTheStartAndLeavesNothingBound)
{
    const int base = freePortBase(4);
    Peer squatter(base + 1, "0.0.0.0");
    ASSERT_TRUE(squatter.bound());
    ZpH264Stream video;
    EXPECT_EQ(-1, video.start(nullptr, 1, 127, base, base + 1, "127.0.0.1", base + 2, base + 3));
    EXPECT_FALSE(video.isRunning());
    EXPECT_TRUE(udpPortFree(base));
    const uint8_t b[4] = {0, 0, 1, 0x41};
    EXPECT_EQ(-1, video.send(b, 4));
}

// A frame callback that records what the stream passes on.
class FrameLog : public RyRtpFrameCb {
public:
    int onFrame(const unsigned char* data, int length, int, int, int) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        frames.emplace_back(data, data + length);
        return 0;
    }
    std::mutex mutex;
    std::vector<std::vector<uint8_t>> frames;
};

TEST(ZpStreams, ReceivedFramesReachTheCallbackAndNameTheRemoteSender)
{
    const int local = freePortBase(4);
    ZpOpusStream audio;
    FrameLog log;
    ASSERT_EQ(0, audio.start(&log, 1001, 120, local + 2, local + 3, "127.0.0.1", local + 6, local + 7));
    Peer peer(0);
    for (uint16_t s = 1; s <= 3; ++s)
        peer.sendTo(local + 2, rtpFrom(0x5eed, s, 120));
    peer.sendTo(local + 2, rtpFrom(0x5eed, 4, 96)); // other payload type
    for (int i = 0; i < 100; ++i) {
        {
            std::lock_guard<std::mutex> lock(log.mutex);
            if (log.frames.size() >= 3)
                break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    {
        std::lock_guard<std::mutex> lock(log.mutex);
        EXPECT_EQ(3u, log.frames.size());
    }
    EXPECT_EQ(0x5eedu, audio.rtcpTransport()->remoteSsrc());
    audio.stop();
}

} // namespace
