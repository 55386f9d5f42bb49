#pragma once
#include "WindowManager.h"

// A window manager of an X screen owns the selection WM_S<screen number>
// while it runs (older ones only name their check window in the root's
// _NET_SUPPORTING_WM_CHECK, which names itself). The display named by
// DISPLAY is asked on every call, on a connection of our own.
class X11WindowManager : public WindowManager {
public:
    bool running() override;
};
