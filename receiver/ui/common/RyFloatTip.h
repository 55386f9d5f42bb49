#pragma once
#include <QPointer>
#include <QWidget>

#include <functional>

namespace Ui {
class RyFloatTip;
}

// A toast: a short white text on a dark rounded box that hides and deletes
// itself after the given time. Several may be visible at once: each new one
// goes below those it would cover, and past the parts of a window that must
// stay readable (keepClearOfToasts). One that finds no room waits until
// earlier ones have gone, behind those of its room that wait already; the
// line of those that wait is short (kMaxWaiting per room), so that the room
// is clear a few seconds after the last toast was asked for, however many
// came before:
// - a toast whose text a shown or waiting toast of its room already reads
//   is not shown again: the shown one stays its time from now on;
// - a sender's joined toast and its left toast that both still wait take
//   each other back;
// - when the line is full, the joined and left toasts that wait become one
//   that counts them; when that is not enough the oldest waiting one goes.
// A toast blocks nothing: the windows under it keep taking clicks and keys.
class RyFloatTip : public QWidget {
    Q_OBJECT
public:
    // Toasts of one room that may wait for a place at most.
    static constexpr int kMaxWaiting = 4;

    // The text of one toast that stands for joined senders that joined and
    // left senders that left.
    using Summary = std::function<QString(int joined, int left)>;

    explicit RyFloatTip(QWidget* parent = nullptr);
    ~RyFloatTip() override;

    // Text and size: 65 px high and at most 220 px wide when wrapped,
    // 50 px high otherwise.
    void setTipText(const QString& text, bool wrap);
    QString text() const;

    // Width of the box for a text that is textWidth pixels wide.
    static int boxWidth(int textWidth, bool wrap);

    // Toast at (x, y) of the parent: its top-left there when anchored, else
    // centred horizontally on x. Without a parent the toast is not moved.
    // The toast that shows the text: the new one, or the one of the room
    // that already shows or waits with it.
    static RyFloatTip* showTip(const QString& text, int x, int y, QWidget* parent, int msec, bool anchored);
    // Toast centred on the widget, in screen coordinates; its room is the
    // widget's window.
    static RyFloatTip* showTip(const QString& text, QWidget* widget, int msec);
    // A toast that senderId joined (or left), shown like the first showTip
    // centred on x; summary words a run of them. Null when it took back a
    // waiting one of the same sender, or went into one that counts them.
    static RyFloatTip* showPresenceTip(const QString& text, const QString& senderId, bool joined, int x, int y,
                                       QWidget* parent, int msec, Summary summary);

    // From now on no toast lies over part (while it shows), wherever the
    // toast is asked for.
    static void keepClearOfToasts(QWidget* part);

    // Whether the tip waits for room to be shown.
    bool isWaiting() const;
    // How many toasts of room (a parent, or a widget's window) wait.
    static int waitingIn(const QWidget* room);

private:
    // Shows the tip at the place asked for (its position now, when placed),
    // clear of the toasts and parts in the way, for msec; or queues it when
    // there is no such place in its parent (without one: on the screen).
    // The toast that shows the text in the end, or null (see above).
    RyFloatTip* present(int msec, bool placed);
    // Moves the tip from the place asked for to the nearest one down or up
    // that meets no shown toast and no part kept clear; false when there
    // is none inside its room.
    bool findPlace();
    QRect roomRect() const;
    QWidget* room() const;
    void startLifetime(int msec);
    void restartLifetime();
    bool isPresence() const { return m_joined + m_left > 0; }
    // Shows the waiting toasts, first come first, that now find room.
    static void serveWaiting();
    static void serveWaitingLater();
    // Brings the line of waiting toasts of room back within its bound.
    static void boundWaiting(QWidget* room);

    QPoint m_wanted;
    int m_msec = 0;
    QPointer<QWidget> m_room;  // the window of a tip without parent
    QString m_sender;          // whose presence a single presence toast tells
    int m_joined = 0;          // senders it tells joined
    int m_left = 0;            // and left
    Summary m_summary;

    Ui::RyFloatTip* ui;
};
