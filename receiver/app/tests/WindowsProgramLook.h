#pragma once
// How the window tests judge the main window on a grab of the screen: its
// red title bar, where that lies within the window, and the share of a
// rectangle's pixels of a colour.
#include <QImage>
#include <QRect>

#include <functional>

#include "ProgramTestSupport.h"

namespace apptest {

inline bool titleRed(QRgb c)
{
    return near(c, 0xD9, 0x36, 0x3E);
}

// The share of the pixels of rect (within screen) for which match holds.
inline double share(const QImage& screen, const QRect& rect, const std::function<bool(QRgb)>& match)
{
    const QRect r = rect.intersected(screen.rect());
    return r.isEmpty() ? 0.0 : double(countPixels(screen, r, match)) / (double(r.width()) * r.height());
}

// The main window's title bar within the window's rectangle.
inline QRect titleBarOf(const QRect& window)
{
    return QRect(window.x() + 10, window.y() + 11, 800, 40);
}

}  // namespace apptest
