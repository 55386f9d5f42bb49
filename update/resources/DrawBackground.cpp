// Draws the update dialog's background picture at build time, so that no
// binary picture is kept in the source tree: a dark blue field, lighter at
// the top where the title band is, with a thin highlight line.
#include <QColor>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    QImage image(589, 445, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient field(0, 0, 0, 445);
    field.setColorAt(0.0, QColor(30, 72, 140));
    field.setColorAt(0.3, QColor(20, 44, 92));
    field.setColorAt(1.0, QColor(12, 28, 62));
    p.setBrush(field);
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(QRectF(0, 0, 589, 445), 8, 8);
    QRadialGradient glow(QPointF(294, 40), 260);
    glow.setColorAt(0.0, QColor(90, 150, 240, 120));
    glow.setColorAt(1.0, QColor(90, 150, 240, 0));
    p.setBrush(glow);
    p.drawRect(QRectF(0, 0, 589, 130));
    p.setPen(QPen(QColor(120, 180, 255, 160), 1));
    p.drawLine(QPointF(40, 120), QPointF(549, 120));
    p.end();
    return image.save(QString::fromLocal8Bit(argv[1]), "PNG") ? 0 : 1;
}
