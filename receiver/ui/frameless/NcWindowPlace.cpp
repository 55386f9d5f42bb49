#include "NcWindowPlace.h"

#include <QEvent>
#include <QGuiApplication>
#include <QMoveEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include "X11ErrorTrap.h"

// Last: its macros clash with names in the Qt headers.
#include <X11/Xlib.h>

namespace {

// One connection of our own, opened on first use; null without X.
Display* display()
{
    static Display* const d = QGuiApplication::platformName() == QLatin1String("xcb") ? XOpenDisplay(nullptr)
                                                                                        : nullptr;
    return d;
}

class MoveFollower : public QObject {
public:
    MoveFollower(QWidget* popup, QWidget* window) : QObject(popup), m_popup(popup), m_window(window)
    {
        m_check.setSingleShot(true);
        connect(&m_check, &QTimer::timeout, this, [this] { placeFromServer(); });
        window->installEventFilter(this);
        popup->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (!m_popup || !m_window)
            return false;
        if (watched == m_popup && event->type() == QEvent::Show) {
            // Where it was put beside the window, which it keeps.
            m_offset = m_popup->pos() - NcWindowPlace::topLeftOnScreen(m_window);
            m_checks = 0;
        } else if (watched == m_window && event->type() == QEvent::Move && m_popup->isVisible()) {
            // At once where the move is going, then where the server
            // has the window once the window manager has done its part.
            m_popup->move(static_cast<QMoveEvent*>(event)->pos() + m_offset);
            m_checks = kChecks;
            m_check.start(kCheckMs);
        }
        return false;
    }

private:
    static constexpr int kChecks = 5;
    static constexpr int kCheckMs = 80;

    void placeFromServer()
    {
        if (!m_popup || !m_window || !m_popup->isVisible())
            return;
        const QPoint at = NcWindowPlace::topLeftOnScreen(m_window) + m_offset;
        if (at != m_popup->pos())
            m_popup->move(at);
        if (--m_checks > 0)
            m_check.start(kCheckMs);
    }

    QPointer<QWidget> m_popup;
    QPointer<QWidget> m_window;
    QPoint m_offset;
    int m_checks = 0;
    QTimer m_check;
};

}  // namespace

namespace NcWindowPlace {

QPoint topLeftOnScreen(const QWidget* widget)
{
    const QWidget* window = widget ? widget->window() : nullptr;
    if (!window)
        return QPoint();
    const QPoint qtIdea = window->geometry().topLeft();
    Display* d = display();
    if (!d || !window->testAttribute(Qt::WA_WState_Created) || !window->isVisible())
        return qtIdea;
    // A window that went away meanwhile is not an error worth a word. The
    // trap, not a handler of our own: Xlib has one for the whole process,
    // and the screen capture's thread traps its errors at the same time.
    X11ErrorTrap trap(d);
    int x = 0, y = 0;
    ::Window child = 0;
    const bool known =
        XTranslateCoordinates(d, ::Window(window->winId()), DefaultRootWindow(d), 0, 0, &x, &y, &child) != 0;
    return known && trap.error() == 0 ? QPoint(x, y) : qtIdea;
}

QPoint mapToScreen(const QWidget* widget, const QPoint& point)
{
    if (!widget)
        return point;
    return topLeftOnScreen(widget) + widget->mapTo(widget->window(), point);
}

void followMoves(QWidget* popup, QWidget* window)
{
    if (popup && window)
        new MoveFollower(popup, window);
}

}  // namespace NcWindowPlace
