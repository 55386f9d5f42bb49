#include "RyWindowStack.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QList>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include "WindowManager.h"

namespace {

bool staysOnTop(const QWidget* w)
{
    return w->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
}

bool isStackedWindow(const QWidget* w)
{
    return w->isWindow() && w->windowType() != Qt::Desktop;
}

// Menus, drop-down lists, popups and tool tips: open for a moment, on top
// of everything while they are, the stay-on-top windows included.
bool isTransient(const QWidget* w)
{
    const Qt::WindowType type = w->windowType();
    return type == Qt::Popup || type == Qt::ToolTip;
}

class Stack : public QObject {
public:
    // The stay-on-top windows, the one shown last at the end.
    QList<QPointer<QWidget>> onTop;

    void shown(QWidget* w)
    {
        if (isTransient(w)) {
            transient.removeAll(w);
            transient.append(w);
            w->raise();
            return;
        }
        if (staysOnTop(w)) {
            onTop.removeAll(w);
            onTop.append(w);
        }
        // The native window exists once it is being shown; a raise before
        // the map puts it on top as it appears.
        w->raise();
        raiseOnTop();
    }

    // The stay-on-top windows above everything, the one shown last on top,
    // the one above all above them, and an open menu or list above that.
    void raiseOnTop()
    {
        onTop.removeAll(nullptr);
        for (const QPointer<QWidget>& w : qAsConst(onTop))
            if (w->isVisible() && staysOnTop(w) && w != aboveAll)
                w->raise();
        if (aboveAll && aboveAll->isVisible())
            aboveAll->raise();
        transient.removeAll(nullptr);
        for (const QPointer<QWidget>& w : qAsConst(transient))
            if (w->isVisible())
                w->raise();
    }

    // The menus and lists shown, the one shown last at the end.
    QList<QPointer<QWidget>> transient;
    // Above every other window but the menus and lists.
    QPointer<QWidget> aboveAll;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && watched->isWidgetType()) {
            // Only a show the program asks for. Qt also sends a spontaneous
            // one when a window's state leaves "minimised" (a stale one
            // dropped below, or a window manager's restore, which stacks
            // the window itself): raising then would put a window back on
            // top that the room has brought something else above since.
            auto* w = static_cast<QWidget*>(watched);
            if (isStackedWindow(w) && !event->spontaneous())
                shown(w);
        } else if (event->type() == QEvent::WindowStateChange && watched->isWidgetType()) {
            auto* w = static_cast<QWidget*>(watched);
            if (isStackedWindow(w) && w->isMinimized())
                QTimer::singleShot(0, w, [w] { dropStaleMinimized(w); });
        }
        return false;
    }

    // Without a window manager nobody answers the platform's request to
    // iconify a window, and Qt goes on reporting it minimised with each
    // later change of its full-screen state: a wall brought back full
    // screen came back "minimised" though on the screen. A window on the
    // screen there is not minimised.
    static void dropStaleMinimized(QWidget* w)
    {
        if (w->isVisible() && w->isMinimized() && !RyWindowStack::windowManagerRunning())
            w->setWindowState(w->windowState() & ~Qt::WindowMinimized);
    }
};

// It goes with the application it belongs to (the program builds a new
// application object when the display changed).
QPointer<Stack> g_stack;

Stack& stack()
{
    if (!g_stack) {
        g_stack = new Stack;
        g_stack->setParent(qApp);
    }
    return *g_stack;
}

}  // namespace

namespace RyWindowStack {

void install()
{
    static QPointer<QObject> installedOn;
    if (!qApp || installedOn == qApp)
        return;
    installedOn = qApp;
    qApp->installEventFilter(&stack());
}

void raise(QWidget* window)
{
    if (!window)
        return;
    window->raise();
    stack().raiseOnTop();
}

void showFullScreen(QWidget* window)
{
    if (!window)
        return;
    // Without a window manager nobody sizes a full-screen window: it takes
    // its screen's geometry itself (also when the screen changed since).
    if (!window->isFullScreen() || !windowManagerRunning())
        if (QScreen* s = window->screen())
            window->setGeometry(s->geometry());
    window->showFullScreen();
    raise(window);
}

void minimize(QWidget* window)
{
    if (!window)
        return;
    if (windowManagerRunning()) {
        window->showMinimized();
        return;
    }
    window->setWindowState(window->windowState() | Qt::WindowMinimized);
    window->hide();
}

void keepOnTopAbove()
{
    stack().raiseOnTop();
}

void setAboveAll(QWidget* window)
{
    stack().aboveAll = window;
    stack().raiseOnTop();
}

bool windowManagerRunning()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return true;  // other platforms bring their own
    static const std::unique_ptr<WindowManager> manager = WindowManager::create();
    return manager->running();
}

}  // namespace RyWindowStack
