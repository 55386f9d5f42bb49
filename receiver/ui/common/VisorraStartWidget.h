#pragma once
#include <QWidget>

namespace Ui {
class VisorraStartWidget;
}

// The splash window shown while the receiver starts.
class VisorraStartWidget : public QWidget {
    Q_OBJECT
public:
    explicit VisorraStartWidget(QWidget* parent = nullptr);
    ~VisorraStartWidget() override;

private:
    Ui::VisorraStartWidget* ui;
};
