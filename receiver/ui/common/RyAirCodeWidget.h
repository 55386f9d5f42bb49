#pragma once
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QWidget>

class QTimer;

namespace Ui {
class RyAirCodeWidget;
}

// The floating, always-on-top window that shows the connection code over
// whatever the room display shows. Dragged and dropped, it docks to the top,
// left or right edge of the screen; a double click brings the main window back.
class RyAirCodeWidget : public QWidget {
    Q_OBJECT
public:
    explicit RyAirCodeWidget(QWidget* parent = nullptr);
    ~RyAirCodeWidget() override;

    void setCode(const QString& code);
    // The code it holds (also while it cannot be used).
    QString code() const;
    // Whether senders can use the code now. While they cannot (the
    // receiver is not logged in to its server), the window shows that it
    // is connecting instead of the code.
    void setUsable(bool usable);
    bool usable() const { return m_usable; }
    // Big: 72 px code in 260x90; small: 48 px code in 200x70.
    void setLarge(bool big);
    // Shows the window 40 px left of the primary screen's top-right corner.
    void showAtTopRight();

    // Where a window of the given size dropped at pos docks within the
    // available area: the top, left or right edge, whichever is within
    // 400 px (the top first), never the bottom.
    static QPoint dockedPosition(const QRect& available, const QPoint& pos, const QSize& size);

    static constexpr int kDockDelayMs = 50;
    static constexpr int kCatchDistance = 400;

public slots:
    void updatePos();

signals:
    void showServer();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void showFace();

    Ui::RyAirCodeWidget* ui;
    QTimer* m_dockTimer;
    QString m_code;
    bool m_usable = true;
    bool m_big = true;
};
