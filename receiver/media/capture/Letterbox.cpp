#include "Letterbox.h"

#include <algorithm>
#include <cstring>

Letterbox Letterbox::compute(int outWidth, int outHeight, int sourceWidth, int sourceHeight)
{
    Letterbox box;
    if (outWidth <= 0 || outHeight <= 0 || sourceWidth <= 0 || sourceHeight <= 0)
        return box;
    const int64_t a = int64_t(outWidth) * sourceHeight;
    const int64_t b = int64_t(outHeight) * sourceWidth;
    if (a > b) {
        box.placed = true;
        box.width = int(b / sourceHeight);
        box.height = outHeight;
        box.x = (outWidth - box.width) / 2;
        box.y = 0;
    } else if (a < b) {
        box.placed = true;
        box.width = outWidth;
        box.height = int(a / sourceWidth);
        box.x = 0;
        box.y = (outHeight - box.height) / 2;
    }
    return box;
}

size_t i420Size(int width, int height)
{
    if (width <= 0 || height <= 0)
        return 0;
    const size_t luma = size_t(width) * size_t(height);
    return luma + 2 * (luma / 4);
}

namespace {
// Copies rows × cols bytes from a plane into a destination of dstStride bytes
// a line and dstRows lines, starting at (dx, dy); cut at the destination's edges.
void copyPlane(const uint8_t* src, int srcStride, int cols, int rows, uint8_t* dst, int dstStride, int dstRows,
               int dx, int dy)
{
    if (!src || cols <= 0 || rows <= 0 || dx < 0 || dy < 0 || dx >= dstStride)
        return;
    const int n = std::min(cols, dstStride - dx);
    const int lines = std::min(rows, dstRows - dy);
    for (int r = 0; r < lines; ++r)
        std::memcpy(dst + size_t(dy + r) * size_t(dstStride) + size_t(dx), src + size_t(r) * size_t(srcStride),
                    size_t(n));
}
} // namespace

void placeI420(const uint8_t* const planes[3], const int lineSizes[3], int frameWidth, int frameHeight,
               const Letterbox& box, int outWidth, int outHeight, uint8_t* out)
{
    const size_t luma = size_t(outWidth) * size_t(outHeight);
    const size_t chroma = luma / 4;
    std::memset(out, 0, luma);
    std::memset(out + luma, 128, 2 * chroma);
    const int cw = outWidth / 2;
    const int ch = cw > 0 ? int(chroma / size_t(cw)) : 0;
    copyPlane(planes[0], lineSizes[0], std::min(frameWidth, lineSizes[0]), frameHeight, out, outWidth, outHeight,
              box.x, box.y);
    const int fcw = std::min((frameWidth + 1) / 2, lineSizes[1]);
    copyPlane(planes[1], lineSizes[1], fcw, frameHeight / 2, out + luma, cw, ch, box.x / 2, box.y / 2);
    copyPlane(planes[2], lineSizes[2], std::min((frameWidth + 1) / 2, lineSizes[2]), frameHeight / 2,
              out + luma + chroma, cw, ch, box.x / 2, box.y / 2);
}

void packI420(const uint8_t* const planes[3], const int lineSizes[3], int width, int height, uint8_t* out)
{
    Letterbox whole;
    placeI420(planes, lineSizes, width, height, whole, width, height, out);
}
