#pragma once
#include <QLabel>

// The 440x440 QR code of the full-screen view; a click on it closes the view.
class QrCodeLabel : public QLabel {
    Q_OBJECT
public:
    explicit QrCodeLabel(QWidget* parent = nullptr);

signals:
    void hideLabel();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
};
