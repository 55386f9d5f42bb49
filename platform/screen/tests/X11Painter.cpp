#include "X11Painter.h"

#include <X11/Xlib.h>

X11Painter::X11Painter()
    : m_display(XOpenDisplay(nullptr))
{
}

X11Painter::~X11Painter()
{
    if (m_display)
        XCloseDisplay(m_display);
}

void X11Painter::fillRect(int x, int y, int width, int height, uint8_t r, uint8_t g, uint8_t b)
{
    if (!m_display)
        return;
    const Window root = DefaultRootWindow(m_display);
    GC gc = XCreateGC(m_display, root, 0, nullptr);
    XSetSubwindowMode(m_display, gc, IncludeInferiors);
    XSetForeground(m_display, gc, (unsigned long)(r) << 16 | (unsigned long)(g) << 8 | b);
    XFillRectangle(m_display, root, gc, x, y, unsigned(width), unsigned(height));
    XFreeGC(m_display, gc);
    XSync(m_display, False);
}

void X11Painter::warpPointer(int x, int y)
{
    if (!m_display)
        return;
    XWarpPointer(m_display, 0, DefaultRootWindow(m_display), 0, 0, 0, 0, x, y);
    XSync(m_display, False);
}

PatternColour patternColourAt(int x, int y, int width, int height)
{
    const int bandTop = height / 2 - height / 16;
    if (y >= bandTop && y < bandTop + height / 8)
        return {255, 255, 255};
    const bool right = x >= width / 2;
    const bool bottom = y >= height / 2;
    if (!bottom)
        return right ? PatternColour{0, 255, 0} : PatternColour{255, 0, 0};
    return right ? PatternColour{255, 255, 0} : PatternColour{0, 0, 255};
}

void X11Painter::drawPattern(int width, int height)
{
    const int hw = width / 2, hh = height / 2;
    fillRect(0, 0, hw, hh, 255, 0, 0);
    fillRect(hw, 0, width - hw, hh, 0, 255, 0);
    fillRect(0, hh, hw, height - hh, 0, 0, 255);
    fillRect(hw, hh, width - hw, height - hh, 255, 255, 0);
    fillRect(0, hh - height / 16, width, height / 8, 255, 255, 255);
}

void X11Painter::sync()
{
    if (m_display)
        XSync(m_display, False);
}
