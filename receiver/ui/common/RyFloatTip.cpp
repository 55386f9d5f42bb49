#include "RyFloatTip.h"
#include "ui_RyFloatTip.h"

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
    }
    tip->show();
    tip->startLifetime(msec);
    return tip;
}
