#pragma once
// A small window to steer: a pad that records presses, a line edit, a
// button with a pointing-hand cursor and a scroll area, at fixed places.
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVector>
#include <QWidget>

class ClickPad : public QWidget {
public:
    struct Press {
        Qt::MouseButton button;
        QPoint global;
    };
    using QWidget::QWidget;
    QVector<Press> presses;
    QVector<Qt::MouseButton> releases;
    QVector<QPoint> wheels;  // angle deltas

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
};

class InputTestWindow : public QWidget {
public:
    // Where the window's top-left corner lies on the screen.
    static constexpr int Left = 1000;
    static constexpr int Top = 500;

    InputTestWindow();

    ClickPad* pad;
    QLineEdit* edit;
    QPushButton* button;
    QScrollArea* scroll;
    int buttonClicks = 0;
};
