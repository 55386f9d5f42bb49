#include "X11ErrorTrap.h"

#include <X11/Xlib.h>

#include <atomic>
#include <mutex>

namespace {

// Taken by every trap: the thread that holds it owns Xlib's handler. It is
// recursive so that a trap may be taken inside another on the same thread.
std::recursive_mutex g_trapMutex;

// The display whose errors the innermost trap catches, and what it caught.
// The handler may run on another thread (an error of another display read
// there), hence atomics.
std::atomic<Display*> g_display{nullptr};
std::atomic<int> g_firstError{0};
std::atomic<int> g_count{0};
// The handler that was in place before the outermost trap.
std::atomic<XErrorHandler> g_previous{nullptr};
int g_depth = 0;  // under g_trapMutex

int recordError(Display* display, XErrorEvent* event)
{
    if (display != g_display.load()) {
        const XErrorHandler previous = g_previous.load();
        return previous ? previous(display, event) : 0;
    }
    int none = 0;
    g_firstError.compare_exchange_strong(none, event->error_code);
    ++g_count;
    return 0;
}

}  // namespace

X11ErrorTrap::X11ErrorTrap(_XDisplay* display)
    : m_display(display)
{
    g_trapMutex.lock();
    // What an outer trap of this thread caught on its display is its own.
    if (g_depth > 0)
        XSync(g_display.load(), False);
    XSync(m_display, False);
    m_outerDisplay = g_display.load();
    m_outerFirst = g_firstError.load();
    m_outerCount = g_count.load();
    g_firstError = 0;
    g_count = 0;
    g_display = m_display;
    if (g_depth++ == 0)
        g_previous = XSetErrorHandler(recordError);
}

X11ErrorTrap::~X11ErrorTrap()
{
    XSync(m_display, False);
    g_display = m_outerDisplay;
    g_firstError = m_outerFirst;
    g_count = m_outerCount;
    // g_previous stays: an error of another display that another thread
    // reads just now still reaches the handler that is back in place.
    if (--g_depth == 0)
        XSetErrorHandler(g_previous.load());
    g_trapMutex.unlock();
}

int X11ErrorTrap::error()
{
    XSync(m_display, False);
    return g_firstError;
}

int X11ErrorTrap::count()
{
    XSync(m_display, False);
    return g_count;
}
