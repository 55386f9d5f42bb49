#include "RyWindowStack.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QList>
#include <QPointer>
#include <QScreen>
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

class Stack : public QObject {
public:
    // The stay-on-top windows, the one shown last at the end.
    QList<QPointer<QWidget>> onTop;

    void shown(QWidget* w)
    {
        if (staysOnTop(w)) {
            onTop.removeAll(w);
            onTop.append(w);
        }
        // The native window exists once it is being shown; a raise before
        // the map puts it on top as it appears.
        w->raise();
        raiseOnTop();
    }

    // The stay-on-top windows above everything, the one shown last on top.
    void raiseOnTop()
    {
        onTop.removeAll(nullptr);
        for (const QPointer<QWidget>& w : qAsConst(onTop))
            if (w->isVisible() && staysOnTop(w))
                w->raise();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && watched->isWidgetType()) {
            auto* w = static_cast<QWidget*>(watched);
            if (isStackedWindow(w))
                shown(w);
        }
        return false;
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

bool windowManagerRunning()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return true;  // other platforms bring their own
    static const std::unique_ptr<WindowManager> manager = WindowManager::create();
    return manager->running();
}

}  // namespace RyWindowStack
