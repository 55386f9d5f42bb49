#include "RyAirPicBounds.h"

#include <QDebug>
#include <QFile>
#include <QImageReader>

namespace RyAirPicBounds {

namespace {

// A GIF is decoded onto its logical screen, whatever size its frames
// declare: the screen's size is in bytes 6 to 9 of the file.
QSize gifScreen(const QString& file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return QSize();
    const QByteArray head = f.read(10);
    if (head.size() < 10 || !head.startsWith("GIF"))
        return QSize();
    const auto u16 = [&](int at) { return int(quint8(head[at])) | (int(quint8(head[at + 1])) << 8); };
    return QSize(u16(6), u16(8));
}

Verdict verdictOf(QImageReader& reader, const QString& file, QSize* size)
{
    QSize declared = reader.size();
    if (declared.isValid() && reader.format() == "gif")
        declared = declared.expandedTo(gifScreen(file));
    if (size)
        *size = declared;
    if (!declared.isValid() || declared.isEmpty())
        return Unreadable;
    if (qint64(declared.width()) * qint64(declared.height()) > kMaxPixels)
        return TooLarge;
    return Readable;
}

} // namespace

Verdict check(const QString& file, QSize* size)
{
    QImageReader reader(file);
    return verdictOf(reader, file, size);
}

QImage read(const QString& file, const QSize& scaledTo)
{
    QImageReader reader(file);
    QSize declared;
    const Verdict verdict = verdictOf(reader, file, &declared);
    if (verdict != Readable) {
        if (verdict == TooLarge)
            qWarning() << "picture too large ==========" << file << declared;
        return QImage();
    }
    if (scaledTo.isValid() && !scaledTo.isEmpty())
        reader.setScaledSize(scaledTo);
    return reader.read();
}

} // namespace RyAirPicBounds
