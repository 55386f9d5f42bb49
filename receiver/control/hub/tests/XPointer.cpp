#include "XPointer.h"

#include <X11/Xlib.h>

namespace hubtest {

bool pointerPosition(int* x, int* y)
{
    Display* d = XOpenDisplay(nullptr);
    if (!d)
        return false;
    Window root = 0, child = 0;
    int wx = 0, wy = 0;
    unsigned mask = 0;
    const bool ok = XQueryPointer(d, DefaultRootWindow(d), &root, &child, x, y, &wx, &wy, &mask);
    XCloseDisplay(d);
    return ok;
}

void warpPointer(int x, int y)
{
    if (Display* d = XOpenDisplay(nullptr)) {
        XWarpPointer(d, None, DefaultRootWindow(d), 0, 0, 0, 0, x, y);
        XSync(d, False);
        XCloseDisplay(d);
    }
}

}  // namespace hubtest
