#pragma once
// The white quiet zone a scanner needs around a QR symbol: four modules on
// every side, whatever the view shows beyond it. The writer draws the
// symbol edge to edge; the views put the zone around it with these.
#include <QImage>

namespace QrQuietZone {

inline constexpr int kModules = 4;

// Modules across the symbol of a picture made by KdQRCodeWriter (square,
// drawn from its top-left corner); 0 when it holds no symbol (the white
// picture of a text that could not be encoded).
int moduleCount(const QImage& code);

// Pixels of white a symbol drawn symbolSide pixels wide needs on each side.
int margin(const QImage& code, int symbolSide);

// A white side x side picture with the symbol as large as fits with its
// quiet zone inside.
QImage inside(const QImage& code, int side);

}  // namespace QrQuietZone
