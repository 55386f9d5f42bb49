#include "I420Pattern.h"

#include <algorithm>
#include <functional>

namespace {

struct Yuv {
    uint8_t y, u, v;
};

// BT.601, studio range, as the decoders deliver it.
Yuv toYuv(const QColor& c)
{
    const double r = c.red(), g = c.green(), b = c.blue();
    auto clip = [](double v) { return uint8_t(std::clamp(v + 0.5, 0.0, 255.0)); };
    return {clip(16 + 0.257 * r + 0.504 * g + 0.098 * b), clip(128 - 0.148 * r - 0.291 * g + 0.439 * b),
            clip(128 + 0.439 * r - 0.368 * g - 0.071 * b)};
}

QByteArray build(int w, int h, const std::function<QColor(int, int)>& at)
{
    QByteArray out(w * h * 3 / 2, '\0');
    auto* y = reinterpret_cast<uint8_t*>(out.data());
    uint8_t* u = y + w * h;
    uint8_t* v = u + (w / 2) * (h / 2);
    for (int row = 0; row < h; ++row)
        for (int col = 0; col < w; ++col)
            y[row * w + col] = toYuv(at(col, row)).y;
    for (int row = 0; row < h / 2; ++row) {
        for (int col = 0; col < w / 2; ++col) {
            const Yuv p = toYuv(at(col * 2, row * 2));
            u[row * (w / 2) + col] = p.u;
            v[row * (w / 2) + col] = p.v;
        }
    }
    return out;
}

} // namespace

QByteArray i420Quadrants(int width, int height)
{
    return build(width, height, [=](int x, int y) {
        const bool right = x >= width / 2;
        const bool bottom = y >= height / 2;
        if (!bottom)
            return right ? kQuadGreen : kQuadRed;
        return right ? kQuadWhite : kQuadBlue;
    });
}

QByteArray i420Flat(int width, int height, const QColor& colour)
{
    return build(width, height, [&](int, int) { return colour; });
}
