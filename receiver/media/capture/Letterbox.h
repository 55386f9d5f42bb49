#pragma once
#include <cstddef>
#include <cstdint>

// Where a source picture goes inside an output picture when its aspect ratio
// is kept: side bars (pillarbox) or bars above and below (letterbox). When
// the ratios are equal nothing is placed and the whole output is used.
struct Letterbox {
    bool placed = false;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;

    static Letterbox compute(int outWidth, int outHeight, int sourceWidth, int sourceHeight);
};

// Bytes of an I420 picture of width × height: Y, then U and V of a quarter each.
size_t i420Size(int width, int height);

// Writes the I420 output picture (outWidth × outHeight, black borders: Y 0,
// U and V 128) with the frame's planes placed at the letterbox. Every line
// is taken by its line size and cut at the output's edges.
void placeI420(const uint8_t* const planes[3], const int lineSizes[3], int frameWidth, int frameHeight,
               const Letterbox& box, int outWidth, int outHeight, uint8_t* out);

// Packs the frame's planes without their line padding into an I420 picture
// of the frame's size.
void packI420(const uint8_t* const planes[3], const int lineSizes[3], int width, int height, uint8_t* out);
