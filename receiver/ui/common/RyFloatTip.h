#pragma once
#include <QWidget>

namespace Ui {
class RyFloatTip;
}

// A toast: a short white text on a dark rounded box that hides and deletes
// itself after the given time. Several may be visible at once: each new one
// goes below those it would cover. One that finds no room left below waits
// until earlier ones have gone, and then stays its whole time too: every
// toast is seen. A toast blocks nothing: the windows under it keep taking
// clicks and keys.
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

    // Whether the tip waits for room to be shown.
    bool isWaiting() const;

private:
    // Shows the tip at the place asked for (its position now, when placed),
    // below the toasts in the way, for msec; or, when its parent (without
    // one: the screen) has no room left below them, queues it.
    void present(int msec, bool placed);
    // Moves the tip from the place asked for down below every shown toast
    // it would cover; false when it then leaves its room while others are
    // shown.
    bool findPlace();
    void startLifetime(int msec);
    // Shows the waiting toasts, first come first, that now find room.
    static void serveWaiting();
    static void serveWaitingLater();

    QPoint m_wanted;
    int m_msec = 0;

    Ui::RyFloatTip* ui;
};
