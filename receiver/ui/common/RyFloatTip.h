#pragma once
#include <QWidget>

namespace Ui {
class RyFloatTip;
}

// A toast: a short white text on a dark rounded box that hides and deletes
// itself after the given time. Several may be visible at once.
class RyFloatTip : public QWidget {
    Q_OBJECT
public:
    explicit RyFloatTip(QWidget* parent = nullptr);
    ~RyFloatTip() override;

    // Text and size: 65 px high and at most 220 px wide when wrapped,
    // 50 px high otherwise.
    void setTipText(const QString& text, bool wrap);

    // Width of the box for a text that is textWidth pixels wide.
    static int boxWidth(int textWidth, bool wrap);

    // Toast at (x, y) of the parent: its top-left there when anchored, else
    // centred horizontally on x. Without a parent the toast is not moved.
    static RyFloatTip* showTip(const QString& text, int x, int y, QWidget* parent, int msec,
                               bool anchored);
    // Toast centred on the widget, in screen coordinates.
    static RyFloatTip* showTip(const QString& text, QWidget* widget, int msec);

private:
    void startLifetime(int msec);

    Ui::RyFloatTip* ui;
};
