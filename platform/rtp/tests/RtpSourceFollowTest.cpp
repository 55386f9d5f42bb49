// Which source a receiver follows, and how it gets over sequence jumps:
// timed schedules of two packetised streams (A pinned first, B from the
// same address later) against the units that must come out, in order.
#include "H264RtpReceiver.h"
#include "OpusRtpReceiver.h"
#include "RtpPacket.h"
#include "RtpTestUtil.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>

namespace {

constexpr int64_t kMs = 1000;
constexpr int64_t kSilence = RtpReceiverBase::kSourceSilenceUs;

struct Timed {
    int64_t atUs;
    std::vector<uint8_t> datagram;
};
using Schedule = std::vector<Timed>;

// Appends packets [from, to) of s, stepUs apart, starting at atUs; the
// time after the last one.
int64_t append(Schedule& out, const Stream& s, size_t from, size_t to, int64_t atUs, int64_t stepUs)
{
    for (size_t i = from; i < to && i < s.packets.size(); ++i, atUs += stepUs)
        out.push_back({atUs, s.packets[i].data});
    return atUs;
}

std::vector<uint8_t> withSequence(std::vector<uint8_t> d, uint16_t seq)
{
    d[2] = uint8_t(seq >> 8);
    d[3] = uint8_t(seq);
    return d;
}

// The packets of s, stepUs apart from time 0, each followed by what
// then(out, i, atUs) adds after packet i.
Schedule everyPacket(const Stream& s, int64_t stepUs,
                     const std::function<void(Schedule& out, size_t i, int64_t atUs)>& then)
{
    Schedule out;
    for (size_t i = 0; i < s.packets.size(); ++i) {
        const int64_t atUs = int64_t(i) * stepUs;
        out.push_back({atUs, s.packets[i].data});
        then(out, i, atUs);
    }
    return out;
}

// The packets of s, 10 ms apart, those of units from `unit` on numbered
// afresh: packet i gets firstSeq + i.
Schedule renumbered(const Stream& s, int unit, uint16_t firstSeq)
{
    Schedule out;
    for (size_t i = 0; i < s.packets.size(); ++i) {
        std::vector<uint8_t> d = s.packets[i].data;
        if (s.packets[i].unit >= unit)
            d = withSequence(d, uint16_t(firstSeq + i));
        out.push_back({int64_t(i) * 10 * kMs, d});
    }
    return out;
}

// One packet of junk under ssrc: a valid header, a body of noise.
std::vector<uint8_t> junk(uint32_t ssrc, uint16_t seq, uint8_t fill)
{
    std::vector<uint8_t> body(300, fill);
    body[0] = 0x7c; // an FU-A start that never ends
    body[1] = 0x85;
    std::vector<uint8_t> d;
    RtpPacket::build(d, false, 127, seq, 99, ssrc, body.data(), body.size());
    return d;
}

struct Expected {
    char stream; // 'A' or 'B'
    int unit;
};

struct FollowCase {
    std::string name;
    std::function<Schedule(const Stream& a, const Stream& b)> schedule;
    std::vector<Expected> expected;
    int sourceChanges;
    int restarts;
};

void PrintTo(const FollowCase& c, std::ostream* os) { *os << c.name; }

std::vector<Expected> units(char stream, int from = 0, int to = 10)
{
    std::vector<Expected> e;
    for (int u = from; u < to; ++u)
        e.push_back({stream, u});
    return e;
}

std::vector<Expected> operator+(std::vector<Expected> a, const std::vector<Expected>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Streams A and B, and an H.264 receiver on a clock the test sets.
class H264Follow {
protected:
    H264Follow()
    {
        receiver.setSteadyClock([this] { return now; });
        receiver.setPayloadType(127);
        receiver.registerTransport(nullptr, nullptr, &frames);
    }

    void feed(const std::vector<uint8_t>& d) { receiver.incomingPacket(d.data(), int(d.size())); }

    const Stream a = makeStream(1000, true, 0xA0A0A0A0, 0);
    const Stream b = makeStream(50000, true, 0xB0B0B0B0, 91);
    H264RtpReceiver receiver;
    FrameRecorder frames;
    int64_t now = 0;
};

class H264SourceFollowTest : public ::testing::TestWithParam<FollowCase>, protected H264Follow {};

TEST_P(H264SourceFollowTest, DeliversTheUnitsOfTheFollowedSource)
{
    const FollowCase& c = GetParam();
    for (const Timed& t : c.schedule(a, b)) {
        now = t.atUs;
        feed(t.datagram);
    }

    ASSERT_EQ(c.expected.size(), frames.frames.size());
    for (size_t i = 0; i < c.expected.size(); ++i) {
        const Stream& s = c.expected[i].stream == 'A' ? a : b;
        EXPECT_TRUE(s.units[size_t(c.expected[i].unit)] == frames.frames[i].data)
            << "frame " << i << " is not " << c.expected[i].stream << c.expected[i].unit;
    }
    EXPECT_EQ(uint64_t(c.sourceChanges), receiver.stats().sourceChanges);
    EXPECT_EQ(uint64_t(c.restarts), receiver.stats().restarts);
}

INSTANTIATE_TEST_SUITE_P(
    Sources, H264SourceFollowTest,
    ::testing::Values(
        // A sender that restarts its stream (a new SSRC) after the old one
        // ended is followed.
        FollowCase{"NewSourceAfterTheOldFellSilent",
                   [](const Stream& a, const Stream& b) {
                       Schedule s;
                       const int64_t end = append(s, a, 0, a.packets.size(), 0, 10 * kMs);
                       append(s, b, 0, b.packets.size(), end + kSilence, 10 * kMs);
                       return s;
                   },
                   units('A') + units('B'), 1, 0},
        // Another source from the same address is not followed while the
        // pinned one is still heard.
        FollowCase{"OtherSourceWhileThePinnedOneIsHeard",
                   [](const Stream& a, const Stream& b) {
                       return everyPacket(a, 20 * kMs, [&b](Schedule& s, size_t i, int64_t at) {
                           if (i < b.packets.size())
                               s.push_back({at + kMs, b.packets[i].data});
                       });
                   },
                   units('A'), 0, 0},
        // B began while A's last packets still came; once A is silent, B
        // is taken from its first packet on, not from where it was then.
        FollowCase{"NewSourceTakenFromItsOpening",
                   [](const Stream& a, const Stream& b) {
                       Schedule s;
                       int64_t t = append(s, a, 0, a.packets.size(), 0, 10 * kMs);
                       t = append(s, b, 0, 6, t, 10 * kMs);
                       append(s, b, 6, b.packets.size(), t + kSilence, 10 * kMs);
                       return s;
                   },
                   units('A') + units('B'), 1, 0},
        // A stray packet pinned before the real stream began: the stream
        // is taken whole once the stray source is silent.
        FollowCase{"StrayFirstPacketDoesNotKeepTheSlot",
                   [](const Stream& a, const Stream&) {
                       Schedule s{{0, junk(0x5eed, 7, 0x41)}};
                       append(s, a, 0, a.packets.size(), kMs, 30 * kMs);
                       return s;
                   },
                   units('A'), 1, 0},
        // Junk under many other stream ids between A's units changes
        // nothing.
        FollowCase{"OtherStreamIdsInterleaved",
                   [](const Stream& a, const Stream&) {
                       return everyPacket(a, 10 * kMs, [](Schedule& s, size_t i, int64_t at) {
                           for (uint32_t k = 0; k < 5; ++k)
                               s.push_back(
                                   {at + 1 + k, junk(uint32_t(i * 5 + k + 1), uint16_t(i * 77 + k), uint8_t(k))});
                       });
                   },
                   units('A'), 0, 0},
        // The source numbers its packets afresh in the middle: from the
        // first renumbered packet on, nothing is lost.
        FollowCase{"SequenceRestartWithinTheSource",
                   [](const Stream& a, const Stream&) { return renumbered(a, 5, 30000); },
                   units('A'), 0, 1},
        FollowCase{"SequenceRestartBackwards",
                   [](const Stream& a, const Stream&) { return renumbered(a, 3, uint16_t(1000 - 5000)); },
                   units('A'), 0, 1},
        // Single packets far off the sequence are dropped and do not
        // restart the stream.
        FollowCase{"StrayJumpsIgnored",
                   [](const Stream& a, const Stream&) {
                       return everyPacket(a, 10 * kMs, [](Schedule& s, size_t i, int64_t at) {
                           s.push_back({at + 1, withSequence(junk(0xA0A0A0A0, 0, 0x33), uint16_t(20000 + 7 * i))});
                       });
                   },
                   units('A'), 0, 0}),
    [](const ::testing::TestParamInfo<FollowCase>& info) { return info.param.name; });

// What a source that is held while the pinned one is heard may cost: at
// most kMaxHeldPackets of it are kept, the first ones.
class H264SourceFollow : public ::testing::Test, protected H264Follow {};

TEST_F(H264SourceFollow, HeldPacketsAreBoundedAndTheOpeningIsKept)
{
    feed(a.packets[0].data);
    // B's opening unit, then far more of its junk than may be held, while
    // A is still heard.
    for (const Sent& p : b.packets)
        if (p.unit == 0)
            feed(p.data);
    const size_t opening = size_t(b.packets[0].count);
    for (size_t i = 0; i < 3 * RtpReceiverBase::kMaxHeldPackets; ++i) {
        now += 10;
        feed(junk(0xB0B0B0B0, uint16_t(50000 + opening + i), uint8_t(i)));
        if (i % 64 == 0)
            feed(a.packets[1].data);
    }
    now += kSilence;
    // B's next unit after a gap: its opening unit comes out from the held
    // packets, and B is followed.
    for (const Sent& p : b.packets)
        if (p.unit == 1)
            feed(withSequence(p.data, uint16_t(50000 + opening + 3 * RtpReceiverBase::kMaxHeldPackets + p.index)));
    ASSERT_FALSE(frames.frames.empty());
    EXPECT_TRUE(b.units[0] == frames.frames[0].data);
    EXPECT_EQ(1u, receiver.stats().sourceChanges);
}

struct OpusFollowCase {
    std::string name;
    // (time, ssrc, sequence, body byte) of each packet
    std::vector<std::tuple<int64_t, uint32_t, uint16_t, uint8_t>> packets;
    std::vector<uint8_t> expected; // body bytes of the packets handed on, in order
};

void PrintTo(const OpusFollowCase& c, std::ostream* os) { *os << c.name; }

class OpusSourceFollowTest : public ::testing::TestWithParam<OpusFollowCase> {};

TEST_P(OpusSourceFollowTest, HandsOnThePacketsOfTheFollowedSource)
{
    OpusRtpReceiver receiver;
    FrameRecorder frames;
    int64_t now = 0;
    receiver.setSteadyClock([&] { return now; });
    receiver.setPayloadType(120);
    receiver.registerTransport(nullptr, nullptr, &frames);
    for (const auto& [at, ssrc, seq, body] : GetParam().packets) {
        now = at;
        std::vector<uint8_t> payload(20, body), d;
        RtpPacket::build(d, false, 120, seq, uint32_t(seq) * 480, ssrc, payload.data(), payload.size());
        receiver.incomingPacket(d.data(), int(d.size()));
    }
    std::vector<uint8_t> got;
    for (const auto& f : frames.frames)
        got.push_back(f.data.at(0));
    EXPECT_EQ(GetParam().expected, got);
}

INSTANTIATE_TEST_SUITE_P(
    Sources, OpusSourceFollowTest,
    ::testing::Values(
        OpusFollowCase{"NewSourceAfterSilence",
                       {{0, 1, 10, 1}, {10 * kMs, 1, 11, 2}, {10 * kMs + kSilence, 2, 500, 3},
                        {20 * kMs + kSilence, 2, 501, 4}},
                       {1, 2, 3, 4}},
        OpusFollowCase{"OtherSourceWhileHeard",
                       {{0, 1, 10, 1}, {kMs, 2, 500, 9}, {10 * kMs, 1, 11, 2}, {11 * kMs, 2, 501, 9},
                        {20 * kMs, 1, 12, 3}},
                       {1, 2, 3}},
        // Held from its first packet: once the old source is silent, the
        // new one's earlier packets come first.
        OpusFollowCase{"NewSourceFromItsFirstPacket",
                       {{0, 1, 10, 1}, {kMs, 2, 500, 5}, {2 * kMs, 2, 501, 6}, {kMs + kSilence, 2, 502, 7}},
                       {1, 5, 6, 7}},
        OpusFollowCase{"SequenceRestart",
                       {{0, 1, 10, 1}, {10 * kMs, 1, 11, 2}, {20 * kMs, 1, 40000, 3}, {30 * kMs, 1, 40001, 4},
                        {40 * kMs, 1, 40002, 5}},
                       {1, 2, 3, 4, 5}},
        OpusFollowCase{"StrayJumpDropped",
                       {{0, 1, 10, 1}, {10 * kMs, 1, 40000, 9}, {20 * kMs, 1, 11, 2}, {30 * kMs, 1, 12, 3}},
                       {1, 2, 3}}),
    [](const ::testing::TestParamInfo<OpusFollowCase>& info) { return info.param.name; });

} // namespace
