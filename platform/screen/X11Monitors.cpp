#include "X11Monitors.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

std::vector<ScreenRect> x11Monitors(_XDisplay* display, int* primary, std::vector<std::string>* names)
{
    std::vector<ScreenRect> out;
    if (primary)
        *primary = 0;
    if (!display)
        return out;
    const Window root = DefaultRootWindow(display);
    int eventBase = 0, errorBase = 0;
    if (XRRQueryExtension(display, &eventBase, &errorBase)) {
        int count = 0;
        XRRMonitorInfo* monitors = XRRGetMonitors(display, root, True, &count);
        for (int i = 0; monitors && i < count; ++i) {
            out.push_back({monitors[i].x, monitors[i].y, monitors[i].width, monitors[i].height});
            if (monitors[i].primary && primary)
                *primary = i;
            if (names) {
                char* name = monitors[i].name != 0 ? XGetAtomName(display, monitors[i].name) : nullptr;
                names->push_back(name ? name : "");
                if (name)
                    XFree(name);
            }
        }
        if (monitors)
            XRRFreeMonitors(monitors);
    }
    if (out.empty()) {
        const int screen = DefaultScreen(display);
        out.push_back({0, 0, DisplayWidth(display, screen), DisplayHeight(display, screen)});
        if (names)
            names->push_back("root");
    }
    return out;
}
