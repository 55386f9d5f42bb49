#include "InputTestWindow.h"

#include <QMouseEvent>
#include <QWheelEvent>

void ClickPad::mousePressEvent(QMouseEvent* e)
{
    presses.append({e->button(), e->globalPos()});
}

void ClickPad::mouseReleaseEvent(QMouseEvent* e)
{
    releases.append(e->button());
}

void ClickPad::wheelEvent(QWheelEvent* e)
{
    wheels.append(e->angleDelta());
}

InputTestWindow::InputTestWindow()
{
    setGeometry(Left, Top, 800, 600);
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    setCursor(Qt::ArrowCursor);

    edit = new QLineEdit(this);
    edit->setGeometry(20, 20, 300, 30);

    button = new QPushButton(QStringLiteral("Push"), this);
    button->setGeometry(400, 20, 120, 40);
    button->setCursor(Qt::PointingHandCursor);
    QObject::connect(button, &QPushButton::clicked, [this] { ++buttonClicks; });

    // Holds the screen pixel (1280, 720).
    pad = new ClickPad(this);
    pad->setGeometry(200, 150, 160, 140);

    scroll = new QScrollArea(this);
    scroll->setGeometry(20, 320, 400, 250);
    auto* content = new QWidget;
    content->setFixedSize(3000, 3000);
    scroll->setWidget(content);
}
