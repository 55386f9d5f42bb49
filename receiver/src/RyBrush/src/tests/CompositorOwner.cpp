#include "CompositorOwner.h"

#include <X11/Xlib.h>

struct CompositorOwner::State {
    Display* display = nullptr;
    Window window = 0;
    Atom selection = 0;
};

CompositorOwner::CompositorOwner(const std::string& display)
    : d(new State)
{
    d->display = XOpenDisplay(display.c_str());
    if (!d->display)
        return;
    d->window = XCreateSimpleWindow(d->display, DefaultRootWindow(d->display), 0, 0, 1, 1, 0, 0, 0);
    d->selection = XInternAtom(d->display, "_NET_WM_CM_S0", False);
}

CompositorOwner::~CompositorOwner()
{
    if (d->display) {
        release();
        XDestroyWindow(d->display, d->window);
        XCloseDisplay(d->display);
    }
    delete d;
}

bool CompositorOwner::claim()
{
    if (!d->display)
        return false;
    XSetSelectionOwner(d->display, d->selection, d->window, CurrentTime);
    XSync(d->display, False);
    return XGetSelectionOwner(d->display, d->selection) == d->window;
}

void CompositorOwner::release()
{
    if (!d->display)
        return;
    if (XGetSelectionOwner(d->display, d->selection) == d->window)
        XSetSelectionOwner(d->display, d->selection, None, CurrentTime);
    XSync(d->display, False);
}
