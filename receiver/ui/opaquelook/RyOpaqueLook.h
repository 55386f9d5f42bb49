#pragma once
// The receiver's windows with a translucent background (rounded corners,
// shadows, dimming) where no compositing manager runs. Without one the X
// server shows a window's pixels as they are, its transparent ones black:
// black specks outside rounded corners, a black band where a shadow
// fades, a black screen where one should be dimmed. These helpers give
// such windows an opaque look that reads the same, and leave them
// translucent where a compositor runs. Whether one runs is asked each
// time a window is shown, so a compositor that comes or goes is followed.
class QWidget;

namespace RyOpaqueLook {

// True while a compositing manager blends translucent windows (always on
// platforms other than X11, which bring their own).
bool compositorRunning();

// Without a compositor, window is cut to the pixels it paints with an
// opacity of at least minAlpha (1 to 255), so that beyond its rounded
// corners and its shadow the screen shows what lies under it. The cut is
// made whenever the window is shown or resized; a child widget is left
// alone. With a compositor the window keeps its full rectangle.
void cutToPainted(QWidget* window, int minAlpha);

// Without a compositor, a window that dims what lies under it paints,
// below its own painting, the picture of the screen behind it taken as it
// is shown; dimming that then darkens the screen as a compositor would.
void showWhatLiesBehind(QWidget* window);

}  // namespace RyOpaqueLook
