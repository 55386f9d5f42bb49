#pragma once
#include <QImage>
#include <QSize>
#include <QString>

// Pictures come from senders: before one is decoded, the size it declares
// is read (QImageReader::size, no decoding), and a picture above kMaxPixels
// or one whose size cannot be read is never decoded. Any thread.
namespace RyAirPicBounds {

constexpr qint64 kMaxPixels = 64LL * 1000 * 1000;

enum Verdict { Readable, Unreadable, TooLarge };

// What the picture's header says; size, when given, gets the declared size.
Verdict check(const QString& file, QSize* size = nullptr);

// The picture decoded, scaled to scaledTo (aspect ratio as given) when that
// is valid; a null image when check() does not find it Readable or the
// decoding fails.
QImage read(const QString& file, const QSize& scaledTo = QSize());

} // namespace RyAirPicBounds
