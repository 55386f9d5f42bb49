#pragma once
#include <QImage>
#include <QRect>

class QApplication;

// The one QApplication of a board test process. offscreen() makes it on
// Qt's offscreen platform (unless a platform was chosen already); onDisplay()
// makes it on the X display that DISPLAY names.
namespace BoardTestApp {
QApplication* offscreen();
QApplication* onDisplay();
void processEvents(int ms = 0);

// Share of the pixels of rect (clipped to the image) for which pred holds.
template <typename Pred>
double coverage(const QImage& image, const QRect& rect, Pred pred)
{
    const QRect r = rect.intersected(image.rect());
    if (r.isEmpty())
        return 0;
    long hit = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (pred(image.pixelColor(x, y)))
                ++hit;
    return double(hit) / double(long(r.width()) * r.height());
}
} // namespace BoardTestApp
