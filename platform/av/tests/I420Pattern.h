#pragma once
#include <QByteArray>
#include <QColor>

// A packed I420 test frame split into four quadrants: red top left, green
// top right, blue bottom left, white bottom right.
QByteArray i420Quadrants(int width, int height);
// One flat colour.
QByteArray i420Flat(int width, int height, const QColor& colour);

inline const QColor kQuadRed(255, 0, 0);
inline const QColor kQuadGreen(0, 255, 0);
inline const QColor kQuadBlue(0, 0, 255);
inline const QColor kQuadWhite(255, 255, 255);
