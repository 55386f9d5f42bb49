#include "QrQuietZone.h"

#include <QPainter>

#include <cmath>

namespace QrQuietZone {

namespace {

// The writer paints the modules in the colour asked for on pure white.
bool module(QRgb c)
{
    return (c & 0xffffff) != 0xffffff;
}

}  // namespace

int moduleCount(const QImage& code)
{
    if (code.isNull() || !module(code.pixel(0, 0)))
        return 0;
    // The top row of the finder pattern in the top-left corner is seven
    // modules long; symbols are 21, 25, ... 177 modules wide.
    const int side = std::min(code.width(), code.height());
    int run = 0;
    while (run < side && module(code.pixel(run, 0)))
        ++run;
    const double modules = 7.0 * side / run;
    const int version = std::max(1, std::min(40, int(std::lround((modules - 17) / 4))));
    return 17 + 4 * version;
}

int margin(const QImage& code, int symbolSide)
{
    const int n = moduleCount(code);
    return n ? int(std::ceil(double(kModules) * symbolSide / n)) : 0;
}

QImage inside(const QImage& code, int side)
{
    QImage out(side, side, QImage::Format_RGB32);
    out.fill(Qt::white);
    const int n = moduleCount(code);
    if (!n)
        return out;
    // One pixel of slack, so that the halves of an odd rest still give
    // four whole modules.
    const int symbol = (side - 1) * n / (n + 2 * kModules);
    const int at = (side - symbol) / 2;
    QPainter p(&out);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const int square = std::min(code.width(), code.height());
    p.drawImage(QRect(at, at, symbol, symbol), code, QRect(0, 0, square, square));
    return out;
}

}  // namespace QrQuietZone
