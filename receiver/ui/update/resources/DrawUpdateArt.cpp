// Draws the update dialog's pictures at build time, so that no binary
// picture is kept in the tree: the two logos and the scroll-bar arrows.
// Usage: DrawUpdateArt <output folder>
#include <QColor>
#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

namespace {

bool drawLogo(const QString& path, const QColor& back, const QString& letter)
{
    QImage img(134, 134, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(back);
    p.drawRoundedRect(QRectF(4, 4, 126, 126), 28, 28);
    p.setPen(Qt::white);
    QFont font;
    font.setPixelSize(84);
    font.setBold(true);
    p.setFont(font);
    p.drawText(img.rect(), Qt::AlignCenter, letter);
    p.end();
    return img.save(path, "PNG");
}

// up: the arrow points up; hovered arrows are darker.
bool drawArrow(const QString& path, bool up, bool hovered)
{
    QImage img(10, 10, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, hovered ? 128 : 64));
    QPolygonF tri;
    if (up)
        tri << QPointF(5, 2) << QPointF(9, 8) << QPointF(1, 8);
    else
        tri << QPointF(1, 2) << QPointF(9, 2) << QPointF(5, 8);
    p.drawPolygon(tri);
    p.end();
    return img.save(path, "PNG");
}

}  // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    if (argc < 2)
        return 2;
    const QString out = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(out);
    bool ok = drawLogo(out + QStringLiteral("/visorralogo.png"), QColor(0xDE, 0x6F, 0x6F), QStringLiteral("V"));
    ok = drawLogo(out + QStringLiteral("/vezavudoze.png"), QColor(0xC8, 0x3C, 0x3C), QStringLiteral("R")) && ok;
    ok = drawArrow(out + QStringLiteral("/1.png"), true, false) && ok;
    ok = drawArrow(out + QStringLiteral("/2.png"), true, true) && ok;
    ok = drawArrow(out + QStringLiteral("/3.png"), false, false) && ok;
    ok = drawArrow(out + QStringLiteral("/4.png"), false, true) && ok;
    return ok ? 0 : 1;
}
