#pragma once
// The X server's own view of the pointer and keyboard, read through a
// connection of the test's own. No X11 header leaks out of it.
#include <QPoint>

struct _XDisplay;

class XStateProbe {
public:
    XStateProbe();
    ~XStateProbe();
    XStateProbe(const XStateProbe&) = delete;
    XStateProbe& operator=(const XStateProbe&) = delete;

    bool isOpen() const { return m_display != nullptr; }
    // Whether the key that carries the keysym is down (XQueryKeymap).
    bool keyDown(unsigned long keysym);
    // Whether pointer button 1, 2 or 3 is down (XQueryPointer).
    bool buttonDown(int button);
    QPoint pointer();

    static constexpr unsigned long ShiftL = 0xffe1;

private:
    _XDisplay* m_display = nullptr;
};
