#include "X11WindowManager.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <string>

#include "X11ErrorTrap.h"

std::unique_ptr<WindowManager> WindowManager::create()
{
    return std::make_unique<X11WindowManager>();
}

namespace {

// The window that window's property names (None when it names none).
Window windowProperty(Display* display, Window window, Atom property)
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    Window named = None;
    if (XGetWindowProperty(display, window, property, 0, 1, False, XA_WINDOW, &type, &format, &count, &after,
                           &data) == Success &&
        type == XA_WINDOW && format == 32 && count == 1 && data)
        named = Window(*reinterpret_cast<unsigned long*>(data));
    if (data)
        XFree(data);
    return named;
}

}  // namespace

bool X11WindowManager::running()
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    const int screen = DefaultScreen(display);
    const std::string name = "WM_S" + std::to_string(screen);
    const Atom selection = XInternAtom(display, name.c_str(), False);
    bool found = selection != None && XGetSelectionOwner(display, selection) != None;
    if (!found) {
        // The check window may be a leftover of a manager that ended: it
        // counts only while it exists and names itself.
        const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
        X11ErrorTrap trap(display);
        const Window child = windowProperty(display, RootWindow(display, screen), check);
        found = child != None && windowProperty(display, child, check) == child && trap.error() == 0;
    }
    XCloseDisplay(display);
    return found;
}
