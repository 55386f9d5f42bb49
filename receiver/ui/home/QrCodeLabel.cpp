#include "QrCodeLabel.h"

QrCodeLabel::QrCodeLabel(QWidget* parent)
    : QLabel(parent)
{
    setFixedSize(440, 440);
}

void QrCodeLabel::mouseReleaseEvent(QMouseEvent* event)
{
    QLabel::mouseReleaseEvent(event);
    emit hideLabel();
}
