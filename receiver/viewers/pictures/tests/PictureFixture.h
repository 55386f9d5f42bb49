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

// A PNG of a few hundred bytes whose header declares w x h (8-bit grey);
// its data holds a single row, so decoding it would need the whole
// declared size in memory and then fail. With allRows the data is complete
// (black rows, which compress to a small file).
inline void writeDeclaredPng(const QString& path, quint32 w, quint32 h, bool allRows = false)
{
    auto crc = [](const QByteArray& bytes) {
        quint32 c = 0xffffffffu;
        for (const char ch : bytes) {
            c ^= quint8(ch);
            for (int k = 0; k < 8; ++k)
                c = (c >> 1) ^ (0xedb88320u & (0u - (c & 1u)));
        }
        return c ^ 0xffffffffu;
    };
    auto be32 = [](quint32 v) {
        QByteArray b(4, '\0');
        for (int i = 0; i < 4; ++i)
            b[i] = char((v >> (24 - 8 * i)) & 0xff);
        return b;
    };
    auto chunk = [&](const char* type, const QByteArray& data) {
        const QByteArray body = QByteArray(type) + data;
        return be32(quint32(data.size())) + body + be32(crc(body));
    };
    QByteArray ihdr = be32(w) + be32(h);
    ihdr.append(char(8)).append(char(0)).append(char(0)).append(char(0)).append(char(0));
    const QByteArray rows(allRows ? int((1 + w) * h) : 1 + 64, '\0');
    const QByteArray idat = qCompress(rows).mid(4);  // the zlib stream without Qt's length prefix
    QByteArray png = QByteArray::fromHex("89504e470d0a1a0a");
    png += chunk("IHDR", ihdr) + chunk("IDAT", idat) + chunk("IEND", QByteArray());
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(png);
}

// A GIF header whose logical screen is w x h, with one 1 x 1 frame.
inline void writeDeclaredGif(const QString& path, quint16 w, quint16 h)
{
    QByteArray gif("GIF89a");
    gif.append(char(w & 0xff)).append(char(w >> 8)).append(char(h & 0xff)).append(char(h >> 8));
    gif.append(QByteArray::fromHex("800000ff0000000000"));
    gif.append(QByteArray::fromHex("2c00000000010001000002024401003b"));
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(gif);
}
