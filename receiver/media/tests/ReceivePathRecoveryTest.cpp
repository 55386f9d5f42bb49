// The receiving path of a cast (RTP depacketizer, then the H.264 decoder)
// after a hostile or broken sender: each fault of the table is sent from
// the casting sender's address, then a real stream (parameter sets and a
// keyframe first) must show within a second of its first packet, at its
// own size, and every one of its pictures must come out.
#include "H264Decoder.h"
#include "H264Encoder.h"
#include "H264Nal.h"
#include "H264RtpReceiver.h"
#include "H264SpsWriter.h"
#include "MediaTestUtil.h"
#include "RenderCallback.h"
#include "RtpPacket.h"
#include "RtpRtcpLib.h"
#include "RtpTestUtil.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <random>
#include <string>

using namespace mediatest;

namespace {

constexpr int kW = 320;
constexpr int kH = 240;
constexpr int kUnits = 24;
constexpr int64_t kMs = 1000;
constexpr int64_t kFrameUs = 33 * kMs;
constexpr uint32_t kCastSsrc = 0x600df00d;

struct Timed {
    int64_t atUs;
    std::vector<uint8_t> datagram;
};

// The real stream: kUnits pictures from our encoder with one keyframe (the
// first unit: SPS, PPS and IDR), packetised by our sender, one unit per
// frame time.
struct Cast {
    std::vector<std::vector<std::vector<uint8_t>>> unitPackets;
    uint16_t firstSequence = 0;
    std::vector<uint8_t> pps;
};

const Cast& cast()
{
    static const Cast c = [] {
        Cast out;
        H264Encoder& enc = H264Encoder::instance();
        // A keyframe interval longer than the stream: only the first unit
        // can open it.
        EXPECT_TRUE(enc.init(kW, kH, 800000, 1000, 0));
        std::vector<uint8_t> buffer(H264Encoder::kOutputBufferSize);
        CaptureTransport rtp, rtcp;
        std::unique_ptr<RyRtpRtcp> sender(CreateH264Sender());
        sender->setPayloadType(127);
        sender->setSsrc(kCastSsrc);
        sender->registerTransport(&rtp, &rtcp, nullptr);
        for (int n = 0; n < kUnits; ++n) {
            const std::vector<uint8_t> picture = makeI420(kW, kH, n);
            const int bytes = enc.encode(picture.data(), kW, kH, buffer.data());
            EXPECT_GT(bytes, 0) << n;
            for (const auto& nal : h264::splitAnnexB(buffer.data(), size_t(bytes)))
                if (h264::nalType(nal.data[0]) == h264::Pps && out.pps.empty())
                    out.pps.assign(nal.data, nal.data + nal.size);
            const size_t before = rtp.datagrams.size();
            sender->sendFrame(buffer.data(), bytes, 1000 + n * 33);
            out.unitPackets.emplace_back(rtp.datagrams.begin() + long(before), rtp.datagrams.end());
        }
        enc.close();
        // Numbers and times of our own in place of the sender's random
        // start, so that every run meets the garbage the same way. (Junk
        // under the cast's own id whose numbers end up to kMaxMisorder
        // ahead of where the cast begins would make its first packets look
        // late; nothing can tell those from late ones.)
        RtpPacket first;
        RtpPacket::parse(out.unitPackets[0][0].data(), int(out.unitPackets[0][0].size()), first);
        uint16_t seq = 1000;
        for (auto& unit : out.unitPackets)
            for (auto& d : unit) {
                const uint32_t ts = ((uint32_t(d[4]) << 24) | (uint32_t(d[5]) << 16) | (uint32_t(d[6]) << 8) | d[7])
                                    - first.timestamp + 0x10000000u;
                d[2] = uint8_t(seq >> 8);
                d[3] = uint8_t(seq);
                d[4] = uint8_t(ts >> 24);
                d[5] = uint8_t(ts >> 16);
                d[6] = uint8_t(ts >> 8);
                d[7] = uint8_t(ts);
                ++seq;
            }
        out.firstSequence = 1000;
        return out;
    }();
    return c;
}

// Appends units [from, to) of the cast from atUs on; the time after them.
int64_t appendCast(std::vector<Timed>& out, int from, int to, int64_t atUs)
{
    for (int u = from; u < to; ++u, atUs += kFrameUs)
        for (const auto& p : cast().unitPackets[size_t(u)])
            out.push_back({atUs, p});
    return atUs;
}

std::vector<uint8_t> rtp(uint8_t pt, uint16_t seq, uint32_t ts, uint32_t ssrc, const std::vector<uint8_t>& body,
                         bool marker = false)
{
    std::vector<uint8_t> d;
    RtpPacket::build(d, marker, pt, seq, ts, ssrc, body.data(), body.size());
    return d;
}

std::vector<uint8_t> noise(std::mt19937& rng, size_t n)
{
    std::vector<uint8_t> v(n);
    for (auto& b : v)
        b = uint8_t(rng());
    return v;
}

// A STAP-A with an SPS of the given shape, a PPS and an IDR slice header
// followed by noise: what a sender declaring that size would send.
std::vector<uint8_t> parameterSetsAndIdr(const spstest::SpsShape& shape, std::mt19937& rng)
{
    const std::vector<uint8_t> sps = spstest::makeSps(shape);
    const std::vector<uint8_t> pps{0x68, 0xce, 0x38, 0x80};
    std::vector<uint8_t> idr{0x65, 0x88, 0x84};
    const std::vector<uint8_t> rest = noise(rng, 200);
    idr.insert(idr.end(), rest.begin(), rest.end());
    return spstest::stapA({&sps, &pps, &idr});
}

// A flood of count packets, 125 us apart (8000 a second) from atUs; each
// made by make(i, rng).
int64_t flood(std::vector<Timed>& out, int count, int64_t atUs,
              const std::function<std::vector<uint8_t>(int, std::mt19937&)>& make)
{
    std::mt19937 rng(1234);
    for (int i = 0; i < count; ++i, atUs += 125)
        out.push_back({atUs, make(i, rng)});
    return atUs;
}

constexpr int kFlood = 4000;

struct Recovery {
    std::vector<Timed> packets;
    int64_t castStartUs = 0; // first packet of the cast's opening unit
    int castUnits = 0;       // units of the cast in packets
};

struct PoisonCase {
    std::string name;
    std::function<Recovery()> make;
};

void PrintTo(const PoisonCase& c, std::ostream* os) { *os << c.name; }

// Garbage, then the whole cast at once, numbered on from the garbage.
Recovery garbageThenCast(const std::function<std::vector<uint8_t>(int, std::mt19937&)>& make)
{
    Recovery r;
    const int64_t end = flood(r.packets, kFlood, 0, make);
    r.castStartUs = end;
    appendCast(r.packets, 0, kUnits, end);
    r.castUnits = kUnits;
    return r;
}

// Half the cast, then what insert makes (given the sequence number and
// timestamp of the cast's last packet so far), then the rest of the cast,
// numbered on after the insert when renumber is set: nothing of the cast
// may be lost.
Recovery castWithInsert(const std::function<std::vector<std::vector<uint8_t>>(uint16_t, uint32_t)>& insert,
                        bool renumber)
{
    Recovery r;
    int64_t t = appendCast(r.packets, 0, kUnits / 2, 0);
    const std::vector<uint8_t>& last = r.packets.back().datagram;
    RtpPacket before;
    RtpPacket::parse(last.data(), int(last.size()), before);
    const std::vector<std::vector<uint8_t>> inserted = insert(before.sequence, before.timestamp);
    for (const auto& d : inserted)
        r.packets.push_back({t += 100, d});
    const size_t from = r.packets.size();
    appendCast(r.packets, kUnits / 2, kUnits, t + kMs);
    for (size_t i = from; renumber && i < r.packets.size(); ++i) {
        std::vector<uint8_t>& d = r.packets[i].datagram;
        const uint16_t seq = uint16_t(((d[2] << 8) | d[3]) + inserted.size());
        d[2] = uint8_t(seq >> 8);
        d[3] = uint8_t(seq);
    }
    r.castUnits = kUnits;
    return r;
}

// A unit of the cast's own stream holding that SPS (with the cast's id 0)
// and the cast's PPS after it, which would tie the PPS to it.
Recovery castWithSpsUnit(const std::vector<uint8_t>& bad)
{
    return castWithInsert(
        [&](uint16_t seq, uint32_t ts) {
            const std::vector<uint8_t>& pps = cast().pps;
            return std::vector<std::vector<uint8_t>>{
                rtp(127, uint16_t(seq + 1), ts + 1, kCastSsrc, spstest::stapA({&bad, &pps}), true)};
        },
        true);
}

Recovery castWithSps(const spstest::SpsShape& sps)
{
    return castWithSpsUnit(spstest::makeSps(sps));
}

// The old High 4:4:4 profile, 12-bit 4:4:4, 8192 x 4352 with 16 reference
// frames: within the decoder's pixel bound, with picture buffers of
// gigabytes behind it.
spstest::SpsShape oldHigh444()
{
    spstest::SpsShape s = spstest::shape(8192, 4352, 16);
    s.profile = 144;
    s.chromaFields = true;
    s.chromaFormat = 3;
    s.bitDepth = 12;
    s.scalingLists = false;
    return s;
}

// The numbers of the cast's own packets, counted back from its first.
uint16_t beforeCast(int back) { return uint16_t(cast().firstSequence - back); }

class Pictures : public RenderCallback {
public:
    int onDecoderOpened() override { return 0; }
    int onDecoderClosed() override { return 0; }
    // Pictures before the cast began are the garbage's own; from then on
    // only the cast's may come out.
    int onYuvFrame(const unsigned char*, const unsigned char*, const unsigned char*, int w, int h) override
    {
        if (*clock < castStartUs)
            return 0;
        if (w != kW || h != kH)
            ++foreignSizes;
        else if (firstUs < 0)
            firstUs = *clock;
        ++count;
        return 0;
    }
    const int64_t* clock = nullptr;
    int64_t castStartUs = 0;
    int64_t firstUs = -1;
    int count = 0;
    int foreignSizes = 0;
};

// The receiving object's path without its threads: every unit the
// depacketizer completes goes to the decoder at once.
class Decoding : public RyRtpFrameCb {
public:
    explicit Decoding(Pictures* pictures) { decoder.init(pictures); }
    int onFrame(const unsigned char* data, int length, int, int, int) override
    {
        decoder.decode(data, length);
        return 0;
    }
    H264Decoder decoder;
};

class ReceivePathRecovery : public ::testing::TestWithParam<PoisonCase> {};

TEST_P(ReceivePathRecovery, TheCastShowsWithinASecondOfItsFirstPacket)
{
    const Recovery r = GetParam().make();
    int64_t now = 0;
    Pictures pictures;
    pictures.clock = &now;
    pictures.castStartUs = r.castStartUs;
    Decoding decoding(&pictures);
    H264RtpReceiver receiver;
    receiver.setSteadyClock([&] { return now; });
    receiver.setPayloadType(127);
    receiver.registerTransport(nullptr, nullptr, &decoding);
    for (const Timed& t : r.packets) {
        now = t.atUs;
        receiver.incomingPacket(t.datagram.data(), int(t.datagram.size()));
    }
    ASSERT_GE(pictures.firstUs, 0) << "the cast never showed";
    EXPECT_LE(pictures.firstUs - r.castStartUs, 1000 * kMs);
    EXPECT_EQ(r.castUnits, pictures.count) << "pictures of the cast lost";
    EXPECT_EQ(0, pictures.foreignSizes);
}

using spstest::shape;

INSTANTIATE_TEST_SUITE_P(
    Faults, ReceivePathRecovery,
    ::testing::Values(
        // Datagrams too short for an RTP header: the cast as it is.
        PoisonCase{"ShortDatagrams",
                   [] {
                       return garbageThenCast([](int i, std::mt19937&) { return std::vector<uint8_t>(4, uint8_t(i)); });
                   }},
        // Another stream id declaring 16384 x 16384 until the cast begins.
        PoisonCase{"HugeSpsUnderAnotherStreamId",
                   [] {
                       return garbageThenCast([](int i, std::mt19937& rng) {
                           return rtp(127, uint16_t(i), 90 * uint32_t(i / 8), 0x51515151,
                                      parameterSetsAndIdr(shape(16384, 16384), rng), i % 8 == 7);
                       });
                   }},
        // The same under the cast's own stream id, numbered into it: the
        // decoder would take an 8192 x 8192 SPS.
        PoisonCase{"LargeSpsUnderTheCastsOwnStreamId",
                   [] {
                       return garbageThenCast([](int i, std::mt19937& rng) {
                           return rtp(127, beforeCast(kFlood - i), 90 * uint32_t(i), kCastSsrc,
                                      parameterSetsAndIdr(shape(8192, 8192), rng), true);
                       });
                   }},
        // In the middle of the cast, a unit of its own stream holding only
        // an SPS with the cast's id 0 that declares more than the bound:
        // its later pictures go on decoding.
        PoisonCase{"SpsBeyondTheSideBoundMidStream", [] { return castWithSps(shape(8192, 8192)); }},
        PoisonCase{"SpsBeyondTheReferenceBoundMidStream", [] { return castWithSps(shape(8192, 4352, 16)); }},
        PoisonCase{"OldHigh444SpsBeyondTheReferenceBoundMidStream", [] { return castWithSps(oldHigh444()); }},
        // An SPS of the cast's own size cut off after the height: the
        // decoder would read it as a field-coded stream of twice the height.
        PoisonCase{"SpsCutOffAfterTheHeightMidStream",
                   [] { return castWithSpsUnit(spstest::makeSpsCutAfterHeight(shape(kW, kH))); }},
        PoisonCase{"OldHigh444SpsCutOffAfterTheHeightMidStream",
                   [] { return castWithSpsUnit(spstest::makeSpsCutAfterHeight(oldHigh444())); }},
        // Three units of the cast's own id numbered 20000 ahead, in the
        // middle of it: the cast goes on with its own numbers.
        PoisonCase{"SequenceJumpAheadMidStream",
                   [] {
                       return castWithInsert(
                           [](uint16_t seq, uint32_t ts) {
                               std::vector<std::vector<uint8_t>> out;
                               std::mt19937 rng(5);
                               for (int i = 0; i < 3; ++i) {
                                   std::vector<uint8_t> sei = noise(rng, 60);
                                   sei[0] = 0x06;
                                   out.push_back(rtp(127, uint16_t(seq + 20000 + i), ts + 1 + uint32_t(i), kCastSsrc,
                                                     sei, true));
                               }
                               return out;
                           },
                           false);
                   }},
        PoisonCase{"UnfinishedFragments",
                   [] {
                       return garbageThenCast([](int i, std::mt19937& rng) {
                           std::vector<uint8_t> body{0x7c, 0x85};
                           const auto rest = noise(rng, 1100);
                           body.insert(body.end(), rest.begin(), rest.end());
                           return rtp(127, beforeCast(kFlood - i), 90 * uint32_t(i), kCastSsrc, body);
                       });
                   }},
        PoisonCase{"LyingLengths",
                   [] {
                       return garbageThenCast([](int i, std::mt19937& rng) {
                           std::vector<uint8_t> d;
                           // Numbered far from the cast, which then restarts
                           // the sequence.
                           const uint16_t own = uint16_t(cast().firstSequence + 20000 + i);
                           switch (i % 4) {
                           case 0: // STAP-A whose lengths run past the end
                               d = rtp(127, own, 90 * uint32_t(i), kCastSsrc,
                                       {24, 0xff, 0xff, 0x67, 0x42, 0x00, 0x10, 0x05});
                               break;
                           case 1: // fifteen CSRCs announced in a short packet
                               d = rtp(127, own, 0, kCastSsrc, noise(rng, 8));
                               d[0] |= 0x0f;
                               break;
                           case 2: // a header extension longer than the packet
                               d = rtp(127, own, 0, kCastSsrc, {0xbe, 0xde, 0xff, 0xff, 1, 2});
                               d[0] |= 0x10;
                               break;
                           default: // padding longer than the packet
                               d = rtp(127, own, 0, kCastSsrc, {0x65, 0x88, 0xff});
                               d[0] |= 0x20;
                               break;
                           }
                           return d;
                       });
                   }},
        // Junk numbered into the cast's own sequence, with holes where
        // packets were refused: the cast's opening unit right after a hole
        // is known by its SPS and kept.
        PoisonCase{"HolesInTheNumberingBeforeTheCast",
                   [] {
                       return garbageThenCast([](int i, std::mt19937& rng) {
                           if (i % 4 != 0) { // refused before they count: RTP version 1
                               std::vector<uint8_t> d = noise(rng, 40);
                               d[0] = 0x40;
                               return d;
                           }
                           std::vector<uint8_t> body = noise(rng, 300);
                           body[0] = 0x7c; // fragments that never end
                           body[1] = 0x85;
                           return rtp(127, beforeCast(kFlood - i), 90 * uint32_t(i), kCastSsrc, body);
                       });
                   }},
        PoisonCase{"RandomPayloadTypes",
                   [] {
                       return garbageThenCast([](int i, std::mt19937& rng) {
                           uint8_t pt = uint8_t(rng() % 128);
                           if (pt == 127)
                               pt = 96;
                           return rtp(pt, uint16_t(i), 0, kCastSsrc, noise(rng, 400));
                       });
                   }},
        PoisonCase{"SequenceJumpsInTheCastsOwnStreamId",
                   [] {
                       return garbageThenCast([](int, std::mt19937& rng) {
                           std::vector<uint8_t> body = noise(rng, 600);
                           body[0] = uint8_t(0x60 | (rng() % 2 ? 5 : 1)); // slices of noise
                           return rtp(127, uint16_t(rng()), uint32_t(rng()), kCastSsrc, body, rng() % 2);
                       });
                   }},
        PoisonCase{"OtherStreamIds",
                   [] {
                       return garbageThenCast([](int i, std::mt19937& rng) {
                           std::vector<uint8_t> body = noise(rng, 500);
                           body[0] = uint8_t(0x60 | (1 + rng() % 23));
                           return rtp(127, uint16_t(i), uint32_t(i), uint32_t(rng()), body, true);
                       });
                   }},
        PoisonCase{"RandomDatagrams",
                   [] {
                       return garbageThenCast([](int, std::mt19937& rng) { return noise(rng, 12 + rng() % 1300); });
                   }},
        // Whole units of noise the decoder must chew on, in the cast's own
        // numbering: slices, parameter sets, SEI.
        PoisonCase{"NoiseUnitsForTheDecoder",
                   [] {
                       return garbageThenCast([](int i, std::mt19937& rng) {
                           std::vector<uint8_t> body = noise(rng, 40 + rng() % 900);
                           const uint8_t types[] = {1, 5, 6, 7, 8, 9};
                           body[0] = uint8_t(0x60 | types[rng() % 6]);
                           return rtp(127, beforeCast(kFlood - i), 3000 * uint32_t(i), kCastSsrc, body, true);
                       });
                   }}),
    [](const ::testing::TestParamInfo<PoisonCase>& info) { return info.param.name; });

} // namespace
