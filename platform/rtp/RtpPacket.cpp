#include "RtpPacket.h"

int RtpPacket::parse(const uint8_t* data, int length, RtpPacket& out)
{
    if (!data || length < kHeaderSize)
        return -1;
    out.version = data[0] >> 6;
    if (out.version != 2)
        return -1;
    const bool padding = (data[0] & 0x20) != 0;
    const bool extension = (data[0] & 0x10) != 0;
    const int csrcCount = data[0] & 0x0f;
    out.marker = (data[1] & 0x80) != 0;
    out.payloadType = data[1] & 0x7f;
    out.sequence = readBe16(data + 2);
    out.timestamp = readBe32(data + 4);
    out.ssrc = readBe32(data + 8);

    int offset = kHeaderSize + 4 * csrcCount;
    if (offset > length)
        return -1;
    if (extension) {
        if (offset + 4 > length)
            return -1;
        const int words = readBe16(data + offset + 2);
        offset += 4 + 4 * words;
        if (offset > length)
            return -1;
    }
    int end = length;
    if (padding) {
        const int pad = data[length - 1];
        if (pad == 0 || end - pad < offset)
            return -1;
        end -= pad;
    }
    out.payload = data + offset;
    out.payloadLength = end - offset;
    return 0;
}

void RtpPacket::build(std::vector<uint8_t>& out, bool marker, uint8_t payloadType, uint16_t sequence,
                      uint32_t timestamp, uint32_t ssrc, const uint8_t* payload, size_t payloadLength)
{
    out.push_back(0x80);
    out.push_back(uint8_t((marker ? 0x80 : 0) | (payloadType & 0x7f)));
    putBe16(out, sequence);
    putBe32(out, timestamp);
    putBe32(out, ssrc);
    if (payloadLength)
        out.insert(out.end(), payload, payload + payloadLength);
}
