#pragma once
// The X server's pointer, read and placed through Xlib (kept out of the
// Qt sources: Xlib's macros clash with Qt's names).
namespace hubtest {

// Root coordinates; false when the display cannot be opened.
bool pointerPosition(int* x, int* y);
void warpPointer(int x, int y);

}  // namespace hubtest
