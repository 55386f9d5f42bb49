#pragma once
#include "GdiScreen.h"

// Plain screen copy on X11: XGetImage of the root window into the bitmap,
// the XFixes cursor image blended over it. The screens are the X server's
// monitors (the whole root window when it lists none).
class X11GdiScreen : public GdiScreen {
public:
    X11GdiScreen();
    ~X11GdiScreen() override;
    X11GdiScreen(const X11GdiScreen&) = delete;
    X11GdiScreen& operator=(const X11GdiScreen&) = delete;

    std::vector<ScreenRect> screens(int* primary) override;
    int open(const ScreenRect& source) override;
    uint8_t* bits() override;
    int copyScreen() override;
    int drawCursor() override;
    void close() override;

private:
    bool connect();

    struct State;
    std::unique_ptr<State> d;
};
