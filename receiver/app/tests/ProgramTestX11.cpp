// XTest clicks and the screen size for the program tests, apart from the
// Qt headers.
#include "ProgramTestSupport.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace apptest {

void click(int x, int y)
{
    Display* d = XOpenDisplay(env().display.c_str());
    if (!d)
        return;
    XTestFakeMotionEvent(d, -1, x, y, 0);
    XSync(d, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    XTestFakeButtonEvent(d, 1, True, 0);
    XSync(d, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    XTestFakeButtonEvent(d, 1, False, 0);
    XSync(d, False);
    XCloseDisplay(d);
}

QSize screenSize()
{
    Display* d = XOpenDisplay(env().display.c_str());
    if (!d)
        return QSize();
    const QSize size(DisplayWidth(d, DefaultScreen(d)), DisplayHeight(d, DefaultScreen(d)));
    XCloseDisplay(d);
    return size;
}

}  // namespace apptest
