#pragma once
// Someone owning a manager selection on an X display, as a running window
// manager owns WM_S0 and a compositing manager _NET_WM_CM_S0; released when
// it goes. Include it after the Qt headers: Xlib's macros clash with names
// in them.
#include <X11/Xlib.h>

#include <string>

class XSelectionOwner {
public:
    XSelectionOwner(const std::string& display, const char* selection)
    {
        m_display = XOpenDisplay(display.c_str());
        if (!m_display)
            return;
        m_window = XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), 0, 0, 1, 1, 0, 0, 0);
        XSetSelectionOwner(m_display, XInternAtom(m_display, selection, False), m_window, CurrentTime);
        XSync(m_display, False);
    }
    ~XSelectionOwner()
    {
        if (m_display) {
            XDestroyWindow(m_display, m_window);
            XCloseDisplay(m_display);
        }
    }
    XSelectionOwner(const XSelectionOwner&) = delete;
    XSelectionOwner& operator=(const XSelectionOwner&) = delete;

private:
    Display* m_display = nullptr;
    Window m_window = 0;
};
