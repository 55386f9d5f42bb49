#pragma once
// Small pictures on disk for the pictures page and slide show tests.
#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QString>

#include <gtest/gtest.h>

// Saves a w x h picture whose left half is left and right half right.
inline void writePicture(const QString& path, int w, int h, const QColor& left, const QColor& right)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(left);
    QPainter painter(&image);
    painter.fillRect(w / 2, 0, w - w / 2, h, right);
    painter.end();
    // Files with a name that is no picture format still hold a PNG.
    const QByteArray suffix = QFileInfo(path).suffix().toLower().toLatin1();
    const char* format = QImageWriter::supportedImageFormats().contains(suffix) ? nullptr : "PNG";
    ASSERT_TRUE(image.save(path, format)) << path.toStdString();
}

inline void writePicture(const QString& path, int w, int h, const QColor& colour)
{
    writePicture(path, w, h, colour, colour);
}

// Share of the pixels in rect of image that are near colour.
inline double coverage(const QImage& image, const QRect& rect, const QColor& colour, int tolerance = 40)
{
    const QRect r = rect.intersected(image.rect());
    if (r.isEmpty())
        return 0.0;
    int hits = 0;
    for (int y = r.top(); y <= r.bottom(); ++y) {
        for (int x = r.left(); x <= r.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (qAbs(c.red() - colour.red()) <= tolerance && qAbs(c.green() - colour.green()) <= tolerance &&
                qAbs(c.blue() - colour.blue()) <= tolerance)
                ++hits;
        }
    }
    return double(hits) / (r.width() * r.height());
}

// A one-pixel GIF of one colour (Qt reads GIF but cannot write it).
inline void writeTinyGif(const QString& path, const QColor& colour)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QByteArray gif = QByteArray::fromHex("47494638396101000100800000");
    gif.append(char(colour.red())).append(char(colour.green())).append(char(colour.blue()));
    gif.append(QByteArray::fromHex("ffffff21f90400000000002c00000000010001000002024401003b"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(gif);
}
