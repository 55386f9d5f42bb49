#pragma once
#include "Compositor.h"

// A compositing manager of an X screen owns the selection
// _NET_WM_CM_S<screen number> while it runs. The display named by DISPLAY
// is asked on every call, on a connection of our own.
class X11Compositor : public Compositor {
public:
    bool running() override;
};
