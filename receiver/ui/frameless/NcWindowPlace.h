#pragma once
// Where a top-level window really stands on the screen, and small windows
// that stay beside it.
//
// Qt's own idea of a top-level window's position comes from the window
// manager's configure notices, and in some starts under a reparenting
// manager it stays wrong for good (the window at (239, 98), Qt sure it is
// at (0, 0)). Anything placed from that idea (a popup under a title-bar
// button) then opens far from its anchor. The X server always knows: these
// helpers ask it, and fall back on Qt's idea where there is no X server.
#include <QPoint>

class QWidget;

namespace NcWindowPlace {

// The screen position of the top-left corner of the top-level window of
// widget, as the display server has it (Qt's idea where it cannot be asked,
// or while the window has no native window).
QPoint topLeftOnScreen(const QWidget* widget);

// The screen position of point in widget's coordinates, from where its
// top-level window really stands (compare QWidget::mapToGlobal).
QPoint mapToScreen(const QWidget* widget, const QPoint& point);

// From now on the visible popup moves with window: each move of window
// moves it by the same distance, so that it stays beside its anchor.
void followMoves(QWidget* popup, QWidget* window);

}  // namespace NcWindowPlace
