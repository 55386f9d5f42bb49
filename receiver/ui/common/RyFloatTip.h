#pragma once
#include <QWidget>

namespace Ui {
class RyFloatTip;
}

// A toast: a short white text on a dark rounded box that hides and deletes
// itself after the given time. Several may be visible at once: each new one
// goes below those it would cover.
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
    // Moves the tip down below every other toast it would cover, so that
    // toasts shown together stay readable; when the tip would leave its
    // parent (or, without one, the screen), the oldest toasts in the way
    // make room.
    void stackClearOfOthers();

    // The order in which toasts were shown; the oldest makes room first.
    quint64 m_shown = 0;

    Ui::RyFloatTip* ui;
};
