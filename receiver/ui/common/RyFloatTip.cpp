#include "RyFloatTip.h"
#include "ui_RyFloatTip.h"

#include "RyNoticeManager.h"
#include "RyOpaqueLook.h"

#include <QFont>
#include <QFontMetrics>
#include <QTimer>

RyFloatTip::RyFloatTip(QWidget* parent)
    : QWidget(parent)
    , ui(new Ui::RyFloatTip)
{
    ui->setupUi(this);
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
    if (m_manager)
        m_manager->tipDestroyed(this);
    delete ui;
}

void RyFloatTip::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // Its place may be what a waiting toast needs.
    if (m_manager)
        m_manager->tipEnded(this);
}

bool RyFloatTip::isWaiting() const
{
    return m_manager && m_manager->isWaiting(this);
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

void RyFloatTip::retext(const QString& text)
{
    const int before = width();
    setTipText(text, false);
    m_wanted.rx() += (before - width()) / 2;
    if (!isVisible())
        move(m_wanted);
}

void RyFloatTip::startLifetime(int msec)
{
    // A named child timer, so that the time a toast stays can be read back.
    auto* timer = new QTimer(this);
    timer->setObjectName(QStringLiteral("lifetime"));
    timer->setSingleShot(true);
    // Hidden, it tells its manager that its place is free.
    connect(timer, &QTimer::timeout, this, [this] {
        hide();
        deleteLater();
    });
    timer->start(msec);
}

void RyFloatTip::restartLifetime()
{
    if (auto* timer = findChild<QTimer*>(QStringLiteral("lifetime"), Qt::FindDirectChildrenOnly))
        timer->start();
}

RyFloatTip* RyFloatTip::showTip(const QString& text, int x, int y, QWidget* parent, int msec, bool anchored)
{
    auto* tip = new RyFloatTip(parent);
    tip->setTipText(text, anchored);
    if (!parent) {
        // Nowhere asked for: where the window system puts it.
        tip->show();
        tip->startLifetime(msec);
        return tip;
    }
    if (anchored)
        tip->move(x, y);
    else
        tip->move(x - tip->width() / 2, y);
    return RyNoticeManager::of(parent)->post(tip, msec);
}

RyFloatTip* RyFloatTip::showTip(const QString& text, QWidget* widget, int msec)
{
    auto* tip = new RyFloatTip;
    tip->setTipText(text, false);
    if (!widget) {
        tip->show();
        tip->startLifetime(msec);
        return tip;
    }
    const QPoint topLeft = widget->mapToGlobal(QPoint(0, 0));
    tip->move(topLeft + QPoint((widget->width() - tip->width()) / 2, (widget->height() - tip->height()) / 2));
    return RyNoticeManager::of(widget)->post(tip, msec);
}
