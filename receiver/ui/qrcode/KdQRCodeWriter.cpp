#include "KdQRCodeWriter.h"

#include <QDebug>
#include <QPainter>

#include <qrencode.h>

QImage KdQRCodeWriter::makeQRcode(const QString& text, const QSize& size, const QColor& colour)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor("#000000"));
    QPainter painter(&image);
    if (!painter.isActive()) {
        qDebug() << "KdQRCodeWriter::makeQRcode: error";
        return image;
    }
    const QRect whole(QPoint(0, 0), size);
    const QByteArray utf8 = text.toUtf8();
    QRcode* qr = QRcode_encodeString(utf8.constData(), 1, QR_ECLEVEL_H, QR_MODE_8, 1);
    if (!qr) {
        qDebug() << "KdQRCodeWriter::makeQRcode: empty qrcode";
        painter.fillRect(whole, QColor("#ffffff"));
        painter.end();
        return image;
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor("#ffffff"));
    painter.drawRect(whole);

    const int n = qr->width > 0 ? qr->width : 1;
    const int side = size.width() / size.height() > 1 ? size.height() : size.width();
    const double module = double(side) / double(n);
    painter.setBrush(colour);
    for (int r = 0; r < n; ++r) {
        for (int c = 0; c < n; ++c) {
            if (qr->data[r * n + c] & 0x01)
                painter.drawRect(QRectF(c * module, r * module, module, module));
        }
    }
    QRcode_free(qr);
    painter.end();
    return image;
}
