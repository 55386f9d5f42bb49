#pragma once
#include <QColor>
#include <QImage>
#include <QSize>
#include <QString>

// Draws a text as a QR code picture (error correction level H, 8-bit mode).
class KdQRCodeWriter {
public:
    // An RGB32 image of the given size: white with the dark modules in
    // colour, drawn from the top-left corner over a square whose side is the
    // height when the width is at least twice the height, else the width.
    // A text that cannot be encoded gives an all-white image.
    static QImage makeQRcode(const QString& text, const QSize& size, const QColor& colour);
};
