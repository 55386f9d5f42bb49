#pragma once
// Text read off a grab of the screen: the ink of a box, whatever its
// colours, laid over the same text drawn here in the interface font.
#include <QImage>
#include <QRect>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cstdlib>

#include "ProgramTestInk.h"
#include "RoomViewTestSupport.h"

namespace apptest {

// The ink of box: the pixels at least half as far from the background (at
// the box's left edge) as the text's own colour (the farthest in the box),
// whatever the colours: grey on the white face, black on the list, white
// on the current entry's blue.
inline QImage inkOf(const QImage& screen, const QRect& box)
{
    const QRect r = box.intersected(screen.rect());
    if (r.isEmpty())
        return QImage();
    const int background = qGray(screen.pixel(r.left(), r.center().y()));
    int text = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            text = std::max(text, std::abs(qGray(screen.pixel(x, y)) - background));
    if (text < 60)
        return QImage();
    return inkMask(screen, r, [&](QRgb c) { return 2 * std::abs(qGray(c) - background) >= text; });
}

// The ink of text drawn at px pixels in the interface font, by the same rule.
inline QImage textInk(const QString& text, int px)
{
    const QImage image = drawnText(text, px, Qt::black, Qt::white);
    return inkMask(image, image.rect(), [](QRgb c) { return qGray(c) <= 128; });
}

// How far two ink masks agree pixel for pixel: ink in both against ink in
// either, the best over shifts of one pixel of the whole mask (texts that
// differ in one digit differ here, where a tolerance per pixel would blur
// them).
inline double overlap(const QImage& a, const QImage& b)
{
    auto inkAt = [](const QImage& m, int x, int y) {
        return x >= 0 && y >= 0 && x < m.width() && y < m.height() && qGray(m.pixel(x, y)) > 0;
    };
    double best = 0;
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
            int both = 0, either = 0;
            const int w = std::max(a.width(), b.width() + dx) + 1, h = std::max(a.height(), b.height() + dy) + 1;
            for (int y = -1; y < h; ++y)
                for (int x = -1; x < w; ++x) {
                    const bool inA = inkAt(a, x, y), inB = inkAt(b, x - dx, y - dy);
                    both += inA && inB;
                    either += inA || inB;
                }
            if (either)
                best = std::max(best, double(both) / either);
        }
    return best;
}

// How well the ink of box reads text drawn at px pixels.
inline double reads(const QImage& screen, const QRect& box, const QString& text, int px)
{
    const QImage ink = inkOf(screen, box);
    return ink.isNull() ? 0 : overlap(ink, textInk(text, px));
}

// The text of texts that box reads best, drawn at px pixels; empty when
// none reads well.
inline QString bestRead(const QImage& screen, const QRect& box, const QStringList& texts, int px)
{
    QString best;
    double score = 0.45;
    for (const QString& t : texts) {
        const double r = reads(screen, box, t, px);
        if (r > score) {
            score = r;
            best = t;
        }
    }
    return best;
}

}  // namespace apptest
