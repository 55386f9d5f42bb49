#include "RyFloatTip.h"
#include "ui_RyFloatTip.h"

#include "RyOpaqueLook.h"

#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>

#include <algorithm>
#include <vector>

namespace {

// Space between toasts stacked one below the other.
constexpr int kStackGap = 6;

quint64 nextShown()
{
    static quint64 shown = 0;
    return ++shown;
}

// Every toast that exists (GUI thread only).
std::vector<RyFloatTip*>& liveTips()
{
    static std::vector<RyFloatTip*> tips;
    return tips;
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
    m_shown = nextShown();
    liveTips().push_back(this);
    // A toast may carry a sender's text: never read as markup.
    ui->labelMsg->setTextFormat(Qt::PlainText);
    setAttribute(Qt::WA_ShowModal, true);
    setAttribute(Qt::WA_TranslucentBackground, true);
    // A tip of its own on the screen (one without a parent) is rounded
    // without a compositor too; one inside a window is that window's.
    RyOpaqueLook::cutToPainted(this, 1);
    setAttribute(Qt::WA_TransparentForMouseEvents, false);
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint);
}

RyFloatTip::~RyFloatTip()
{
    auto& tips = liveTips();
    tips.erase(std::remove(tips.begin(), tips.end(), this), tips.end());
    delete ui;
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
    });
    timer->start(msec);
}

void RyFloatTip::stackClearOfOthers()
{
    const QPoint wanted = pos();
    // Toasts stay inside the parent they are shown on, or on the screen.
    QRect room;
    if (parentWidget())
        room = onScreen(parentWidget());
    else if (QScreen* screen = QGuiApplication::screenAt(mapToGlobal(QPoint(width() / 2, 0))))
        room = screen->availableGeometry();
    for (;;) {
        std::vector<RyFloatTip*> others;
        for (RyFloatTip* other : liveTips())
            if (other != this && other->isVisible())
                others.push_back(other);
        move(wanted);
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
        if (room.isEmpty() || onScreen(this).bottom() <= room.bottom() || others.empty())
            return;
        // No room left below: the oldest toast gives its place.
        auto oldest = std::min_element(others.begin(), others.end(),
                                       [](RyFloatTip* a, RyFloatTip* b) { return a->m_shown < b->m_shown; });
        (*oldest)->hide();
        (*oldest)->deleteLater();
    }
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
        tip->stackClearOfOthers();
    }
    tip->show();
    tip->startLifetime(msec);
    return tip;
}

RyFloatTip* RyFloatTip::showTip(const QString& text, QWidget* widget, int msec)
{
    auto* tip = new RyFloatTip;
    tip->setTipText(text, false);
    if (widget) {
        const QPoint topLeft = widget->mapToGlobal(QPoint(0, 0));
        tip->move(topLeft + QPoint((widget->width() - tip->width()) / 2, (widget->height() - tip->height()) / 2));
        tip->stackClearOfOthers();
    }
    tip->show();
    tip->startLifetime(msec);
    return tip;
}
