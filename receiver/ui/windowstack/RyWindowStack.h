#pragma once
// The order of the receiver's top-level windows on the screen. This file
// owns it: the window shown or brought forward last lies on top, and the
// windows that stay on top (the floating code window, the whiteboard
// overlay, the control badge) lie above all others but the menus, drop-down
// lists and popups open at the time, which lie above them.
//
// A window manager keeps that order from the hints a window gives; a bare
// X server, as room PCs run, keeps none of them: a window that is mapped
// stays where it was in the stack when it was created, a full-screen hint
// changes no size and a minimise request is ignored. So the receiver
// raises, sizes and hides its windows itself, and it does the same under a
// window manager, where each of these requests is what the manager would
// have done anyway.
class QWidget;

namespace RyWindowStack {

// From now on every top-level window that is shown is raised above the
// others, as a window manager places a newly mapped window, and the
// stay-on-top windows are raised above it again. Once per application;
// later calls do nothing.
void install();

// window above every other window but the stay-on-top ones (and, when it
// stays on top itself, above those shown before it).
void raise(QWidget* window);

// Shows window full screen: over the whole of its screen and raised.
// Activation stays with the caller.
void showFullScreen(QWidget* window);

// Minimises window. Without a window manager nobody would take it off the
// screen, so it is hidden; its state stays minimised, so that showNormal
// or showFullScreen brings it back as they bring back a minimised window.
void minimize(QWidget* window);

// Raises the visible stay-on-top windows in the order they were shown, and
// the open menus and lists above them.
void keepOnTopAbove();

// window (one that stays on top) lies above every other window of the
// application, the stay-on-top ones shown after it included; only the open
// menus and lists lie above it. Null gives up that place.
void setAboveAll(QWidget* window);

// Whether a window manager runs (asked anew on every call).
bool windowManagerRunning();

}  // namespace RyWindowStack
