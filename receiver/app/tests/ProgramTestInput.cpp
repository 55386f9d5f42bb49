#include "ProgramTestInput.h"

#include "ProgramTestSupport.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xfixes.h>

namespace apptest {

namespace {

bool xrandr(const std::string& arguments)
{
    return std::system(("DISPLAY=" + env().display + " xrandr " + arguments + " >/dev/null 2>&1").c_str()) == 0;
}

std::string modeName(int width, int height)
{
    return std::to_string(width) + "x" + std::to_string(height);
}

}  // namespace

void pointerTo(int x, int y)
{
    if (Display* d = XOpenDisplay(env().display.c_str())) {
        XTestFakeMotionEvent(d, -1, x, y, 0);
        XSync(d, False);
        XCloseDisplay(d);
    }
}

void pressButton(int button, bool down)
{
    if (Display* d = XOpenDisplay(env().display.c_str())) {
        XTestFakeButtonEvent(d, unsigned(button), down ? True : False, 0);
        XSync(d, False);
        XCloseDisplay(d);
    }
}

void pressKey(const char* keysym, bool down)
{
    if (Display* d = XOpenDisplay(env().display.c_str())) {
        const KeyCode code = XKeysymToKeycode(d, XStringToKeysym(keysym));
        if (code != 0)
            XTestFakeKeyEvent(d, code, down ? True : False, 0);
        XSync(d, False);
        XCloseDisplay(d);
    }
}

bool pointerAt(int* x, int* y)
{
    Display* d = XOpenDisplay(env().display.c_str());
    if (!d)
        return false;
    Window root = 0, child = 0;
    int wx = 0, wy = 0;
    unsigned mask = 0;
    const bool ok = XQueryPointer(d, DefaultRootWindow(d), &root, &child, x, y, &wx, &wy, &mask);
    XCloseDisplay(d);
    return ok;
}

std::string cursorName()
{
    Display* d = XOpenDisplay(env().display.c_str());
    if (!d)
        return std::string();
    std::string name;
    int event = 0, error = 0;
    if (XFixesQueryExtension(d, &event, &error)) {
        if (XFixesCursorImage* image = XFixesGetCursorImage(d)) {
            if (image->name)
                name = image->name;
            XFree(image);
        }
    }
    XCloseDisplay(d);
    return name;
}

bool switchOutputMode(int width, int height)
{
    const std::string name = modeName(width, height);
    // The mode may be known from an earlier run of the test.
    xrandr("--newmode " + name + " 0 " + std::to_string(width) + " 0 0 0 " + std::to_string(height) + " 0 0 0");
    xrandr("--addmode screen " + name);
    return xrandr("--output screen --mode " + name) &&
           pumpUntil([&] { return screenSize() == QSize(width, height); }, 5000);
}

bool restoreOutput(int startWidth, int startHeight, int width, int height)
{
    xrandr("--output screen --mode " + modeName(startWidth, startHeight));
    return resizeScreen(width, height);
}

}  // namespace apptest
