#pragma once

struct _XDisplay;

// Catches the X protocol errors of the calls made while it lives, in place of
// Xlib's default handler, which ends the process. The trap syncs with the
// server when it is asked for the error and when it ends.
class X11ErrorTrap {
public:
    explicit X11ErrorTrap(_XDisplay* display);
    ~X11ErrorTrap();
    X11ErrorTrap(const X11ErrorTrap&) = delete;
    X11ErrorTrap& operator=(const X11ErrorTrap&) = delete;

    // Syncs, then returns the first error code caught (0 for none).
    int error();

private:
    _XDisplay* m_display;
    int (*m_previous)(_XDisplay*, void*);
};
