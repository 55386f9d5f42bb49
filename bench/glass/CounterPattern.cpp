#include "CounterPattern.h"

#include <cstdlib>

namespace {

// Mean luma of the inner 16 × 16 of one block: its edges are where the
// encoder's blocking and the scaler's ringing go.
int innerMean(const uint8_t* luma, int stride, int x, int y)
{
    const int inset = CounterPattern::kBlock / 4;
    const int size = CounterPattern::kBlock / 2;
    int sum = 0;
    for (int r = 0; r < size; r += 2)
        for (int c = 0; c < size; c += 2)
            sum += luma[size_t(y + inset + r) * size_t(stride) + size_t(x + inset + c)];
    return sum / ((size / 2) * (size / 2));
}

} // namespace

uint16_t CounterPattern::crc16(const uint8_t* data, size_t length)
{
    // CRC-16/CCITT-FALSE: polynomial 0x1021, start 0xFFFF.
    uint16_t crc = 0xFFFF;
    for (size_t i = 0; i < length; ++i) {
        crc ^= uint16_t(data[i] << 8);
        for (int b = 0; b < 8; ++b)
            crc = (crc & 0x8000) ? uint16_t((crc << 1) ^ 0x1021) : uint16_t(crc << 1);
    }
    return crc;
}

uint64_t CounterPattern::pack(const CounterValue& v)
{
    const uint8_t bytes[6] = {uint8_t(v.sequence >> 8), uint8_t(v.sequence),       uint8_t(v.micros >> 24),
                              uint8_t(v.micros >> 16),  uint8_t(v.micros >> 8), uint8_t(v.micros)};
    uint64_t bits = 0;
    for (uint8_t b : bytes)
        bits = (bits << 8) | b;
    return (bits << 16) | crc16(bytes, sizeof bytes);
}

bool CounterPattern::unpack(uint64_t bits, CounterValue* value)
{
    uint8_t bytes[6];
    for (int i = 0; i < 6; ++i)
        bytes[i] = uint8_t(bits >> (56 - 8 * i));
    if (crc16(bytes, sizeof bytes) != uint16_t(bits))
        return false;
    if (value) {
        value->sequence = uint16_t((bytes[0] << 8) | bytes[1]);
        value->micros = (uint32_t(bytes[2]) << 24) | (uint32_t(bytes[3]) << 16) | (uint32_t(bytes[4]) << 8) | bytes[5];
    }
    return true;
}

std::vector<CounterPattern::Block> CounterPattern::blocks(const CounterValue& value) const
{
    const uint64_t bits = pack(value);
    std::vector<Block> out;
    out.reserve(128);
    for (int i = 0; i < 64; ++i) {
        const bool one = (bits >> (63 - i)) & 1;
        const int row = i / kPairsPerRow;
        const int pair = i % kPairsPerRow;
        const int x = m_x + pair * 2 * kBlock;
        const int y = m_y + row * kBlock;
        out.push_back({x, y, one});
        out.push_back({x + kBlock, y, !one});
    }
    return out;
}

bool CounterPattern::read(const uint8_t* luma, int width, int height, int stride, CounterValue* value) const
{
    if (!luma || m_x < 0 || m_y < 0 || m_x + kWidth > width || m_y + kHeight > height || stride < width)
        return false;
    uint64_t bits = 0;
    for (int i = 0; i < 64; ++i) {
        const int row = i / kPairsPerRow;
        const int pair = i % kPairsPerRow;
        const int x = m_x + pair * 2 * kBlock;
        const int y = m_y + row * kBlock;
        const int first = innerMean(luma, stride, x, y);
        const int second = innerMean(luma, stride, x + kBlock, y);
        if (std::abs(first - second) < 48)
            return false; // no clear pair here
        bits = (bits << 1) | (first > second ? 1u : 0u);
    }
    return unpack(bits, value);
}
