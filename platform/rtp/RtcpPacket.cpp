#include "RtcpPacket.h"
#include "RtpPacket.h"

namespace {

void putBlock(std::vector<uint8_t>& out, const RtcpReportBlock& b)
{
    putBe32(out, b.ssrc);
    const uint32_t lost = uint32_t(b.cumulativeLost) & 0xffffff;
    putBe32(out, (uint32_t(b.fractionLost) << 24) | lost);
    putBe32(out, b.highestSequence);
    putBe32(out, b.jitter);
    putBe32(out, b.lastSr);
    putBe32(out, b.delaySinceLastSr);
}

RtcpReportBlock readBlock(const uint8_t* p)
{
    RtcpReportBlock b;
    b.ssrc = readBe32(p);
    b.fractionLost = p[4];
    int32_t lost = int32_t((uint32_t(p[5]) << 16) | (uint32_t(p[6]) << 8) | p[7]);
    if (lost & 0x800000)
        lost -= 0x1000000;
    b.cumulativeLost = lost;
    b.highestSequence = readBe32(p + 8);
    b.jitter = readBe32(p + 12);
    b.lastSr = readBe32(p + 16);
    b.delaySinceLastSr = readBe32(p + 20);
    return b;
}

void putHeader(std::vector<uint8_t>& out, int count, int type, int lengthWords)
{
    out.push_back(uint8_t(0x80 | (count & 0x1f)));
    out.push_back(uint8_t(type));
    putBe16(out, uint16_t(lengthWords));
}

} // namespace

namespace rtcp {

void appendSenderReport(std::vector<uint8_t>& out, uint32_t ssrc, const RtcpSenderInfo& info,
                        const std::vector<RtcpReportBlock>& blocks)
{
    const size_t n = blocks.size() > 31 ? 31 : blocks.size();
    putHeader(out, int(n), RtcpCompound::SenderReport, int(6 + 6 * n));
    putBe32(out, ssrc);
    putBe32(out, uint32_t(info.ntpTime >> 32));
    putBe32(out, uint32_t(info.ntpTime));
    putBe32(out, info.rtpTimestamp);
    putBe32(out, info.packetCount);
    putBe32(out, info.octetCount);
    for (size_t i = 0; i < n; ++i)
        putBlock(out, blocks[i]);
}

void appendReceiverReport(std::vector<uint8_t>& out, uint32_t ssrc, const std::vector<RtcpReportBlock>& blocks)
{
    const size_t n = blocks.size() > 31 ? 31 : blocks.size();
    putHeader(out, int(n), RtcpCompound::ReceiverReport, int(1 + 6 * n));
    putBe32(out, ssrc);
    for (size_t i = 0; i < n; ++i)
        putBlock(out, blocks[i]);
}

void appendCname(std::vector<uint8_t>& out, uint32_t ssrc, const std::string& cname)
{
    const size_t len = cname.size() > 255 ? 255 : cname.size();
    // ssrc + item (type, length, text) + terminating null, padded to 32 bits.
    const size_t chunk = 4 + 2 + len + 1;
    const size_t padded = (chunk + 3) & ~size_t(3);
    putHeader(out, 1, RtcpCompound::SourceDescription, int(padded / 4));
    putBe32(out, ssrc);
    out.push_back(1); // CNAME
    out.push_back(uint8_t(len));
    out.insert(out.end(), cname.begin(), cname.begin() + long(len));
    out.insert(out.end(), padded - (6 + len), uint8_t(0)); // null item(s) and padding
}

void appendBye(std::vector<uint8_t>& out, uint32_t ssrc)
{
    putHeader(out, 1, RtcpCompound::Bye, 1);
    putBe32(out, ssrc);
}

} // namespace rtcp

int RtcpCompound::parse(const uint8_t* data, int length, RtcpCompound& out)
{
    out.items.clear();
    if (!data || length < 8)
        return -1;
    int offset = 0;
    while (offset < length) {
        if (length - offset < 4)
            return -1;
        const uint8_t* p = data + offset;
        if ((p[0] >> 6) != 2)
            return -1;
        const int count = p[0] & 0x1f;
        const int type = p[1];
        const int size = 4 * (readBe16(p + 2) + 1);
        if (size > length - offset)
            return -1;
        Item item;
        item.type = type;
        if (size >= 8)
            item.ssrc = readBe32(p + 4);
        if (type == SenderReport) {
            if (size < 28 + 24 * count)
                return -1;
            item.senderInfo.ntpTime = (uint64_t(readBe32(p + 8)) << 32) | readBe32(p + 12);
            item.senderInfo.rtpTimestamp = readBe32(p + 16);
            item.senderInfo.packetCount = readBe32(p + 20);
            item.senderInfo.octetCount = readBe32(p + 24);
            for (int i = 0; i < count; ++i)
                item.blocks.push_back(readBlock(p + 28 + 24 * i));
        } else if (type == ReceiverReport) {
            if (size < 8 + 24 * count)
                return -1;
            for (int i = 0; i < count; ++i)
                item.blocks.push_back(readBlock(p + 8 + 24 * i));
        } else if (type == SourceDescription && count > 0 && size >= 8) {
            // First chunk only: look for its CNAME item.
            int q = 8;
            while (q + 2 <= size && p[q] != 0) {
                const int itemType = p[q];
                const int itemLen = p[q + 1];
                if (q + 2 + itemLen > size)
                    return -1;
                if (itemType == 1)
                    item.cname.assign(reinterpret_cast<const char*>(p + q + 2), size_t(itemLen));
                q += 2 + itemLen;
            }
        } else if (type == Bye) {
            if (size < 4 + 4 * count)
                return -1;
            for (int i = 0; i < count; ++i)
                item.byeSources.push_back(readBe32(p + 4 + 4 * i));
        }
        out.items.push_back(std::move(item));
        offset += size;
    }
    return 0;
}
