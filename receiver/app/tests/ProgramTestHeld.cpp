#include "ProgramTestHeld.h"

#include "ProgramTestSupport.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

#include <algorithm>

namespace apptest {

std::vector<int> buttonsHeld()
{
    std::vector<int> out;
    Display* d = XOpenDisplay(env().display.c_str());
    if (!d)
        return {-1};
    Window root = 0, child = 0;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned mask = 0;
    XQueryPointer(d, DefaultRootWindow(d), &root, &child, &rx, &ry, &wx, &wy, &mask);
    const unsigned masks[] = {Button1Mask, Button2Mask, Button3Mask};
    for (int i = 0; i < 3; ++i) {
        if (mask & masks[i])
            out.push_back(i + 1);
    }
    XCloseDisplay(d);
    return out;
}

std::vector<std::string> keysHeld()
{
    std::vector<std::string> out;
    Display* d = XOpenDisplay(env().display.c_str());
    if (!d)
        return {"(no display)"};
    char keys[32] = {};
    XQueryKeymap(d, keys);
    for (int kc = 8; kc < 256; ++kc) {
        if (!((keys[kc / 8] >> (kc % 8)) & 1))
            continue;
        const KeySym sym = XkbKeycodeToKeysym(d, static_cast<KeyCode>(kc), 0, 0);
        const char* name = sym ? XKeysymToString(sym) : nullptr;
        out.push_back(name ? name : std::to_string(kc));
    }
    XCloseDisplay(d);
    return out;
}

XChangeCounter::~XChangeCounter()
{
    if (m_display)
        XCloseDisplay(static_cast<Display*>(m_display));
}

int XChangeCounter::count()
{
    Display* d = static_cast<Display*>(m_display);
    if (!d)
        return -1;
    XSync(d, False);
    while (XPending(d)) {
        XEvent e;
        XNextEvent(d, &e);
        note(e);
    }
    return m_count;
}

CursorChangeCounter::CursorChangeCounter()
{
    Display* d = XOpenDisplay(env().display.c_str());
    if (!d)
        return;
    int error = 0;
    if (!XFixesQueryExtension(d, &m_eventBase, &error)) {
        XCloseDisplay(d);
        return;
    }
    XFixesSelectCursorInput(d, DefaultRootWindow(d), XFixesDisplayCursorNotifyMask);
    XSync(d, False);
    m_display = d;
}

void CursorChangeCounter::note(const XEvent& e)
{
    if (e.type == m_eventBase + XFixesCursorNotify)
        ++m_count;
}

KeymapChangeCounter::KeymapChangeCounter()
{
    int major = XkbMajorVersion, minor = XkbMinorVersion, error = 0;
    Display* d = XkbOpenDisplay(const_cast<char*>(env().display.c_str()), &m_eventBase, &error, &major, &minor, &error);
    if (!d)
        return;
    XkbSelectEvents(d, XkbUseCoreKbd, XkbMapNotifyMask, XkbMapNotifyMask);
    XSync(d, False);
    m_display = d;
}

void KeymapChangeCounter::note(const XEvent& e)
{
    const auto& xkb = reinterpret_cast<const XkbAnyEvent&>(e);
    // Each keyboard device (the core one and those behind it) tells of the
    // same change: the changes are those of the device told most.
    if (e.type == m_eventBase && xkb.xkb_type == XkbMapNotify)
        m_count = std::max(m_count, ++m_perDevice[xkb.device]);
}

}  // namespace apptest
