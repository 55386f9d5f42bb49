#pragma once
// What the window tests ask the test's X server, apart from the Qt
// headers: whether a selection has an owner (a window manager owns WM_S0,
// a compositing manager _NET_WM_CM_S0) and where a top-level window of a
// given title lies.
#include <QRect>

#include <string>

namespace apptest {

bool selectionOwned(const char* selection);
// The root-relative geometry of the first viewable window whose title
// (_NET_WM_NAME, else WM_NAME) is title in UTF-8; empty when none is.
QRect windowTitled(const std::string& title);

}  // namespace apptest
