#pragma once

struct _XDisplay;

// Catches the X protocol errors of the calls made on one display while it
// lives, in place of Xlib's default handler, which ends the process.
//
// Xlib has one error handler for the whole process. Every part of the
// program that makes Xlib calls whose errors it expects (the screen
// capture on its own thread, the window placement on the GUI thread) takes
// a trap and never sets the handler itself: traps are taken one at a time
// under one lock, so none of them puts back a handler while another's
// calls still run. Errors of other displays that arrive while a trap is
// held are not the trap's: they go on to the handler that was in place.
//
// The trap syncs with the server when it starts, when it is asked for the
// error and when it ends.
class X11ErrorTrap {
public:
    explicit X11ErrorTrap(_XDisplay* display);
    ~X11ErrorTrap();
    X11ErrorTrap(const X11ErrorTrap&) = delete;
    X11ErrorTrap& operator=(const X11ErrorTrap&) = delete;

    // Syncs, then returns the first error code caught (0 for none).
    int error();
    // Syncs, then returns how many errors were caught so far.
    int count();

private:
    _XDisplay* m_display;
    _XDisplay* m_outerDisplay;
    int m_outerFirst;
    int m_outerCount;
};
