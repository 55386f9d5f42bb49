#include "XStateProbe.h"

#include <X11/Xlib.h>

XStateProbe::XStateProbe() : m_display(XOpenDisplay(nullptr)) {}

XStateProbe::~XStateProbe()
{
    if (m_display)
        XCloseDisplay(m_display);
}

bool XStateProbe::keyDown(unsigned long keysym)
{
    const KeyCode kc = XKeysymToKeycode(m_display, keysym);
    char keys[32] = {};
    XQueryKeymap(m_display, keys);
    return kc && ((keys[kc / 8] >> (kc % 8)) & 1);
}

namespace {

bool queryPointer(Display* d, int* x, int* y, unsigned* mask)
{
    Window root, child;
    int wx, wy;
    return XQueryPointer(d, DefaultRootWindow(d), &root, &child, x, y, &wx, &wy, mask);
}

}  // namespace

bool XStateProbe::buttonDown(int button)
{
    int x, y;
    unsigned mask = 0;
    if (!queryPointer(m_display, &x, &y, &mask))
        return false;
    const unsigned bit = button == 1 ? Button1Mask : button == 2 ? Button2Mask : Button3Mask;
    return mask & bit;
}

QPoint XStateProbe::pointer()
{
    int x = -1, y = -1;
    unsigned mask = 0;
    queryPointer(m_display, &x, &y, &mask);
    return QPoint(x, y);
}
