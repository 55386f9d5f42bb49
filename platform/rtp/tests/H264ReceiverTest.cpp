#include "H264RtpReceiver.h"
#include "RtpPacket.h"
#include "RtpTestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>

namespace {

using Transform = std::function<std::vector<std::vector<uint8_t>>(const std::vector<Sent>&)>;

struct FaultCase {
    std::string name;
    Transform transform;
    std::set<int> expected; // units that must arrive, in order
    uint16_t firstSequence = 0;
    bool setSequence = false;
};

std::set<int> allBut(std::set<int> missing)
{
    std::set<int> s;
    for (int u = 0; u < 10; ++u)
        if (!missing.count(u))
            s.insert(u);
    return s;
}

std::vector<std::vector<uint8_t>> plain(const std::vector<Sent>& in)
{
    std::vector<std::vector<uint8_t>> out;
    for (const auto& p : in)
        out.push_back(p.data);
    return out;
}

Transform dropWhere(std::function<bool(const Sent&)> pred)
{
    return [pred](const std::vector<Sent>& in) {
        std::vector<std::vector<uint8_t>> out;
        for (const auto& p : in)
            if (!pred(p))
                out.push_back(p.data);
        return out;
    };
}

std::vector<uint8_t> withByte(std::vector<uint8_t> d, size_t at, uint8_t value)
{
    d[at] = value;
    return d;
}

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

class H264ReceiverFaultTest : public ::testing::TestWithParam<FaultCase> {};

TEST_P(H264ReceiverFaultTest, DeliversExactlyTheCompleteUnitsInOrder)
{
    const FaultCase& c = GetParam();
    const Stream s = makeStream(c.firstSequence, c.setSequence);
    H264RtpReceiver receiver;
    FrameRecorder frames;
    receiver.setPayloadType(127);
    receiver.registerTransport(nullptr, nullptr, &frames);
    for (const auto& d : c.transform(s.packets))
        receiver.incomingPacket(d.data(), int(d.size()));

    std::vector<std::vector<uint8_t>> expected;
    for (int u : c.expected)
        expected.push_back(s.units[size_t(u)]);
    ASSERT_EQ(expected.size(), frames.frames.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_TRUE(expected[i] == frames.frames[i].data) << "frame " << i;
}

INSTANTIATE_TEST_SUITE_P(
    Faults, H264ReceiverFaultTest,
    ::testing::Values(
        FaultCase{"InOrder", plain, allBut({})},
        FaultCase{"ReversedInsideEachUnit",
                  [](const std::vector<Sent>& in) {
                      std::vector<std::vector<uint8_t>> out;
                      for (size_t i = 0; i < in.size();) {
                          const size_t n = size_t(in[i].count);
                          for (size_t k = n; k-- > 0;)
                              out.push_back(in[i + k].data);
                          i += n;
                      }
                      return out;
                  },
                  allBut({})},
        FaultCase{"LastPacketOvertakenByNextUnit",
                  [](const std::vector<Sent>& in) {
                      auto out = plain(in);
                      // unit 1's marker packet arrives after the first packet of unit 2
                      for (size_t i = 0; i + 1 < in.size(); ++i)
                          if (in[i].unit == 1 && in[i].index == in[i].count - 1)
                              std::swap(out[i], out[i + 1]);
                      return out;
                  },
                  allBut({})},
        FaultCase{"EveryPacketTwice",
                  [](const std::vector<Sent>& in) {
                      std::vector<std::vector<uint8_t>> out;
                      for (const auto& p : in) {
                          out.push_back(p.data);
                          out.push_back(p.data);
                      }
                      return out;
                  },
                  allBut({})},
        FaultCase{"DuplicateOfDeliveredUnitLater",
                  [](const std::vector<Sent>& in) {
                      auto out = plain(in);
                      out.push_back(in[0].data); // very late copy of the first packet
                      return out;
                  },
                  allBut({})},
        FaultCase{"LostMiddleFragment", dropWhere([](const Sent& p) { return p.unit == 3 && p.index == 2; }),
                  allBut({3})},
        FaultCase{"LostFirstPacketOfUnit", dropWhere([](const Sent& p) { return p.unit == 5 && p.index == 0; }),
                  allBut({5})},
        // A whole lost unit leaves the start of the next one in doubt as well.
        FaultCase{"LostWholeUnit", dropWhere([](const Sent& p) { return p.unit == 4; }), allBut({4, 5})},
        // Without its marker packet unit 2 is lost; unit 3 opens with an SPS
        // under a new timestamp, so it is known to begin there and stays.
        FaultCase{"LostMarkerPacket",
                  dropWhere([](const Sent& p) { return p.unit == 2 && p.index == p.count - 1; }), allBut({2})},
        // Unit 1 lost its marker packet: unit 2 after it opens with a
        // fragment of a slice that does not begin a picture, so the two
        // cannot be told apart and both go.
        FaultCase{"LostMarkerPacketBeforeAnAmbiguousUnit",
                  dropWhere([](const Sent& p) { return p.unit == 1 && p.index == p.count - 1; }), allBut({1, 2})},
        FaultCase{"LostPacketsInTwoUnits",
                  dropWhere([](const Sent& p) { return (p.unit == 1 || p.unit == 8) && p.index == 1; }),
                  allBut({1, 8})},
        FaultCase{"SequenceWrapsInsideTheStream", plain, allBut({}), 65530, true},
        FaultCase{"SequenceWrapsWithLossAcross",
                  dropWhere([](const Sent& p) { return p.unit == 1 && p.index == 0; }), allBut({1}), 65531, true},
        FaultCase{"ForeignPayloadTypeIgnored",
                  [](const std::vector<Sent>& in) {
                      std::vector<std::vector<uint8_t>> out;
                      for (const auto& p : in) {
                          out.push_back(withByte(p.data, 1, uint8_t((p.data[1] & 0x80) | 96)));
                          out.push_back(p.data);
                      }
                      return out;
                  },
                  allBut({})},
        FaultCase{"ForeignSourceIgnoredAfterPinning",
                  [](const std::vector<Sent>& in) {
                      std::vector<std::vector<uint8_t>> out;
                      for (const auto& p : in) {
                          out.push_back(p.data);
                          out.push_back(withByte(p.data, 11, uint8_t(p.data[11] ^ 0x5a)));
                      }
                      return out;
                  },
                  allBut({})},
        FaultCase{"VersionOnePacketsIgnored",
                  [](const std::vector<Sent>& in) {
                      std::vector<std::vector<uint8_t>> out;
                      for (const auto& p : in) {
                          out.push_back(withByte(p.data, 0, 0x40));
                          out.push_back(p.data);
                      }
                      return out;
                  },
                  allBut({})},
        // A sender that never sets the marker: units end where the timestamp
        // changes, so the last one waits for a successor.
        FaultCase{"NoMarkerBits",
                  [](const std::vector<Sent>& in) {
                      std::vector<std::vector<uint8_t>> out;
                      for (const auto& p : in)
                          out.push_back(withByte(p.data, 1, uint8_t(p.data[1] & 0x7f)));
                      return out;
                  },
                  allBut({9})},
        FaultCase{"ShortDatagramsIgnored",
                  [](const std::vector<Sent>& in) {
                      std::vector<std::vector<uint8_t>> out;
                      for (const auto& p : in) {
                          out.emplace_back(p.data.begin(), p.data.begin() + 11);
                          out.push_back(p.data);
                      }
                      return out;
                  },
                  allBut({})}),
    [](const ::testing::TestParamInfo<FaultCase>& info) { return info.param.name; });

// A unit whose fragments do not fit together is dropped, not passed on.
TEST(H264Receiver, BrokenFragmentationDropsTheUnit)
{
    const Stream s = makeStream();
    struct Case {
        std::string name;
        std::function<void(std::vector<uint8_t>&)> edit; // applied to packet 2 of unit 3 (an FU-A middle)
    };
    const std::vector<Case> cases = {
        {"StartBitInMiddle", [](std::vector<uint8_t>& d) { d[13] |= 0x80; }},
        {"EndBitTooEarly", [](std::vector<uint8_t>& d) { d[13] |= 0x40; }},
        {"StapBInsteadOfFragment", [](std::vector<uint8_t>& d) { d[12] = uint8_t((d[12] & 0xe0) | 25); }},
        {"TruncatedFragmentHeader", [](std::vector<uint8_t>& d) { d.resize(13); }},
    };
    for (const auto& c : cases) {
        H264RtpReceiver receiver;
        FrameRecorder frames;
        receiver.setPayloadType(127);
        receiver.registerTransport(nullptr, nullptr, &frames);
        for (const auto& p : s.packets) {
            std::vector<uint8_t> d = p.data;
            if (p.unit == 3 && p.index == 2)
                c.edit(d);
            receiver.incomingPacket(d.data(), int(d.size()));
        }
        std::vector<std::vector<uint8_t>> got;
        for (const auto& f : frames.frames)
            got.push_back(f.data);
        EXPECT_EQ(9u, got.size()) << c.name;
        EXPECT_EQ(got.end(), std::find(got.begin(), got.end(), s.units[3])) << c.name;
        EXPECT_EQ(1u, receiver.stats().framesDropped) << c.name;
    }
}

TEST(H264Receiver, MalformedStapADropsTheUnit)
{
    // Unit 7 is one STAP-A packet; make its first length run past the end.
    const Stream s = makeStream();
    H264RtpReceiver receiver;
    FrameRecorder frames;
    receiver.setPayloadType(127);
    receiver.registerTransport(nullptr, nullptr, &frames);
    for (const auto& p : s.packets) {
        std::vector<uint8_t> d = p.data;
        if (p.unit == 7) {
            ASSERT_EQ(24, d[12] & 0x1f);
            d[13] = 0x7f;
        }
        receiver.incomingPacket(d.data(), int(d.size()));
    }
    ASSERT_EQ(9u, frames.frames.size());
    for (const auto& f : frames.frames)
        EXPECT_NE(s.units[7], f.data);
}

TEST(H264Receiver, KeyFrameFlagMarksUnitsWithIdrSlices)
{
    const Stream s = makeStream();
    H264RtpReceiver receiver;
    FrameRecorder frames;
    receiver.setPayloadType(127);
    receiver.registerTransport(nullptr, nullptr, &frames);
    for (const auto& p : s.packets)
        receiver.incomingPacket(p.data.data(), int(p.data.size()));
    ASSERT_EQ(10u, frames.frames.size());
    for (int u = 0; u < 10; ++u)
        EXPECT_EQ(u % 3 == 0 ? 1 : 0, frames.frames[size_t(u)].keyFrame) << u;
}

TEST(H264Receiver, NothingWithoutPayloadTypeOrAfterStop)
{
    const Stream s = makeStream();
    {
        H264RtpReceiver receiver; // payload type never set: nothing matches
        FrameRecorder frames;
        receiver.registerTransport(nullptr, nullptr, &frames);
        for (const auto& p : s.packets)
            receiver.incomingPacket(p.data.data(), int(p.data.size()));
        EXPECT_TRUE(frames.frames.empty());
    }
    {
        H264RtpReceiver receiver;
        FrameRecorder frames;
        receiver.setPayloadType(127);
        receiver.registerTransport(nullptr, nullptr, &frames);
        receiver.stop();
        for (const auto& p : s.packets)
            receiver.incomingPacket(p.data.data(), int(p.data.size()));
        EXPECT_TRUE(frames.frames.empty());
    }
}

} // namespace
