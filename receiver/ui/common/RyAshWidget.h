#pragma once
#include <QWidget>

// The dim overlay laid over the main window's content while a modal flow
// runs: black at 60 % opacity with rounded corners.
class RyAshWidget : public QWidget {
    Q_OBJECT
public:
    explicit RyAshWidget(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};
