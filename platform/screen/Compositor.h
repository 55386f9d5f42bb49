#pragma once
#include <memory>

// Whether a compositing manager runs on the display. Only then are the
// translucent pixels of a window blended with what lies under it; without
// one they reach the screen as they are (transparent black shows black).
class Compositor {
public:
    // The implementation of this platform.
    static std::unique_ptr<Compositor> create();

    virtual ~Compositor() = default;

    // True while a compositing manager runs on the display's default
    // screen; false also when the display cannot be reached.
    virtual bool running() = 0;
};
