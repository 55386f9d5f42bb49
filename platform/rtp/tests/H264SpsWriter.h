#pragma once
// Sequence parameter sets of chosen sizes, written bit by bit, for tests
// of what the receiving side does with the sizes they declare.
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace spstest {

class BitWriter {
public:
    void bit(uint32_t b)
    {
        m_current = uint8_t((m_current << 1) | (b & 1));
        if (++m_bits == 8)
            flushByte();
    }
    void bits(int n, uint32_t v)
    {
        for (int i = n - 1; i >= 0; --i)
            bit((v >> i) & 1);
    }
    void ue(uint32_t v)
    {
        const uint64_t x = uint64_t(v) + 1;
        int len = 0;
        while ((x >> len) > 1)
            ++len;
        bits(len, 0);
        for (int i = len; i >= 0; --i)
            bit(uint32_t(x >> i) & 1);
    }
    void se(int32_t v) { ue(v > 0 ? uint32_t(2 * v - 1) : uint32_t(-2 * int64_t(v))); }
    // rbsp_trailing_bits, then the bytes with emulation prevention.
    std::vector<uint8_t> finish()
    {
        bit(1);
        while (m_bits != 0)
            bit(0);
        return m_out;
    }
    // The bytes so far, without trailing bits: a unit cut off here.
    std::vector<uint8_t> cut() const { return m_out; }
    // Bits written so far.
    size_t size() const { return m_out.size() * 8 + size_t(m_bits); }

private:
    void flushByte()
    {
        if (m_zeros >= 2 && m_current <= 3) {
            m_out.push_back(3);
            m_zeros = 0;
        }
        m_out.push_back(m_current);
        m_zeros = m_current == 0 ? m_zeros + 1 : 0;
        m_current = 0;
        m_bits = 0;
    }
    std::vector<uint8_t> m_out;
    uint8_t m_current = 0;
    int m_bits = 0;
    int m_zeros = 0;
};

struct SpsShape {
    uint32_t width = 320;  // pixels, a multiple of 16
    uint32_t height = 240; // pixels, a multiple of 16 (frames only)
    uint32_t refs = 1;
    uint32_t profile = 66;
    uint32_t id = 0;
    uint32_t pocType = 2;
    uint32_t log2MaxFrameNumMinus4 = 0;
    uint32_t log2MaxPocLsbMinus4 = 2; // pocType 0
    bool fields = false;   // frame_mbs_only_flag 0: height counts both fields
    // Chroma format, bit depths, transform bypass and scaling lists after
    // the id, as the high profiles carry them; whatever the profile says.
    bool chromaFields = false;
    uint32_t chromaFormat = 1; // 4:2:0
    uint32_t bitDepth = 8;     // luma and chroma
    uint32_t chromaBitDepth = 0; // 0: as bitDepth
    bool separatePlanes = false; // 4:4:4 only
    bool scalingLists = true;
};

// A shape of w x h pixels with refs reference frames, the rest as above.
inline SpsShape shape(uint32_t w, uint32_t h, uint32_t refs = 1)
{
    SpsShape s;
    s.width = w;
    s.height = h;
    s.refs = refs;
    return s;
}

// The fields of an SPS of that shape up to and with the frame height.
inline void writeSpsUpToHeight(BitWriter& w, const SpsShape& s)
{
    w.bits(8, 0x67); // NAL header: reference, type 7
    w.bits(8, s.profile);
    w.bits(8, 0);
    w.bits(8, 52); // level 5.2
    w.ue(s.id);
    if (s.chromaFields) {
        w.ue(s.chromaFormat);
        if (s.chromaFormat == 3)
            w.bit(s.separatePlanes ? 1 : 0);
        w.ue(s.bitDepth - 8);
        w.ue((s.chromaBitDepth ? s.chromaBitDepth : s.bitDepth) - 8);
        w.bit(0);
        w.bit(s.scalingLists ? 1 : 0);
        if (s.scalingLists) {
            const int lists = s.chromaFormat == 3 ? 12 : 8;
            for (int i = 0; i < lists; ++i) {
                w.bit(i % 2); // every other list present
                if (i % 2)
                    for (int j = 0; j < (i < 6 ? 16 : 64); ++j)
                        w.se(j == 0 ? 8 : (j % 3) - 1);
            }
        }
    }
    w.ue(s.log2MaxFrameNumMinus4);
    w.ue(s.pocType); // pic_order_cnt_type
    if (s.pocType == 0) {
        w.ue(s.log2MaxPocLsbMinus4);
    } else if (s.pocType == 1) {
        w.bit(0);
        w.se(-3);
        w.se(2);
        w.ue(3);
        for (int i = 0; i < 3; ++i)
            w.se(i - 1);
    }
    w.ue(s.refs);
    w.bit(0); // gaps
    w.ue(s.width / 16 - 1);
    w.ue((s.fields ? s.height / 32 : s.height / 16) - 1);
}

// One SPS NAL unit (header byte first) of that shape.
inline std::vector<uint8_t> makeSps(const SpsShape& s)
{
    BitWriter w;
    writeSpsUpToHeight(w, s);
    w.bit(s.fields ? 0 : 1);
    if (s.fields)
        w.bit(0);
    w.bit(1); // direct_8x8_inference
    w.bit(0); // no cropping
    w.bit(0); // no VUI
    return w.finish();
}

// An SPS of that shape (picture order type 0, the lengths of the frame
// number and order count fields chosen to fit) cut off on a byte boundary
// right after the frame height: what follows is missing, the frame-coding
// flag first. A reader that takes what is missing for zero bits finds a
// field-coded stream of twice the height. Empty when no choice fits.
inline std::vector<uint8_t> makeSpsCutAfterHeight(SpsShape s)
{
    s.pocType = 0;
    for (uint32_t lsb = 0; lsb <= 12; ++lsb)
        for (uint32_t frameNum = 0; frameNum <= 12; ++frameNum) {
            s.log2MaxFrameNumMinus4 = frameNum;
            s.log2MaxPocLsbMinus4 = lsb;
            BitWriter w;
            writeSpsUpToHeight(w, s);
            if (w.size() % 8 == 0)
                return w.cut();
        }
    return {};
}

// An aggregation packet (STAP-A) of the given NAL units, each behind its
// 16-bit size, as one RTP payload carries parameter sets and a slice.
inline std::vector<uint8_t> stapA(std::initializer_list<const std::vector<uint8_t>*> units)
{
    std::vector<uint8_t> stap{24};
    for (const std::vector<uint8_t>* n : units) {
        stap.push_back(uint8_t(n->size() >> 8));
        stap.push_back(uint8_t(n->size()));
        stap.insert(stap.end(), n->begin(), n->end());
    }
    return stap;
}

} // namespace spstest
