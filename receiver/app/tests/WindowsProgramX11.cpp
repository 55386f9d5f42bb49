#include "WindowsProgramX11.h"

#include "ProgramTestSupport.h"

// Last: its macros clash with names in the Qt headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace apptest {

std::string titleOf(Display* d, unsigned long w)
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

namespace {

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

// The title of w, else of the first titled window under it.
std::string titleWithin(Display* d, Window w)
{
    std::string title = titleOf(d, w);
    if (!title.empty())
        return title;
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int n = 0;
    if (XQueryTree(d, w, &root, &parent, &children, &n)) {
        for (unsigned int i = 0; i < n && title.empty(); ++i)
            title = titleWithin(d, children[i]);
        if (children)
            XFree(children);
    }
    return title;
}

// Calls f(display, window, attributes) for each viewable child of the root
// of the test's display, from the bottom of the stack to its top.
template <typename F>
void eachViewableTopLevel(F f)
{
    Display* d = XOpenDisplay(env().display.c_str());
    if (!d)
        return;
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int n = 0;
    if (XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &n)) {
        for (unsigned int i = 0; i < n; ++i) {
            XWindowAttributes a;
            if (XGetWindowAttributes(d, children[i], &a) && a.map_state == IsViewable)
                f(d, children[i], a);
        }
        if (children)
            XFree(children);
    }
    XCloseDisplay(d);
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
    eachViewableTopLevel([&](Display*, Window, const XWindowAttributes& a) {
        shown.emplace_back(a.x, a.y, a.width, a.height);
    });
    return shown;
}

std::vector<StackedWindow> stackedTopLevels()
{
    std::vector<StackedWindow> shown;
    eachViewableTopLevel([&](Display* d, Window w, const XWindowAttributes& a) {
        shown.push_back({QRect(a.x, a.y, a.width, a.height), titleWithin(d, w)});
    });
    return shown;
}

bool onTopOfItsPlace(const std::string& title, std::string* why)
{
    const std::vector<StackedWindow> stack = stackedTopLevels();
    int at = -1;
    // Qt adds the application's name to a window's title after a dash.
    const std::string titled = title + " \u2014 ";
    for (int i = 0; i < int(stack.size()); ++i)
        if (stack[i].title == title || stack[i].title.compare(0, titled.size(), titled) == 0)
            at = i;
    std::string reason;
    if (at < 0) {
        reason = "\"" + title + "\" is not viewable; the stack from the bottom:";
        for (const StackedWindow& w : stack)
            reason += " \"" + w.title + "\" " + std::to_string(w.rect.width()) + "x" +
                      std::to_string(w.rect.height()) + ";";
    } else {
        for (int i = at + 1; i < int(stack.size()); ++i)
            if (stack[i].rect.intersects(stack[at].rect))
                reason += "\"" + stack[i].title + "\" (" + std::to_string(stack[i].rect.width()) + "x" +
                          std::to_string(stack[i].rect.height()) + ") lies above it; ";
    }
    if (why)
        *why = reason;
    return reason.empty();
}

bool ManagedDesktop::start(bool compositor, const QString& logFolder, std::string* error)
{
    struct Manager {
        std::vector<std::string> argv;
        const char* selection;
        const char* log;
    };
    std::vector<Manager> managers{{{"openbox", "--sm-disable"}, "WM_S0", "/openbox.txt"}};
    if (compositor)
        managers.push_back({{"xcompmgr"}, "_NET_WM_CM_S0", "/xcompmgr.txt"});
    for (const Manager& m : managers) {
        m_managers.push_back(std::make_unique<Process>());
        const QString log = logFolder + m.log;
        if (!startManager(*m_managers.back(), m.argv, m.selection, log)) {
            if (error)
                *error = m.argv.front() + " did not start: " + readText(log).toStdString();
            return false;
        }
    }
    return true;
}

ManagedDesktop::~ManagedDesktop()
{
    if (m_managers.empty())
        return;
    m_managers.clear();
    pumpUntil([] { return !selectionOwned("WM_S0") && !selectionOwned("_NET_WM_CM_S0"); }, 5000);
    for (const char* property : {"_NET_WORKAREA", "_NET_SUPPORTED", "_NET_SUPPORTING_WM_CHECK"})
        runProgram({"xprop", "-display", env().display, "-root", "-remove", property}, nullptr, 5000);
}

}  // namespace apptest
