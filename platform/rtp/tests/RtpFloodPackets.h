#pragma once
// Malformed RTP of the kinds a hostile or broken sender floods a cast's
// video port with: an SPS declaring 16384 x 16384, fragments that never
// end, lengths that lie, stray payload types, sequence jumps and other
// stream ids. Shared by the tests and the benchmark of such floods.
#include <cstdint>
#include <random>
#include <vector>

#include "H264SpsWriter.h"

namespace rtpflood {

// One RTP packet with a 12-byte header.
inline std::vector<uint8_t> rtpPacket(uint8_t pt, uint16_t seq, uint32_t ts, uint32_t ssrc,
                                      const std::vector<uint8_t>& body, bool marker)
{
    std::vector<uint8_t> d{0x80, uint8_t((marker ? 0x80 : 0) | (pt & 0x7f)), uint8_t(seq >> 8), uint8_t(seq),
                           uint8_t(ts >> 24), uint8_t(ts >> 16), uint8_t(ts >> 8), uint8_t(ts),
                           uint8_t(ssrc >> 24), uint8_t(ssrc >> 16), uint8_t(ssrc >> 8), uint8_t(ssrc)};
    d.insert(d.end(), body.begin(), body.end());
    return d;
}

inline std::vector<uint8_t> noise(std::mt19937& rng, size_t n)
{
    std::vector<uint8_t> v(n);
    for (auto& b : v)
        b = uint8_t(rng());
    return v;
}

// The i-th packet of a flood (kinds in turn, contents from rng): most
// under one stream id of the flood's own, which a slot may pin first.
inline std::vector<uint8_t> malformed(int i, std::mt19937& rng)
{
    const uint32_t own = 0x0badf00d;
    const uint16_t seq = uint16_t(i);
    switch (i % 7) {
    case 0: { // STAP-A: an SPS declaring 16384 x 16384, a PPS, an IDR slice of noise
        spstest::SpsShape huge;
        huge.width = 16384;
        huge.height = 16384;
        const std::vector<uint8_t> sps = spstest::makeSps(huge);
        std::vector<uint8_t> idr = noise(rng, 300);
        idr[0] = 0x65;
        const std::vector<uint8_t> pps{0x68, 0xce, 0x38, 0x80};
        return rtpPacket(127, seq, uint32_t(i) * 90, own, spstest::stapA({&sps, &pps, &idr}), true);
    }
    case 1: { // a fragment that starts and never ends
        std::vector<uint8_t> fu = noise(rng, 1100);
        fu[0] = 0x7c;
        fu[1] = 0x85;
        return rtpPacket(127, seq, uint32_t(i) * 90, own, fu, false);
    }
    case 2: // a STAP-A whose length runs past the end
        return rtpPacket(127, seq, uint32_t(i) * 90, own, {24, 0xff, 0xf0, 0x67, 0x42}, true);
    case 3: { // header fields that lie: CSRCs, extension, padding
        std::vector<uint8_t> d = rtpPacket(127, seq, 0, own, noise(rng, 6), false);
        d[0] |= (i / 7) % 2 ? 0x0f : 0x30; // fifteen CSRCs, or an extension and padding
        d.back() = 0xff;
        return d;
    }
    case 4: // a stray payload type
        return rtpPacket(uint8_t(rng() % 127), seq, 0, own, noise(rng, 200), true);
    case 5: { // sequence jumps under the flood's id
        std::vector<uint8_t> body = noise(rng, 400);
        body[0] = 0x61;
        return rtpPacket(127, uint16_t(rng()), uint32_t(rng()), own, body, true);
    }
    default: { // other stream ids
        std::vector<uint8_t> body = noise(rng, 500);
        body[0] = uint8_t(0x60 | (1 + rng() % 23));
        return rtpPacket(127, seq, uint32_t(i), uint32_t(rng()), body, rng() % 2);
    }
    }
}

} // namespace rtpflood
