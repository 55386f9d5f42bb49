#include "X11GdiScreen.h"
#include "X11ErrorTrap.h"
#include "X11Monitors.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xfixes.h>

#include <algorithm>
#include <cstring>

std::unique_ptr<GdiScreen> GdiScreen::create()
{
    return std::make_unique<X11GdiScreen>();
}

struct X11GdiScreen::State {
    Display* display = nullptr;
    ScreenRect source;
    std::vector<uint8_t> bitmap;
};

X11GdiScreen::X11GdiScreen()
    : d(std::make_unique<State>())
{
}

X11GdiScreen::~X11GdiScreen()
{
    close();
    if (d->display)
        XCloseDisplay(d->display);
}

bool X11GdiScreen::connect()
{
    if (!d->display)
        d->display = XOpenDisplay(nullptr);
    return d->display != nullptr;
}

std::vector<ScreenRect> X11GdiScreen::screens(int* primary)
{
    if (!connect()) {
        if (primary)
            *primary = 0;
        return {};
    }
    return x11Monitors(d->display, primary, nullptr);
}

int X11GdiScreen::open(const ScreenRect& source)
{
    close();
    if (!connect() || source.width <= 0 || source.height <= 0)
        return -1;
    d->source = source;
    d->bitmap.assign(size_t(source.width) * size_t(source.height) * 4, 0);
    return 0;
}

uint8_t* X11GdiScreen::bits()
{
    return d->bitmap.empty() ? nullptr : d->bitmap.data();
}

int X11GdiScreen::copyScreen()
{
    if (d->bitmap.empty())
        return -1;
    const ScreenRect& s = d->source;
    XImage* image = nullptr;
    {
        X11ErrorTrap trap(d->display);
        image = XGetImage(d->display, DefaultRootWindow(d->display), s.x, s.y, unsigned(s.width),
                          unsigned(s.height), AllPlanes, ZPixmap);
        if (trap.error() != 0 && image) {
            XDestroyImage(image);
            image = nullptr;
        }
    }
    if (!image)
        return -1;
    const size_t line = size_t(s.width) * 4;
    const int rows = std::min(s.height, image->height);
    const bool direct = image->bits_per_pixel == 32 && image->red_mask == 0xff0000 && image->green_mask == 0xff00
                        && image->blue_mask == 0xff;
    for (int y = 0; y < rows; ++y) {
        uint8_t* dst = d->bitmap.data() + size_t(y) * line;
        if (direct) {
            const size_t n = std::min(line, size_t(image->bytes_per_line));
            std::memcpy(dst, image->data + size_t(y) * size_t(image->bytes_per_line), n);
        } else {
            const int cols = std::min(s.width, image->width);
            for (int x = 0; x < cols; ++x) {
                const unsigned long p = XGetPixel(image, x, y);
                auto channel = [p](unsigned long mask) -> uint8_t {
                    if (!mask)
                        return 0;
                    int shift = 0;
                    while (!((mask >> shift) & 1))
                        ++shift;
                    const unsigned long v = (p & mask) >> shift;
                    const unsigned long max = mask >> shift;
                    return uint8_t(v * 255 / max);
                };
                dst[4 * x + 0] = channel(image->blue_mask);
                dst[4 * x + 1] = channel(image->green_mask);
                dst[4 * x + 2] = channel(image->red_mask);
                dst[4 * x + 3] = 0xff;
            }
        }
    }
    XDestroyImage(image);
    return 0;
}

int X11GdiScreen::drawCursor()
{
    if (d->bitmap.empty())
        return -1;
    XFixesCursorImage* c = XFixesGetCursorImage(d->display);
    if (!c)
        return -1;
    const ScreenRect& s = d->source;
    const int x0 = c->x - c->xhot - s.x;
    const int y0 = c->y - c->yhot - s.y;
    for (int r = 0; r < int(c->height); ++r) {
        const int y = y0 + r;
        if (y < 0 || y >= s.height)
            continue;
        for (int col = 0; col < int(c->width); ++col) {
            const int x = x0 + col;
            if (x < 0 || x >= s.width)
                continue;
            const uint32_t p = uint32_t(c->pixels[size_t(r) * c->width + size_t(col)]);
            const uint32_t a = p >> 24;
            if (a == 0)
                continue;
            uint8_t* dst = d->bitmap.data() + (size_t(y) * size_t(s.width) + size_t(x)) * 4;
            // Premultiplied source over the bitmap.
            for (int k = 0; k < 3; ++k) {
                const uint32_t src = (p >> (8 * k)) & 0xff;
                dst[k] = uint8_t(std::min<uint32_t>(255, src + dst[k] * (255 - a) / 255));
            }
        }
    }
    XFree(c);
    return 0;
}

void X11GdiScreen::close()
{
    d->bitmap.clear();
    d->bitmap.shrink_to_fit();
}
