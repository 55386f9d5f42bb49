#pragma once
#include <QPointer>
#include <QWidget>

#include "RyNoticeManager.h"

namespace Ui {
class RyFloatTip;
}

// A toast: a short white text on a dark rounded box that hides and deletes
// itself after the given time. Several may be visible at once; where each
// goes, and which wait for a place, the notice manager of its window
// decides (RyNoticeManager). A toast blocks nothing: the windows under it
// keep taking clicks and keys.
class RyFloatTip : public QWidget {
    Q_OBJECT
public:
    explicit RyFloatTip(QWidget* parent = nullptr);
    ~RyFloatTip() override;

    // Text and size: 65 px high and at most 220 px wide when wrapped,
    // 50 px high otherwise.
    void setTipText(const QString& text, bool wrap);
    QString text() const;
    // A new text on one line, the box kept centred where it was asked for.
    void retext(const QString& text);

    // Width of the box for a text that is textWidth pixels wide.
    static int boxWidth(int textWidth, bool wrap);

    // Toast at (x, y) of the parent: its top-left there when anchored, else
    // centred horizontally on x. Without a parent the toast is not moved.
    // The toast that shows the text: the new one, or the one of the window
    // that already shows or waits with it (null when it was let go).
    static RyFloatTip* showTip(const QString& text, int x, int y, QWidget* parent, int msec, bool anchored);
    // Toast centred on the widget, in screen coordinates; it is a notice of
    // the widget's window.
    static RyFloatTip* showTip(const QString& text, QWidget* widget, int msec);

    // Whether the tip waits for room to be shown.
    bool isWaiting() const;
    // The manager of the window the tip is a notice of (null for a free tip).
    RyNoticeManager* manager() const { return m_manager; }

protected:
    void hideEvent(QHideEvent* event) override;

private:
    friend class RyNoticeManager;
    friend class RyPresenceNotices;
    void startLifetime(int msec);
    void restartLifetime();

    QPoint m_wanted;  // where it was asked for, in its parent
    int m_msec = 0;
    QPointer<RyNoticeManager> m_manager;

    Ui::RyFloatTip* ui;
};
