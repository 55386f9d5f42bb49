#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

// Fixed RTP header fields (RFC 3550 section 5.1) and the payload they frame.
struct RtpPacket {
    uint8_t version = 2;
    bool marker = false;
    uint8_t payloadType = 0;
    uint16_t sequence = 0;
    uint32_t timestamp = 0;
    uint32_t ssrc = 0;
    const uint8_t* payload = nullptr;
    int payloadLength = 0;

    static constexpr int kHeaderSize = 12;

    // Parses one datagram: honours CSRC entries, header extension and
    // padding. Returns 0, or -1 for anything that is not a version 2 packet.
    static int parse(const uint8_t* data, int length, RtpPacket& out);
    // Appends a 12-byte header and the payload to out.
    static void build(std::vector<uint8_t>& out, bool marker, uint8_t payloadType, uint16_t sequence,
                      uint32_t timestamp, uint32_t ssrc, const uint8_t* payload, size_t payloadLength);
};

// True when the second byte of a datagram marks an RTCP packet (RFC 5761).
inline bool isRtcpDatagram(const uint8_t* data, int length)
{
    return length >= 2 && data[1] >= 192 && data[1] <= 223;
}

inline uint16_t readBe16(const uint8_t* p) { return uint16_t((p[0] << 8) | p[1]); }
inline uint32_t readBe32(const uint8_t* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}
inline void putBe16(std::vector<uint8_t>& v, uint16_t x)
{
    v.push_back(uint8_t(x >> 8));
    v.push_back(uint8_t(x));
}
inline void putBe32(std::vector<uint8_t>& v, uint32_t x)
{
    v.push_back(uint8_t(x >> 24));
    v.push_back(uint8_t(x >> 16));
    v.push_back(uint8_t(x >> 8));
    v.push_back(uint8_t(x));
}
