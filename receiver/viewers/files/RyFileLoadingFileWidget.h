#pragma once
#include <QWidget>

class QTimer;

// The ring of twelve growing dots that turns while the files page scans.
// Laid out in a 200 x 200 box of ring units scaled to the widget's smaller side.
class RyFileLoadingFileWidget : public QWidget {
    Q_OBJECT
public:
    explicit RyFileLoadingFileWidget(QWidget* parent = nullptr);
    ~RyFileLoadingFileWidget() override;

    void startSpinning();
    // The ring keeps its last angle.
    void stopSpinning();

    int angle() const { return m_angle; }
    bool isSpinning() const;

    // One animation step: 40 degrees on, wrapping at a full turn.
    void advance();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_angle = 0;
    const int m_dotCount = 12;
    const int m_radius = 30;
    QTimer* m_timer;
};
