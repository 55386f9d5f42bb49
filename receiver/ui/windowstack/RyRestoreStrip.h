#pragma once
// The receiver's own stand-in for a taskbar. A room PC often runs no
// window manager, or one without a panel: a minimised window of the
// receiver would then leave nothing on the screen that brings it back. So
// while one of its windows is minimised, a small strip that stays on top
// offers one button per such window, named by the window's owner (the wall
// tells there how many casts go on behind it); one click brings that
// window back. The strip stands beside the floating code window, the one
// thing of the receiver that is always on the screen.
#include <QString>

#include <functional>

class QWidget;

namespace RyRestoreStrip {

// The strip's window and its buttons, for whoever looks for them.
inline const char* const kStripName = "restoreStrip";
inline const char* const kEntryName = "restoreEntry";
// Pixels between the strip and the window it stands beside.
constexpr int kGap = 8;

using Restore = std::function<void()>;

// While window is minimised the strip offers a button with text; a click
// on it runs restore (by default: the window shown normal, raised above
// the others and activated). An empty text takes the entry away. The
// buttons keep the order of the windows' first entries.
void setEntry(QWidget* window, const QString& text, Restore restore = {});

// The strip stands beside anchor while anchor is on the screen: at its top,
// on its side towards the middle of the screen. Without it, at the top right
// of the primary screen.
void setAnchor(QWidget* anchor);

// The strip's window while it exists (it is made when first needed).
QWidget* window();

}  // namespace RyRestoreStrip
