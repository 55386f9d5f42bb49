#include "X11ErrorTrap.h"

#include <X11/Xlib.h>

#include <mutex>

namespace {
// Xlib has one error handler per process; traps are taken one at a time.
std::recursive_mutex g_trapMutex;
int g_firstError = 0;

int recordError(Display*, XErrorEvent* event)
{
    if (g_firstError == 0)
        g_firstError = event->error_code;
    return 0;
}
} // namespace

X11ErrorTrap::X11ErrorTrap(_XDisplay* display)
    : m_display(display)
{
    g_trapMutex.lock();
    g_firstError = 0;
    XSync(m_display, False);
    m_previous = reinterpret_cast<int (*)(_XDisplay*, void*)>(XSetErrorHandler(recordError));
}

X11ErrorTrap::~X11ErrorTrap()
{
    XSync(m_display, False);
    XSetErrorHandler(reinterpret_cast<XErrorHandler>(m_previous));
    g_trapMutex.unlock();
}

int X11ErrorTrap::error()
{
    XSync(m_display, False);
    return g_firstError;
}
