#pragma once
#include <QTimer>
#include <QWidget>

// The spinner of a media cell's loading overlay: seven white dots of
// growing size on a ring, turned by 40 degrees every 100 ms.
class RyLoadingWidget : public QWidget {
    Q_OBJECT
public:
    explicit RyLoadingWidget(QWidget* parent = nullptr);

    void start();
    int angle() const { return m_angle; }
    bool isSpinning() const { return m_timer.isActive(); }

public slots:
    // One step of the spinner (the timer's tick).
    void advance();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_angle = 0;
    QTimer m_timer;
};
