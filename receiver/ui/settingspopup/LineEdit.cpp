#include "LineEdit.h"

LineEdit::LineEdit(QWidget* parent)
    : QLineEdit(parent)
{
}

void LineEdit::mousePressEvent(QMouseEvent* event)
{
    emit mousePress();
    QLineEdit::mousePressEvent(event);
}
