#pragma once
#include "GdiScreen.h"

#include <string>
#include <vector>

struct _XDisplay;

// The monitors of the default screen as the X server lists them (RandR), in
// its order; the whole root window when RandR lists none. primary and names
// may be null.
std::vector<ScreenRect> x11Monitors(_XDisplay* display, int* primary, std::vector<std::string>* names);
