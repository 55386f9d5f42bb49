#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

// The machine-readable counter drawn on the screen under test: 64 bits as
// pairs of 32 × 32 pixel blocks (white then black for a 1, black then
// white for a 0), 16 pairs per row, four rows. A pair reads by comparing
// its two blocks, so no threshold depends on the encoder's levels, and
// blocks on the 16-pixel grid survive H.264 at any usual quality.
//
// The 64 bits: a 16-bit sequence number, the moment of drawing in
// microseconds of CLOCK_MONOTONIC modulo 2^32 (the clock every process of
// the machine shares) and a CRC-16 over both, so that a torn or damaged
// pattern is refused instead of read wrong.
struct CounterValue {
    uint16_t sequence = 0;
    uint32_t micros = 0;
};

class CounterPattern {
public:
    static constexpr int kBlock = 32;
    static constexpr int kPairsPerRow = 16;
    static constexpr int kRows = 4;
    static constexpr int kWidth = kBlock * 2 * kPairsPerRow; // 1024
    static constexpr int kHeight = kBlock * kRows;           // 128

    struct Block {
        int x, y;
        bool white;
    };

    CounterPattern(int originX, int originY)
        : m_x(originX)
        , m_y(originY)
    {
    }

    int x() const { return m_x; }
    int y() const { return m_y; }

    // The 128 blocks that show value, in screen coordinates.
    std::vector<Block> blocks(const CounterValue& value) const;
    // Reads the pattern from a luma plane (width × height bytes, lines of
    // stride bytes). False when it is not there, a pair is unclear or the
    // CRC does not hold.
    bool read(const uint8_t* luma, int width, int height, int stride, CounterValue* value) const;

    static uint16_t crc16(const uint8_t* data, size_t length);
    static uint64_t pack(const CounterValue& value);
    static bool unpack(uint64_t bits, CounterValue* value);

private:
    int m_x;
    int m_y;
};
