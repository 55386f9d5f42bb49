#pragma once
#include "RtpRtcpLib.h"

#include <cstdint>
#include <memory>
#include <vector>

// Collects every datagram an RTP object sends.
class CaptureTransport : public RyRtpTransport {
public:
    int send(const unsigned char* data, int length) override
    {
        datagrams.emplace_back(data, data + length);
        return length;
    }
    void flush() override { ++flushes; }

    std::vector<std::vector<uint8_t>> datagrams;
    int flushes = 0;
};

struct RecordedFrame {
    std::vector<uint8_t> data;
    int timestamp;
    int keyFrame;
    int packets;
};

// Records the frames a receiver reports.
class FrameRecorder : public RyRtpFrameCb {
public:
    int onFrame(const unsigned char* data, int length, int timestamp, int keyFrame, int packets) override
    {
        frames.push_back({std::vector<uint8_t>(data, data + length), timestamp, keyFrame, packets});
        return 0;
    }
    std::vector<RecordedFrame> frames;
};

// A NAL unit of the given type and size with a recognisable body.
inline std::vector<uint8_t> makeNal(int type, size_t size, uint8_t seed, int nri = 3)
{
    std::vector<uint8_t> nal(size);
    nal[0] = uint8_t((nri << 5) | type);
    for (size_t i = 1; i < size; ++i) {
        uint8_t v = uint8_t(seed + i * 7);
        nal[i] = v < 4 ? uint8_t(v + 4) : v; // no start-code-like runs
    }
    return nal;
}

// Annex B with four-byte start codes, the form the receiver hands on.
inline std::vector<uint8_t> annexB(const std::vector<std::vector<uint8_t>>& nals)
{
    std::vector<uint8_t> out;
    for (const auto& n : nals) {
        out.insert(out.end(), {0, 0, 0, 1});
        out.insert(out.end(), n.begin(), n.end());
    }
    return out;
}

// One RTP packet of a packetised stream and where it belongs.
struct Sent {
    int unit;  // index of the access unit
    int index; // position of the packet inside its unit
    int count; // packets of the unit
    std::vector<uint8_t> data;
};

struct Stream {
    std::vector<std::vector<uint8_t>> units; // Annex B, four-byte start codes
    std::vector<Sent> packets;
};

// Ten access units of different shapes, packetised by our sender under
// ssrc; setSequence numbers the packets from firstSequence instead of the
// sender's random start. seed makes the bodies of one stream differ from
// another's.
inline Stream makeStream(uint16_t firstSequence = 0, bool setSequence = false, uint32_t ssrc = 4242,
                         uint8_t seed = 0)
{
    Stream s;
    CaptureTransport rtp, rtcp;
    std::unique_ptr<RyRtpRtcp> sender(CreateH264Sender());
    sender->setPayloadType(127);
    sender->setSsrc(ssrc);
    sender->registerTransport(&rtp, &rtcp, nullptr);
    for (int u = 0; u < 10; ++u) {
        std::vector<std::vector<uint8_t>> nals;
        const uint8_t unitSeed = uint8_t(u * 17 + 1 + seed);
        if (u % 3 == 0) {
            nals = {makeNal(7, 12, unitSeed), makeNal(8, 5, unitSeed), makeNal(5, 4000, unitSeed)};
        } else if (u == 4) {
            nals = {makeNal(1, 300, unitSeed)};
        } else if (u == 7) {
            nals = {makeNal(9, 2, unitSeed), makeNal(6, 40, unitSeed), makeNal(1, 200, unitSeed)};
        } else {
            nals = {makeNal(1, 2500, unitSeed)};
        }
        s.units.push_back(annexB(nals));
        const size_t before = rtp.datagrams.size();
        sender->sendFrame(s.units.back().data(), int(s.units.back().size()), 1000 + u * 33);
        const int count = int(rtp.datagrams.size() - before);
        for (int i = 0; i < count; ++i)
            s.packets.push_back({u, i, count, rtp.datagrams[before + size_t(i)]});
    }
    if (setSequence) {
        for (size_t i = 0; i < s.packets.size(); ++i) {
            const uint16_t seq = uint16_t(firstSequence + i);
            s.packets[i].data[2] = uint8_t(seq >> 8);
            s.packets[i].data[3] = uint8_t(seq);
        }
    }
    return s;
}
