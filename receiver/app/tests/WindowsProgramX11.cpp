#include "WindowsProgramX11.h"

#include "ProgramTestSupport.h"

// Last: its macros clash with names in the Qt headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace apptest {

namespace {

std::string titleOf(Display* d, Window w)
{
    const Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
    for (const Atom property : {XInternAtom(d, "_NET_WM_NAME", False), XA_WM_NAME}) {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        std::string title;
        if (XGetWindowProperty(d, w, property, 0, 256, False, AnyPropertyType, &type, &format, &count, &after,
                               &data) == Success &&
            data && format == 8 && (type == utf8 || type == XA_STRING))
            title.assign(reinterpret_cast<const char*>(data), count);
        if (data)
            XFree(data);
        if (!title.empty())
            return title;
    }
    return std::string();
}

QRect find(Display* d, Window w, const std::string& title)
{
    XWindowAttributes a;
    if (!XGetWindowAttributes(d, w, &a))
        return QRect();
    if (a.map_state == IsViewable && titleOf(d, w) == title) {
        int x = 0, y = 0;
        Window child = 0;
        XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &x, &y, &child);
        return QRect(x, y, a.width, a.height);
    }
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int n = 0;
    QRect found;
    if (XQueryTree(d, w, &root, &parent, &children, &n)) {
        for (unsigned int i = 0; i < n && found.isEmpty(); ++i)
            found = find(d, children[i], title);
        if (children)
            XFree(children);
    }
    return found;
}

}  // namespace

bool selectionOwned(const char* selection)
{
    Display* d = XOpenDisplay(env().display.c_str());
    if (!d)
        return false;
    const bool owned = XGetSelectionOwner(d, XInternAtom(d, selection, False)) != None;
    XCloseDisplay(d);
    return owned;
}

QRect windowTitled(const std::string& title)
{
    Display* d = XOpenDisplay(env().display.c_str());
    if (!d)
        return QRect();
    const QRect r = find(d, DefaultRootWindow(d), title);
    XCloseDisplay(d);
    return r;
}

std::vector<QRect> viewableTopLevels()
{
    std::vector<QRect> shown;
    Display* d = XOpenDisplay(env().display.c_str());
    if (!d)
        return shown;
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int n = 0;
    if (XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &n)) {
        for (unsigned int i = 0; i < n; ++i) {
            XWindowAttributes a;
            if (XGetWindowAttributes(d, children[i], &a) && a.map_state == IsViewable)
                shown.emplace_back(a.x, a.y, a.width, a.height);
        }
        if (children)
            XFree(children);
    }
    XCloseDisplay(d);
    return shown;
}

}  // namespace apptest
