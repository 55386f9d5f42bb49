#pragma once
#include <memory>

// Whether a window manager runs on the display. Only then are the hints a
// window gives about itself (full screen, minimised, stay on top) acted
// upon; without one a window stays where, and as large as, it was put,
// and the last window raised lies on top.
class WindowManager {
public:
    // The implementation of this platform.
    static std::unique_ptr<WindowManager> create();

    virtual ~WindowManager() = default;

    // True while a window manager runs on the display's default screen;
    // false also when the display cannot be reached.
    virtual bool running() = 0;
};
