#include "RyNoticeManager.h"

#include "NcWindowPlace.h"
#include "RyFloatTip.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTimer>

#include <algorithm>

namespace {

// What a toast keeps free above the lower edge of the parent it is on.
constexpr int kRoomMargin = 10;

const char* const kName = "noticeManager";

// Where w is on the screen as the X server has its window: Qt's own idea of
// a top-level window's place can be stale under a window manager, and a
// part of another window would seem to be where it is not.
QRect onScreen(const QWidget* w)
{
    return QRect(NcWindowPlace::mapToScreen(w, QPoint(0, 0)), w->size());
}

bool partShows(const QWidget* part)
{
    const QWidget* window = part->window();
    return part->isVisible() && window->isVisible() && !window->isMinimized();
}

template <typename T>
void forget(std::vector<T*>& v, const T* item)
{
    v.erase(std::remove(v.begin(), v.end(), item), v.end());
}

// Toasts stay inside the parent they are shown on, clear of its lower edge
// (where a window's shadow is); a toast of its own, on its screen.
QRect roomOf(const RyFloatTip* tip)
{
    if (const QWidget* parent = tip->parentWidget())
        return onScreen(parent).adjusted(0, 0, 0, -kRoomMargin);
    const QPoint at = tip->pos() + QPoint(tip->width() / 2, 0);
    QScreen* screen = QGuiApplication::screenAt(at);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

}  // namespace

RyNoticeManager::RyNoticeManager(QWidget* window)
    : QObject(window)
    , m_retry(new QTimer(this))
{
    setObjectName(QString::fromLatin1(kName));
    m_retry->setSingleShot(true);
    m_retry->setInterval(kRetryMs);
    connect(m_retry, &QTimer::timeout, this, &RyNoticeManager::serve);
}

RyNoticeManager* RyNoticeManager::of(QWidget* widget)
{
    if (!widget)
        return nullptr;
    QWidget* window = widget->window();
    for (QObject* child : window->children())
        if (auto* manager = qobject_cast<RyNoticeManager*>(child))
            return manager;
    return new RyNoticeManager(window);
}

void RyNoticeManager::keepClear(QWidget* part, int margin)
{
    m_parts.erase(std::remove_if(m_parts.begin(), m_parts.end(),
                                 [part](const Part& p) { return !p.widget || p.widget == part; }),
                  m_parts.end());
    if (part)
        m_parts.push_back({part, margin});
}

void RyNoticeManager::addCompactor(QObject* owner, std::function<void()> compact)
{
    m_compactors.push_back({owner, std::move(compact)});
}

bool RyNoticeManager::isWaiting(const RyFloatTip* tip) const
{
    return std::find(m_waiting.begin(), m_waiting.end(), tip) != m_waiting.end();
}

bool RyNoticeManager::anyShown() const
{
    return std::any_of(m_tips.begin(), m_tips.end(), [](const RyFloatTip* t) { return t->isVisible(); });
}

RyFloatTip* RyNoticeManager::post(RyFloatTip* tip, int msec)
{
    tip->m_manager = this;
    tip->m_msec = msec;
    tip->m_wanted = tip->pos();
    if (std::find(m_tips.begin(), m_tips.end(), tip) == m_tips.end())
        m_tips.push_back(tip);

    // A text the window shows or waits to show already is told once.
    for (RyFloatTip* other : m_tips) {
        if (other == tip || other->text() != tip->text())
            continue;
        if (other->isVisible())
            other->restartLifetime();
        else if (!isWaiting(other))
            continue;
        discard(tip);
        return other;
    }
    // Behind those that wait already, so that none overtakes.
    if (m_waiting.empty() && findPlace(tip)) {
        showNow(tip);
        return tip;
    }
    tip->move(tip->m_wanted);
    m_waiting.push_back(tip);
    boundLine();
    retryIfIdle();
    // It may have gone into one that counts it, or made room for newer ones.
    return isWaiting(tip) ? tip : nullptr;
}

void RyNoticeManager::withdraw(RyFloatTip* tip)
{
    if (isWaiting(tip))
        discard(tip);
}

void RyNoticeManager::discard(RyFloatTip* tip)
{
    forget(m_waiting, tip);
    tip->hide();
    tip->deleteLater();
}

void RyNoticeManager::boundLine()
{
    if (int(m_waiting.size()) <= kMaxWaiting)
        return;
    m_compactors.erase(std::remove_if(m_compactors.begin(), m_compactors.end(),
                                      [](const Compactor& c) { return !c.owner; }),
                       m_compactors.end());
    for (const Compactor& c : std::vector<Compactor>(m_compactors))
        if (c.owner && int(m_waiting.size()) > kMaxWaiting)
            c.compact();
    // Still too many: the oldest go first.
    while (int(m_waiting.size()) > kMaxWaiting)
        discard(m_waiting.front());
}

void RyNoticeManager::showNow(RyFloatTip* tip)
{
    tip->show();
    tip->startLifetime(tip->m_msec);
}

void RyNoticeManager::tipEnded(RyFloatTip*)
{
    if (!m_waiting.empty())
        serveSoon();
}

void RyNoticeManager::tipDestroyed(RyFloatTip* tip)
{
    const bool wasShown = tip->isVisible();
    forget(m_tips, tip);
    forget(m_waiting, tip);
    if (wasShown)
        tipEnded(tip);
}

void RyNoticeManager::serveSoon()
{
    if (m_servePending)
        return;
    m_servePending = true;
    QTimer::singleShot(0, this, [this] {
        m_servePending = false;
        serve();
    });
}

void RyNoticeManager::serve()
{
    // First come first: once one finds no place, the later ones wait on
    // behind it.
    while (!m_waiting.empty()) {
        RyFloatTip* tip = m_waiting.front();
        if (!findPlace(tip))
            break;
        m_waiting.erase(m_waiting.begin());
        showNow(tip);
    }
    retryIfIdle();
}

void RyNoticeManager::retryIfIdle()
{
    // While a toast is shown, its end serves the line; with none shown what
    // is in the way is a part kept clear, which may go at any time.
    if (m_waiting.empty() || anyShown()) {
        m_retry->stop();
        return;
    }
    if (!m_retry->isActive())
        m_retry->start();
}

bool RyNoticeManager::findPlace(RyFloatTip* tip) const
{
    const QRect room = roomOf(tip);
    std::vector<QRect> obstacles;
    for (const RyFloatTip* other : m_tips)
        if (other != tip && other->isVisible())
            obstacles.push_back(onScreen(other).adjusted(0, -kStackGap, 0, kStackGap));
    for (const Part& part : m_parts)
        if (part.widget && partShows(part.widget))
            obstacles.push_back(onScreen(part.widget).adjusted(0, -part.margin, 0, part.margin));

    // Where it was asked for, in screen coordinates.
    QWidget* const parent = tip->parentWidget();
    const QPoint origin = parent ? NcWindowPlace::mapToScreen(parent, QPoint(0, 0)) : QPoint(0, 0);
    const QRect wanted(tip->m_wanted + origin, tip->size());
    auto blocker = [&obstacles](const QRect& r) -> const QRect* {
        for (const QRect& o : obstacles)
            if (r.intersects(o))
                return &o;
        return nullptr;
    };
    auto settle = [&](const QRect& r) {
        tip->move(r.topLeft() - origin);
        return true;
    };
    // Down past everything in the way until nothing is; else up.
    QRect down = wanted;
    for (const QRect* o = blocker(down); o; o = blocker(down))
        down.moveTop(o->bottom() + 1);
    if (room.isEmpty() || down.bottom() <= room.bottom())
        return settle(down);
    QRect up = wanted;
    for (const QRect* o = blocker(up); o; o = blocker(up))
        up.moveBottom(o->top() - 1);
    if (up.top() >= room.top())
        return settle(up);
    tip->move(tip->m_wanted);
    return false;
}
