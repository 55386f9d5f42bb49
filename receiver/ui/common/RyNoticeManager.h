#pragma once
// The notices (toasts) of one window, as a status bar owns its messages:
// the toasts it shows, the line of those that wait for a place and the
// parts of the window (or of windows over it) that no toast may cover.
//
// A toast goes below the toasts it would cover and past the parts kept
// clear. One that finds no room waits, behind those that wait already, and
// is shown when a shown toast ends: nothing looks for a place while a toast
// is shown. Only when some wait and none is shown (a part kept clear is in
// the way) does the line look again, every kRetryMs.
//
// The line is short (kMaxWaiting), so that the window is clear a few
// seconds after the last toast was asked for, however many came before:
// - a toast whose text a shown or waiting toast already reads is not shown
//   again: the shown one stays its time from now on;
// - when the line is too long, its compactors (see addCompactor) may fold
//   waiting toasts into fewer; when that is not enough the oldest go.
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <vector>

class QTimer;
class RyFloatTip;

class RyNoticeManager : public QObject {
    Q_OBJECT
public:
    // Toasts of one window that may wait for a place at most.
    static constexpr int kMaxWaiting = 4;
    // Space between toasts stacked one below the other, and the default
    // space around a part kept clear of them.
    static constexpr int kStackGap = 6;
    // How often waiting toasts look for a place again while none is shown.
    static constexpr int kRetryMs = 500;

    // The manager of widget's window, made on first use as a child of the
    // window (null for a null widget).
    static RyNoticeManager* of(QWidget* widget);

    // From now on no toast of this window lies over part, nor within margin
    // pixels above or below it (while part shows); part may be in another window over this one.
    void keepClear(QWidget* part, int margin = kStackGap);

    // Shows tip (placed at its position now) clear of the toasts and parts
    // in the way, for msec; or queues it when there is no such place. The
    // toast that shows its text in the end: tip, one that shows or waits
    // with the same text already, or null when the line let it go.
    RyFloatTip* post(RyFloatTip* tip, int msec);

    bool isWaiting(const RyFloatTip* tip) const;
    int waitingCount() const { return int(m_waiting.size()); }
    // The toasts that wait, first come first.
    const std::vector<RyFloatTip*>& waiting() const { return m_waiting; }
    // Takes a waiting toast out of the line and deletes it.
    void withdraw(RyFloatTip* tip);

    // A compactor folds some of the waiting toasts into fewer (with
    // withdraw) when the line is longer than its bound; it lives as long
    // as owner.
    void addCompactor(QObject* owner, std::function<void()> compact);

private:
    explicit RyNoticeManager(QWidget* window);
    friend class RyFloatTip;

    // A tip of this window was hidden or is going: its place is free.
    void tipEnded(RyFloatTip* tip);
    void tipDestroyed(RyFloatTip* tip);
    // Shows tip now, for its time.
    void showNow(RyFloatTip* tip);
    // Moves tip from the place asked for to the nearest one down or up that
    // meets no shown toast and no part kept clear; false when there is none
    // inside its room.
    bool findPlace(RyFloatTip* tip) const;
    // Shows the waiting toasts, first come first, that now find room.
    void serve();
    // One serve() from the event loop, however often asked before it runs.
    void serveSoon();
    // Looks again after a while when toasts wait and none is shown.
    void retryIfIdle();
    bool anyShown() const;
    void boundLine();
    void discard(RyFloatTip* tip);

    struct Part {
        QPointer<QWidget> widget;
        int margin;
    };
    struct Compactor {
        QPointer<QObject> owner;
        std::function<void()> compact;
    };
    std::vector<RyFloatTip*> m_tips;     // every toast of the window
    std::vector<RyFloatTip*> m_waiting;  // those that wait, in order
    std::vector<Part> m_parts;
    std::vector<Compactor> m_compactors;
    bool m_servePending = false;
    QTimer* m_retry = nullptr;
};
