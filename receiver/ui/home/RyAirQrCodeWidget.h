#pragma once
#include <QWidget>

class QImage;
class QrCodeLabel;

// The full-screen view of the home page's QR code: the screen dimmed, the
// code 440x440 in its centre on the white of its quiet zone.
class RyAirQrCodeWidget : public QWidget {
    Q_OBJECT
public:
    explicit RyAirQrCodeWidget(QWidget* parent = nullptr);

    void setImage(const QImage& image);
    QrCodeLabel* label() const { return m_label; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* m_quietZone;
    QrCodeLabel* m_label;
};
