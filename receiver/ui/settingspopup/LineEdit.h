#pragma once
#include <QLineEdit>

// The face of a drop-down list: announces every mouse press, so that a click
// anywhere on the text opens the list.
class LineEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit LineEdit(QWidget* parent = nullptr);

signals:
    void mousePress();

protected:
    void mousePressEvent(QMouseEvent* event) override;
};
