#pragma once
// Input on the test's X server for the program tests, kept apart from the
// Qt headers (Xlib's macros clash with Qt's names): the pointer moved,
// buttons, wheel and keys pressed through XTest, the pointer's position,
// the name of the cursor shown (XFixes), and the size of the X screen set
// through a mode of its RandR output.
#include <string>

namespace apptest {

void pointerTo(int x, int y);
// Button 1 left, 3 right, 4 and 5 the wheel up and down.
void pressButton(int button, bool down);
// A key by its keysym name ("a", "Return").
void pressKey(const char* keysym, bool down);
// Root coordinates of the pointer; false when the display cannot be opened.
bool pointerAt(int* x, int* y);
// The name the cursor shown at the pointer was loaded by (empty: none).
std::string cursorName();

// Gives the X server's output a mode of width x height and switches to
// it, as a monitor or projector of that size does; the output's screen is
// what programs see as their primary screen. False when xrandr failed.
bool switchOutputMode(int width, int height);
// Back to the output of the server's start and the screen of that size
// without a mode, as the other program tests expect it.
bool restoreOutput(int startWidth, int startHeight, int width, int height);

}  // namespace apptest
