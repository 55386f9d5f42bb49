#include "RyKeepClear.h"

#include "NcWindowPlace.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <cstdlib>

namespace RyKeepClear {

QPoint clearPlace(const QRect& window, const QRect& part, const QVector<QRect>& obstacles, const QRect& area,
                  int gap)
{
    const QPoint from = window.topLeft();
    auto partAt = [&](const QPoint& at) { return part.translated(at).adjusted(-gap, -gap, gap, gap); };
    auto clearAt = [&](const QPoint& at) {
        const QRect p = partAt(at);
        for (const QRect& o : obstacles)
            if (p.intersects(o))
                return false;
        return true;
    };
    auto fitsAt = [&](const QPoint& at) { return area.contains(QRect(at, window.size())); };
    if (clearAt(from))
        return from;

    // The places that put the part just past one side of an obstacle, and
    // from each of those just past a side of another: enough for the few
    // small windows that stay on top.
    auto stepsFrom = [&](const QPoint& at) {
        QVector<QPoint> steps;
        const QRect p = partAt(at);
        for (const QRect& o : obstacles) {
            if (!p.intersects(o))
                continue;
            steps << at + QPoint(0, o.bottom() + 1 - p.top()) << at + QPoint(0, o.top() - 1 - p.bottom())
                  << at + QPoint(o.right() + 1 - p.left(), 0) << at + QPoint(o.left() - 1 - p.right(), 0);
        }
        return steps;
    };
    QPoint best = from;
    int bestDistance = -1;
    auto consider = [&](const QPoint& at) {
        if (!fitsAt(at) || !clearAt(at))
            return false;
        const int distance = std::abs(at.x() - from.x()) + std::abs(at.y() - from.y());
        if (bestDistance < 0 || distance < bestDistance) {
            best = at;
            bestDistance = distance;
        }
        return true;
    };
    for (const QPoint& first : stepsFrom(from)) {
        if (consider(first))
            continue;
        for (const QPoint& second : stepsFrom(first))
            consider(second);
    }
    return best;
}

namespace {

bool isObstacle(const QWidget* w, const QWidget* window)
{
    if (w == window || !w->isWindow() || !w->isVisible() || w->isMinimized() ||
        !w->windowFlags().testFlag(Qt::WindowStaysOnTopHint))
        return false;
    const Qt::WindowType type = w->windowType();
    if (type == Qt::Popup || type == Qt::ToolTip)
        return false;
    // What covers the screen (the whiteboard overlay) is no obstacle: the
    // window would find no place beside it.
    const QScreen* screen = w->screen();
    if (!screen)
        return true;
    const QSize s = screen->geometry().size();
    return 2LL * w->width() * w->height() < 1LL * s.width() * s.height();
}

const char* const kKeeperName = "ryKeepClear";

class Keeper : public QObject {
public:
    explicit Keeper(QWidget* part) : QObject(part->window()), m_part(part)
    {
        setObjectName(QString::fromLatin1(kKeeperName));
        m_settle.setSingleShot(true);
        connect(&m_settle, &QTimer::timeout, this, [this] {
            // Not while a window is being dragged: once it is dropped.
            if (QGuiApplication::mouseButtons() != Qt::NoButton) {
                m_settle.start(kSettleMs);
                return;
            }
            place();
        });
        qApp->installEventFilter(this);
    }

    void place()
    {
        QWidget* window = m_part ? m_part->window() : nullptr;
        if (!window || !window->isVisible() || window->isMinimized() || window->isFullScreen())
            return;
        const QScreen* screen = window->screen();
        if (!screen)
            return;
        QVector<QRect> obstacles;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (isObstacle(w, window))
                obstacles << w->frameGeometry();
        if (obstacles.isEmpty())
            return;
        const QRect part(m_part->mapTo(window, QPoint(0, 0)), m_part->size());
        // Where the window really stands: Qt's own idea of that can be
        // stale under a window manager, and the part would seem clear.
        const QRect at(NcWindowPlace::topLeftOnScreen(window), window->frameGeometry().size());
        const QPoint to = clearPlace(at, part, obstacles, screen->availableGeometry());
        if (to != at.topLeft())
            window->move(to);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const QEvent::Type type = event->type();
        if (type != QEvent::Show && type != QEvent::Hide && type != QEvent::Move && type != QEvent::Resize)
            return false;
        if (!watched->isWidgetType() || !m_part)
            return false;
        auto* w = static_cast<QWidget*>(watched);
        if (!w->isWindow())
            return false;
        if (w == m_part->window()) {
            // Placed before it is mapped, and once more when it has settled.
            if (type == QEvent::Show)
                place();
            m_settle.start(kSettleMs);
        } else if (w->windowFlags().testFlag(Qt::WindowStaysOnTopHint)) {
            m_settle.start(kSettleMs);
        }
        return false;
    }

private:
    QPointer<QWidget> m_part;
    QTimer m_settle;
};

}  // namespace

void keepClear(QWidget* part)
{
    if (!part || !qApp)
        return;
    delete part->window()->findChild<QObject*>(QString::fromLatin1(kKeeperName), Qt::FindDirectChildrenOnly);
    (new Keeper(part))->place();
}

}  // namespace RyKeepClear
