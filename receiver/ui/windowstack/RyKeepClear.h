#pragma once
// Keeps a part of a window (the main window's title bar with its buttons)
// out from under the small windows that stay on top of everything (the
// floating code window, the restore strip). Those lie above the window
// whatever happens, so on a short screen they would hide its buttons and
// take the clicks meant for them; instead the window steps aside, the
// shortest way that clears the part while the whole window stays on its
// screen.
#include <QPoint>
#include <QRect>
#include <QVector>

class QWidget;

namespace RyKeepClear {

// Pixels kept free between the part and a window kept on top.
constexpr int kGap = 10;
// How long the windows must rest before the part is cleared again (a drag
// in progress is waited out, so a window never jumps under the pointer).
constexpr int kSettleMs = 150;

// From now on part (a child of a top-level window) stays clear of the
// visible stay-on-top windows that are smaller than half of the screen:
// whenever its window is shown or comes to rest after a move, and whenever
// one of those windows is shown, moved or resized, its window moves the
// least way that clears part within the available area of its screen.
// Nothing moves when part is clear already, or when no place on the screen
// would clear it. One part per window; a later call replaces the earlier.
void keepClear(QWidget* part);

// The rule itself: the top-left for a window at `window` (screen
// coordinates) such that `part` (in window coordinates), grown by gap on
// every side, meets none of `obstacles` and the window lies within `area`;
// the nearest such place (fewest pixels moved along the two axes), or
// window.topLeft() when the part is clear there or no place clears it.
QPoint clearPlace(const QRect& window, const QRect& part, const QVector<QRect>& obstacles, const QRect& area,
                  int gap = kGap);

}  // namespace RyKeepClear
