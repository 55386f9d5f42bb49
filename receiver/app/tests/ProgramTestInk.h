#pragma once
// Text read off the screen as ink: the pixels of a box that a rule picks,
// and how far two such masks agree.
#include <QImage>
#include <QRect>

#include <algorithm>
#include <functional>

namespace apptest {

// The ink mask of box: the pixels where pick holds, cut to their bounding
// box (an empty mask when there is none).
inline QImage inkMask(const QImage& image, const QRect& box, const std::function<bool(QRgb)>& pick)
{
    const QRect r = box.intersected(image.rect());
    QRect bounds;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (pick(image.pixel(x, y)))
                bounds |= QRect(x, y, 1, 1);
    QImage mask(bounds.size().expandedTo(QSize(1, 1)), QImage::Format_Grayscale8);
    mask.fill(0);
    for (int y = 0; y < bounds.height(); ++y)
        for (int x = 0; x < bounds.width(); ++x)
            if (pick(image.pixel(bounds.x() + x, bounds.y() + y)))
                mask.setPixel(x, y, qRgb(255, 255, 255));
    return mask;
}

// How far two ink masks laid on each other at their top-left corners agree:
// the smaller of the two shares of ink that has ink of the other within one
// pixel (one-pixel shifts of antialiased strokes do not count).
inline double inkAgreement(const QImage& a, const QImage& b)
{
    auto inkAt = [](const QImage& m, int x, int y) {
        return x >= 0 && y >= 0 && x < m.width() && y < m.height() && qGray(m.pixel(x, y)) > 0;
    };
    auto covered = [&](const QImage& from, const QImage& by) {
        int ink = 0, near = 0;
        for (int y = 0; y < from.height(); ++y)
            for (int x = 0; x < from.width(); ++x) {
                if (!inkAt(from, x, y))
                    continue;
                ++ink;
                bool found = false;
                for (int dy = -1; dy <= 1 && !found; ++dy)
                    for (int dx = -1; dx <= 1 && !found; ++dx)
                        found = inkAt(by, x + dx, y + dy);
                near += found;
            }
        return ink ? double(near) / ink : 0.0;
    };
    return std::min(covered(a, b), covered(b, a));
}

}  // namespace apptest
