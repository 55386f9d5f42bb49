#include "H264Sps.h"

namespace h264 {

namespace {

// Bits of a NAL unit's payload with the emulation prevention bytes
// (00 00 03) taken out as they are read.
class BitReader {
public:
    BitReader(const uint8_t* data, size_t size)
        : m_data(data)
        , m_size(size)
    {
    }

    bool bit(uint32_t& out)
    {
        if (m_bit == 0) {
            if (!nextByte())
                return false;
            m_bit = 8;
        }
        --m_bit;
        out = (m_current >> m_bit) & 1u;
        return true;
    }

    bool bits(int n, uint32_t& out)
    {
        out = 0;
        for (int i = 0; i < n; ++i) {
            uint32_t b;
            if (!bit(b))
                return false;
            out = (out << 1) | b;
        }
        return true;
    }

    // Unsigned Exp-Golomb; values beyond 32 bits are refused.
    bool ue(uint32_t& out)
    {
        int zeros = 0;
        uint32_t b = 0;
        for (;;) {
            if (!bit(b))
                return false;
            if (b)
                break;
            if (++zeros > 31)
                return false;
        }
        uint32_t rest = 0;
        if (!bits(zeros, rest))
            return false;
        out = uint32_t((uint64_t(1) << zeros) - 1 + rest);
        return true;
    }

    bool se(int32_t& out)
    {
        uint32_t k;
        if (!ue(k))
            return false;
        out = (k & 1) ? int32_t((uint64_t(k) + 1) / 2) : -int32_t(k / 2);
        return true;
    }

private:
    bool nextByte()
    {
        if (m_pos >= m_size)
            return false;
        if (m_zeros >= 2 && m_data[m_pos] == 3) {
            ++m_pos; // emulation prevention byte
            m_zeros = 0;
            if (m_pos >= m_size)
                return false;
        }
        m_current = m_data[m_pos++];
        m_zeros = m_current == 0 ? m_zeros + 1 : 0;
        return true;
    }

    const uint8_t* m_data;
    size_t m_size;
    size_t m_pos = 0;
    int m_zeros = 0;
    uint8_t m_current = 0;
    int m_bit = 0;
};

bool skipScalingList(BitReader& r, int count)
{
    int32_t last = 8, next = 8;
    for (int j = 0; j < count; ++j) {
        if (next != 0) {
            int32_t delta;
            if (!r.se(delta) || delta < -128 || delta > 127)
                return false;
            next = (last + delta + 256) % 256;
        }
        last = next == 0 ? last : next;
    }
    return true;
}

// The profiles whose SPS carries chroma format, bit depths and scaling
// lists, as libavcodec's parser reads them: any other profile is read as
// 4:2:0 8-bit without those fields. Reading a different set would take the
// fields for the picture size, or the size for the fields.
bool hasChromaFields(uint32_t profile)
{
    switch (profile) {
    case 100: case 110: case 122: case 244: case 44: case 83: case 86:
    case 118: case 128: case 138: case 144:
        return true;
    default:
        return false;
    }
}

} // namespace

bool parseSpsSize(const uint8_t* nal, size_t size, SpsSize& out)
{
    if (!nal || size < 2 || (nal[0] & 0x1f) != 7)
        return false;
    BitReader r(nal + 1, size - 1);
    uint32_t profile, constraints, level, id;
    if (!r.bits(8, profile) || !r.bits(8, constraints) || !r.bits(8, level) || !r.ue(id) || id > 31)
        return false;
    if (hasChromaFields(profile)) {
        uint32_t chroma, flag, lumaDepth, chromaDepth;
        if (!r.ue(chroma) || chroma > 3)
            return false;
        // Separate colour planes are not decoded: such a stream is no cast.
        if (chroma == 3 && (!r.bit(flag) || flag))
            return false;
        // Bit depths beyond 14 or unequal for luma and chroma are refused
        // by the decoder as well.
        if (!r.ue(lumaDepth) || !r.ue(chromaDepth) || lumaDepth > 6 || chromaDepth != lumaDepth || !r.bit(flag))
            return false; // the last: transform bypass
        uint32_t matrices;
        if (!r.bit(matrices))
            return false;
        if (matrices) {
            const int lists = chroma == 3 ? 12 : 8;
            for (int i = 0; i < lists; ++i) {
                uint32_t present;
                if (!r.bit(present))
                    return false;
                if (present && !skipScalingList(r, i < 6 ? 16 : 64))
                    return false;
            }
        }
    }
    uint32_t log2MaxFrameNum, pocType;
    if (!r.ue(log2MaxFrameNum) || log2MaxFrameNum > 12 || !r.ue(pocType) || pocType > 2)
        return false;
    if (pocType == 0) {
        uint32_t log2MaxPocLsb;
        if (!r.ue(log2MaxPocLsb) || log2MaxPocLsb > 12)
            return false;
    } else if (pocType == 1) {
        uint32_t flag, cycle;
        int32_t offset;
        if (!r.bit(flag) || !r.se(offset) || !r.se(offset) || !r.ue(cycle) || cycle > 255)
            return false;
        for (uint32_t i = 0; i < cycle; ++i)
            if (!r.se(offset))
                return false;
    }
    uint32_t refs, gaps, widthMinus1, heightMinus1, frameMbsOnly;
    if (!r.ue(refs) || !r.bit(gaps) || !r.ue(widthMinus1) || !r.ue(heightMinus1) || !r.bit(frameMbsOnly))
        return false;
    if (widthMinus1 >= 0xffff || heightMinus1 >= 0xffff)
        return false;
    out.widthMbs = widthMinus1 + 1;
    out.heightMbs = (frameMbsOnly ? 1u : 2u) * (heightMinus1 + 1);
    out.maxRefFrames = refs;
    return true;
}

bool withinPictureBound(const SpsSize& sps)
{
    const uint64_t frameMbs = uint64_t(sps.widthMbs) * sps.heightMbs;
    const uint64_t refs = sps.maxRefFrames > 0 ? sps.maxRefFrames : 1;
    return sps.widthMbs > 0 && sps.heightMbs > 0 && uint64_t(sps.widthMbs) * 16 <= kMaxPictureSide
           && uint64_t(sps.heightMbs) * 16 <= kMaxPictureSide && frameMbs <= kMaxFrameMbs
           && refs * frameMbs <= kMaxDpbMbs;
}

} // namespace h264
