#include "RyFloatTip.h"
#include "ui_RyFloatTip.h"

#include "RyOpaqueLook.h"

#include <QFont>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>

#include <algorithm>
#include <vector>

namespace {

// Space between toasts stacked one below the other.
constexpr int kStackGap = 6;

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

void forget(std::vector<RyFloatTip*>& tips, RyFloatTip* tip)
{
    tips.erase(std::remove(tips.begin(), tips.end(), tip), tips.end());
}

QRect onScreen(const QWidget* w)
{
    return QRect(w->mapToGlobal(QPoint(0, 0)), w->size());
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

bool RyFloatTip::findPlace()
{
    // Toasts stay inside the parent they are shown on, or on the screen.
    QRect room;
    if (parentWidget())
        room = onScreen(parentWidget());
    else if (QScreen* screen = QGuiApplication::screenAt(m_wanted + QPoint(width() / 2, 0)))
        room = screen->availableGeometry();
    std::vector<RyFloatTip*> others;
    for (RyFloatTip* other : liveTips())
        if (other != this && other->isVisible())
            others.push_back(other);
    move(m_wanted);
    // Down past every toast in the way until none is.
    bool moved = true;
    while (moved) {
        moved = false;
        const QRect mine = onScreen(this).adjusted(0, -kStackGap, 0, kStackGap);
        for (RyFloatTip* other : others) {
            const QRect theirs = onScreen(other);
            if (mine.intersects(theirs)) {
                move(x(), y() + theirs.bottom() + 1 + kStackGap - onScreen(this).top());
                moved = true;
            }
        }
    }
    return room.isEmpty() || onScreen(this).bottom() <= room.bottom() || others.empty();
}

void RyFloatTip::present(int msec, bool placed)
{
    if (!placed) {
        // Nowhere asked for: where the window system puts it.
        show();
        startLifetime(msec);
        return;
    }
    m_wanted = pos();
    m_msec = msec;
    // Behind those of its room that wait already, so that none overtakes.
    bool queued = false;
    for (RyFloatTip* other : waitingTips())
        queued = queued || other->parentWidget() == parentWidget();
    if (!queued && findPlace()) {
        show();
        startLifetime(msec);
        return;
    }
    move(m_wanted);
    waitingTips().push_back(this);
}

void RyFloatTip::serveWaiting()
{
    // First come first: once one of a room finds no place, the later ones
    // of that room wait on behind it.
    std::vector<QWidget*> full;
    const std::vector<RyFloatTip*> waiting = waitingTips();
    for (RyFloatTip* tip : waiting) {
        QWidget* room = tip->parentWidget();
        if (std::find(full.begin(), full.end(), room) != full.end())
            continue;
        if (!tip->findPlace()) {
            tip->move(tip->m_wanted);
            full.push_back(room);
            continue;
        }
        forget(waitingTips(), tip);
        tip->show();
        tip->startLifetime(tip->m_msec);
    }
}

void RyFloatTip::serveWaitingLater()
{
    if (waitingTips().empty() || !QCoreApplication::instance())
        return;
    QTimer::singleShot(0, QCoreApplication::instance(), [] { serveWaiting(); });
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
    tip->present(msec, parent != nullptr);
    return tip;
}

RyFloatTip* RyFloatTip::showTip(const QString& text, QWidget* widget, int msec)
{
    auto* tip = new RyFloatTip;
    tip->setTipText(text, false);
    if (widget) {
        const QPoint topLeft = widget->mapToGlobal(QPoint(0, 0));
        tip->move(topLeft + QPoint((widget->width() - tip->width()) / 2, (widget->height() - tip->height()) / 2));
    }
    tip->present(msec, widget != nullptr);
    return tip;
}
