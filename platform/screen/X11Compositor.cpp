#include "X11Compositor.h"

#include <X11/Xlib.h>

#include <string>

std::unique_ptr<Compositor> Compositor::create()
{
    return std::make_unique<X11Compositor>();
}

bool X11Compositor::running()
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    const std::string name = "_NET_WM_CM_S" + std::to_string(DefaultScreen(display));
    const Atom selection = XInternAtom(display, name.c_str(), False);
    const bool owned = selection != None && XGetSelectionOwner(display, selection) != None;
    XCloseDisplay(display);
    return owned;
}
