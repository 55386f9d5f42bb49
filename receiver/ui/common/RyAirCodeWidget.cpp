#include "RyAirCodeWidget.h"
#include "ui_RyAirCodeWidget.h"

#include "NcFramelessHelper.h"
#include "RyOpaqueLook.h"

#include <QDebug>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QTimer>

RyAirCodeWidget::RyAirCodeWidget(QWidget* parent)
    : QWidget(parent)
    , ui(new Ui::RyAirCodeWidget)
    , m_dockTimer(new QTimer(this))
{
    ui->setupUi(this);
    ui->label->setTextFormat(Qt::PlainText);
    auto* helper = new NcFramelessHelper(this);
    helper->setMovable(true);
    helper->setResizable(false);
    helper->attach(this);
    setWindowFlags(windowFlags() | Qt::Tool | Qt::WindowStaysOnTopHint);
    // Above a full-screen wall too, which a window manager would put above
    // the windows that stay on top: the manager leaves this one alone.
    setWindowFlags(windowFlags() | Qt::X11BypassWindowManagerHint);
    setAttribute(Qt::WA_TranslucentBackground, true);
    // Without a compositor its faint face is a dark one, rounded.
    RyOpaqueLook::cutToPainted(this, 1);
    setLarge(true);
    hide();

    m_dockTimer->setObjectName(QStringLiteral("dockTimer"));
    m_dockTimer->setSingleShot(true);
    m_dockTimer->setInterval(kDockDelayMs);
    connect(m_dockTimer, &QTimer::timeout, this, &RyAirCodeWidget::updatePos);
}

RyAirCodeWidget::~RyAirCodeWidget()
{
    delete ui;
}

void RyAirCodeWidget::setCode(const QString& code)
{
    m_code = code;
    showFace();
}

QString RyAirCodeWidget::code() const
{
    return m_code;
}

void RyAirCodeWidget::setUsable(bool usable)
{
    if (usable == m_usable)
        return;
    m_usable = usable;
    qDebug() << "code window ==========" << (usable ? "code offered" : "connecting");
    showFace();
}

void RyAirCodeWidget::showFace()
{
    // The code at 72 or 48 px; the note that it is connecting at a smaller
    // size that fits the window, whatever its language.
    const QString text = m_usable ? m_code : tr("Connecting...");
    int fontPx = m_usable ? (m_big ? 72 : 48) : (m_big ? 40 : 30);
    if (!m_usable) {
        const int room = (m_big ? 260 : 200) - 20;
        QFont font = ui->label->font();
        for (; fontPx > 12; --fontPx) {
            font.setPixelSize(fontPx);
            if (QFontMetrics(font).horizontalAdvance(text) <= room)
                break;
        }
    }
    // White on a box dark enough to read over any picture, a white slide
    // too, where a compositor blends the box with what lies under it.
    ui->label->setStyleSheet(
        QStringLiteral("border-radius:10px;background-color: rgba(0, 0, 0, 170);color:white;font:%1px;").arg(fontPx));
    ui->label->setText(text);
}

void RyAirCodeWidget::setLarge(bool big)
{
    m_big = big;
    const QSize size = big ? QSize(260, 90) : QSize(200, 70);
    showFace();
    const QRect before = geometry();
    setFixedSize(size);
    ui->label->setFixedSize(size);
    // A window in the right half of its screen keeps its right edge, one in
    // the left half its left edge: at the top right, 40 px off the edge, or
    // docked at either side, it stays there at its new size.
    if (before.size() != size) {
        const QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
        if (s && before.center().x() >= s->geometry().center().x())
            move(before.right() + 1 - size.width(), before.y());
    }
}

void RyAirCodeWidget::showAtTopRight()
{
    const QRect g = QGuiApplication::primaryScreen()->geometry();
    move(g.x() + g.width() - width() - 40, g.y());
    show();
}

QPoint RyAirCodeWidget::dockedPosition(const QRect& a, const QPoint& pos, const QSize& size)
{
    const int px = pos.x(), py = pos.y(), pw = size.width(), ph = size.height();
    const int right = a.x() + a.width() - pw;
    if (py - a.y() <= kCatchDistance) {
        // On the top edge; past either end of the screen it goes into that corner.
        if (px <= a.x())
            return QPoint(a.x(), a.y());
        if (px + pw >= a.x() + a.width())
            return QPoint(right, a.y());
        return QPoint(px, a.y());
    }
    if (px - a.x() <= kCatchDistance)
        return QPoint(a.x(), py);
    if (a.y() + a.height() - py - ph <= kCatchDistance)
        return QPoint(right, py); // near the bottom: the right edge, same height
    if (a.x() + a.width() - px - pw > kCatchDistance)
        return QPoint(px, a.y());
    return QPoint(right, py);
}

void RyAirCodeWidget::updatePos()
{
    const QRect a = QGuiApplication::primaryScreen()->availableGeometry();
    move(dockedPosition(a, pos(), size()));
}

void RyAirCodeWidget::mouseReleaseEvent(QMouseEvent* event)
{
    QWidget::mouseReleaseEvent(event);
    m_dockTimer->start();
}

void RyAirCodeWidget::mouseDoubleClickEvent(QMouseEvent* event)
{
    QWidget::mouseDoubleClickEvent(event);
    qDebug() << "code window ========== double click";
    emit showServer();
}
