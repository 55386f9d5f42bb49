#include "RyFloatTip.h"
#include "ui_RyFloatTip.h"

#include "RyOpaqueLook.h"

#include <QCoreApplication>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>

#include <algorithm>
#include <vector>

namespace {

// Space between toasts stacked one below the other, and around a part
// kept clear of them.
constexpr int kStackGap = 6;
// What a toast keeps free above the lower edge of the parent it is on.
constexpr int kRoomMargin = 10;
// How often waiting toasts look for a place again while no toast is shown
// (no toast going would give them one).
constexpr int kRetryMs = 500;

// Every toast that exists (GUI thread only).
std::vector<RyFloatTip*>& liveTips()
{
    static std::vector<RyFloatTip*> tips;
    return tips;
}

// Toasts waiting for room, in the order they were asked for. Only
// serveWaiting() takes them out to show them.
std::vector<RyFloatTip*>& waitingTips()
{
    static std::vector<RyFloatTip*> tips;
    return tips;
}

// What no toast may cover.
std::vector<QPointer<QWidget>>& keptClear()
{
    static std::vector<QPointer<QWidget>> parts;
    return parts;
}

void forget(std::vector<RyFloatTip*>& tips, RyFloatTip* tip)
{
    tips.erase(std::remove(tips.begin(), tips.end(), tip), tips.end());
}

QRect onScreen(const QWidget* w)
{
    return QRect(w->mapToGlobal(QPoint(0, 0)), w->size());
}

bool partShows(const QWidget* part)
{
    const QWidget* window = part->window();
    return part->isVisible() && window->isVisible() && !window->isMinimized();
}

// Takes tip out of sight and out of every line; it goes in the event loop.
void discard(RyFloatTip* tip)
{
    forget(waitingTips(), tip);
    tip->hide();
    tip->deleteLater();
}

}  // namespace

RyFloatTip::RyFloatTip(QWidget* parent)
    : QWidget(parent)
    , ui(new Ui::RyFloatTip)
{
    ui->setupUi(this);
    liveTips().push_back(this);
    // A toast may carry a sender's text: never read as markup.
    ui->labelMsg->setTextFormat(Qt::PlainText);
    // Not modal: a toast must not swallow the click that raises the next.
    setAttribute(Qt::WA_TranslucentBackground, true);
    // A tip of its own on the screen (one without a parent) is rounded
    // without a compositor too; one inside a window is that window's.
    RyOpaqueLook::cutToPainted(this, 1);
    setAttribute(Qt::WA_TransparentForMouseEvents, false);
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint);
}

RyFloatTip::~RyFloatTip()
{
    const bool wasShown = isVisible();
    forget(liveTips(), this);
    forget(waitingTips(), this);
    delete ui;
    // Its place may be what a waiting toast needs.
    if (wasShown)
        serveWaitingLater();
}

bool RyFloatTip::isWaiting() const
{
    const auto& waiting = waitingTips();
    return std::find(waiting.begin(), waiting.end(), this) != waiting.end();
}

int RyFloatTip::waitingIn(const QWidget* room)
{
    int n = 0;
    for (const RyFloatTip* tip : waitingTips())
        n += tip->room() == room ? 1 : 0;
    return n;
}

void RyFloatTip::keepClearOfToasts(QWidget* part)
{
    auto& parts = keptClear();
    parts.erase(std::remove_if(parts.begin(), parts.end(), [part](const QPointer<QWidget>& p) { return !p || p == part; }),
                parts.end());
    if (part)
        parts.emplace_back(part);
}

int RyFloatTip::boxWidth(int textWidth, bool wrap)
{
    const int w = textWidth + 20;
    if (wrap && w > 220)
        return 220;
    if (w < 200)
        return 260;
    return w;
}

void RyFloatTip::setTipText(const QString& text, bool wrap)
{
    QFont font("PingFang SC");
    font.setPixelSize(14);
    const int textWidth = QFontMetrics(font).boundingRect(text).width();
    setFixedWidth(boxWidth(textWidth, wrap));
    ui->labelMsg->setWordWrap(wrap);
    ui->labelMsg->setText(text);
    setFixedHeight(wrap ? 65 : 50);
}

QString RyFloatTip::text() const
{
    return ui->labelMsg->text();
}

QWidget* RyFloatTip::room() const
{
    return parentWidget() ? parentWidget() : m_room.data();
}

void RyFloatTip::startLifetime(int msec)
{
    // A named child timer, so that the time a toast stays can be read back.
    auto* timer = new QTimer(this);
    timer->setObjectName(QStringLiteral("lifetime"));
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, this, [this] {
        hide();
        deleteLater();
        serveWaiting();
    });
    timer->start(msec);
}

void RyFloatTip::restartLifetime()
{
    if (auto* timer = findChild<QTimer*>(QStringLiteral("lifetime"), Qt::FindDirectChildrenOnly))
        timer->start();
}

QRect RyFloatTip::roomRect() const
{
    // Toasts stay inside the parent they are shown on, clear of its lower
    // edge (where a window's shadow is), or on the screen.
    if (parentWidget())
        return onScreen(parentWidget()).adjusted(0, 0, 0, -kRoomMargin);
    const QPoint at = m_wanted + QPoint(width() / 2, 0);
    QScreen* screen = QGuiApplication::screenAt(at);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

bool RyFloatTip::findPlace()
{
    const QRect room = roomRect();
    std::vector<QRect> obstacles;
    for (RyFloatTip* other : liveTips())
        if (other != this && other->isVisible())
            obstacles.push_back(onScreen(other));
    for (const QPointer<QWidget>& part : keptClear())
        if (part && partShows(part))
            obstacles.push_back(onScreen(part));

    // Where it was asked for, in screen coordinates.
    const QPoint origin = parentWidget() ? parentWidget()->mapToGlobal(QPoint(0, 0)) : QPoint(0, 0);
    const QRect wanted(m_wanted + origin, size());
    auto blocker = [&obstacles](const QRect& r) -> const QRect* {
        const QRect grown = r.adjusted(0, -kStackGap, 0, kStackGap);
        for (const QRect& o : obstacles)
            if (grown.intersects(o))
                return &o;
        return nullptr;
    };
    auto settle = [&](const QRect& r) {
        move(r.topLeft() - origin);
        return true;
    };
    // Down past everything in the way until nothing is; else up.
    QRect down = wanted;
    for (const QRect* o = blocker(down); o; o = blocker(down))
        down.moveTop(o->bottom() + 1 + kStackGap);
    if (room.isEmpty() || down.bottom() <= room.bottom())
        return settle(down);
    QRect up = wanted;
    for (const QRect* o = blocker(up); o; o = blocker(up))
        up.moveBottom(o->top() - 1 - kStackGap);
    if (up.top() >= room.top())
        return settle(up);
    move(m_wanted);
    return false;
}

RyFloatTip* RyFloatTip::present(int msec, bool placed)
{
    m_msec = msec;
    if (!placed) {
        // Nowhere asked for: where the window system puts it.
        show();
        startLifetime(msec);
        return this;
    }
    m_wanted = pos();
    QWidget* const home = room();

    // A sender's joined and left toasts that both wait take each other back.
    if (!m_sender.isEmpty()) {
        for (RyFloatTip* other : waitingTips()) {
            if (other->room() == home && other->m_sender == m_sender && other->m_joined == m_left &&
                other->m_left == m_joined) {
                discard(other);
                discard(this);
                return nullptr;
            }
        }
    }
    // A text the room shows or waits to show already is told once.
    for (RyFloatTip* other : liveTips()) {
        if (other == this || other->room() != home || other->text() != text())
            continue;
        if (other->isVisible()) {
            other->restartLifetime();
        } else if (!other->isWaiting()) {
            continue;
        }
        discard(this);
        return other;
    }

    // Behind those of its room that wait already, so that none overtakes.
    bool queued = false;
    for (RyFloatTip* other : waitingTips())
        queued = queued || other->room() == home;
    if (!queued && findPlace()) {
        show();
        startLifetime(msec);
        return this;
    }
    move(m_wanted);
    waitingTips().push_back(this);
    boundWaiting(home);
    serveWaitingLater();
    // It may have gone into one that counts it, or made room for newer ones.
    return isWaiting() ? this : nullptr;
}

void RyFloatTip::boundWaiting(QWidget* home)
{
    auto line = [home] {
        std::vector<RyFloatTip*> tips;
        for (RyFloatTip* tip : waitingTips())
            if (tip->room() == home)
                tips.push_back(tip);
        return tips;
    };
    std::vector<RyFloatTip*> waiting = line();
    if (int(waiting.size()) <= kMaxWaiting)
        return;
    // The joined and left toasts that wait become one that counts them,
    // in the place of the first of them.
    std::vector<RyFloatTip*> presence;
    for (RyFloatTip* tip : waiting)
        if (tip->isPresence())
            presence.push_back(tip);
    if (presence.size() >= 2) {
        RyFloatTip* kept = presence.front();
        for (size_t i = 1; i < presence.size(); ++i) {
            kept->m_joined += presence[i]->m_joined;
            kept->m_left += presence[i]->m_left;
            kept->m_msec = std::max(kept->m_msec, presence[i]->m_msec);
            if (!kept->m_summary)
                kept->m_summary = presence[i]->m_summary;
            discard(presence[i]);
        }
        kept->m_sender.clear();
        if (kept->m_summary) {
            const int before = kept->width();
            kept->setTipText(kept->m_summary(kept->m_joined, kept->m_left), false);
            kept->m_wanted.rx() += (before - kept->width()) / 2;
            kept->move(kept->m_wanted);
        }
        waiting = line();
    }
    // Still too many: the oldest go first.
    for (size_t i = 0; int(waiting.size() - i) > kMaxWaiting; ++i)
        discard(waiting[i]);
}

void RyFloatTip::serveWaiting()
{
    // First come first: once one of a room finds no place, the later ones
    // of that room wait on behind it.
    std::vector<QWidget*> full;
    const std::vector<RyFloatTip*> waiting = waitingTips();
    for (RyFloatTip* tip : waiting) {
        QWidget* room = tip->room();
        if (std::find(full.begin(), full.end(), room) != full.end())
            continue;
        if (!tip->findPlace()) {
            full.push_back(room);
            continue;
        }
        forget(waitingTips(), tip);
        tip->show();
        tip->startLifetime(tip->m_msec);
    }
    serveWaitingLater();
}

void RyFloatTip::serveWaitingLater()
{
    if (waitingTips().empty() || !QCoreApplication::instance())
        return;
    // A toast that goes serves them at once; with none shown they look
    // again after a while (what they must keep clear of may have gone).
    bool anyShown = false;
    for (const RyFloatTip* tip : liveTips())
        anyShown = anyShown || tip->isVisible();
    static bool retryDue = false;
    if (anyShown) {
        QTimer::singleShot(0, QCoreApplication::instance(), [] { serveWaiting(); });
        return;
    }
    if (retryDue)
        return;
    retryDue = true;
    QTimer::singleShot(kRetryMs, QCoreApplication::instance(), [] {
        retryDue = false;
        serveWaiting();
    });
}

RyFloatTip* RyFloatTip::showTip(const QString& text, int x, int y, QWidget* parent, int msec, bool anchored)
{
    auto* tip = new RyFloatTip(parent);
    tip->setTipText(text, anchored);
    if (parent) {
        if (anchored)
            tip->move(x, y);
        else
            tip->move(x - tip->width() / 2, y);
    }
    return tip->present(msec, parent != nullptr);
}

RyFloatTip* RyFloatTip::showTip(const QString& text, QWidget* widget, int msec)
{
    auto* tip = new RyFloatTip;
    tip->setTipText(text, false);
    if (widget) {
        tip->m_room = widget->window();
        const QPoint topLeft = widget->mapToGlobal(QPoint(0, 0));
        tip->move(topLeft + QPoint((widget->width() - tip->width()) / 2, (widget->height() - tip->height()) / 2));
    }
    return tip->present(msec, widget != nullptr);
}

RyFloatTip* RyFloatTip::showPresenceTip(const QString& text, const QString& senderId, bool joined, int x, int y,
                                        QWidget* parent, int msec, Summary summary)
{
    auto* tip = new RyFloatTip(parent);
    tip->setTipText(text, false);
    tip->m_sender = senderId;
    tip->m_joined = joined ? 1 : 0;
    tip->m_left = joined ? 0 : 1;
    tip->m_summary = std::move(summary);
    if (parent)
        tip->move(x - tip->width() / 2, y);
    return tip->present(msec, parent != nullptr);
}
