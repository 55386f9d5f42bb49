#include "RyCastOutMark.h"

#include "RySenderName.h"

#include <QEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QScreen>

#include <algorithm>

RyCastOutMark::RyCastOutMark(QWidget* parent)
    : QLabel(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus |
                         Qt::WindowTransparentForInput | Qt::X11BypassWindowManagerHint)
{
    // The whiteboard overlay lies over the screen while it goes out, past
    // the window manager's layers: the mark is stacked by the receiver
    // too, so that it lies above the overlay and a full-screen window.
    setObjectName(QStringLiteral("castOutMark"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    setAlignment(Qt::AlignCenter);
    setTextFormat(Qt::PlainText);  // it shows a sender's name
    setWordWrap(false);
    setStyleSheet(QStringLiteral("QLabel#castOutMark { background-color: #c0392b; color: #ffffff;"
                                 " font-size: 14px; font-weight: bold; padding: 6px 14px; }"));
    followScreen(QGuiApplication::primaryScreen());
    if (auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        connect(gui, &QGuiApplication::primaryScreenChanged, this, &RyCastOutMark::followScreen);
}

void RyCastOutMark::stackBelow(QWidget* above)
{
    if (m_above)
        m_above->removeEventFilter(this);
    m_above = above;
    if (m_above)
        m_above->installEventFilter(this);
    if (isVisible())
        placeOnScreen();
}

QString RyCastOutMark::oneLine(const QString& name)
{
    return RySenderName::plain(name);
}

void RyCastOutMark::setReceiver(const QString& userId, const QString& name)
{
    if (userId.isEmpty()) {
        hide();
        clear();
        m_name.clear();
        return;
    }
    // A name that shows nothing, or none at all: the sender's id.
    m_name = RySenderName::shown(name, userId);
    placeOnScreen();
    show();
    raise();
}

bool RyCastOutMark::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_above && isVisible()) {
        switch (event->type()) {
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::Move:
        case QEvent::Resize:
            placeOnScreen();
            break;
        default:
            break;
        }
    }
    return QLabel::eventFilter(watched, event);
}

void RyCastOutMark::followScreen(QScreen* screen)
{
    if (!screen)
        return;
    // A projector plugged in or a new resolution: the mark keeps its place.
    connect(screen, &QScreen::geometryChanged, this, [this] {
        if (isVisible())
            placeOnScreen();
    }, Qt::UniqueConnection);
    if (isVisible())
        placeOnScreen();
}

void RyCastOutMark::placeOnScreen()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->geometry();
    // Clear of the floating code window at the top right and of the main
    // window's title buttons on a small screen.
    const int widest = std::max(int(MinWidth), std::min(int(MaxWidth), area.width() - 2 * 340));
    ensurePolished();  // the style's font
    const QString pattern = tr("%1 is receiving this screen");
    const QFontMetrics fm(font());
    // Room for the name: the widest mark less the rest of the text and
    // the padding, then less again while the mark is still too wide.
    int room = widest - fm.horizontalAdvance(pattern.arg(QString())) - 2 * 14;
    QString name;
    do {
        name = fm.elidedText(m_name, Qt::ElideRight, std::max(0, room));
        // The name in a run of its own: its direction never turns the
        // mark's words around.
        setText(pattern.arg(RySenderName::isolated(name)));
        adjustSize();
        room -= 16;
    } while (width() > widest && room > 0);
    // Window lists and assistive tools read the same words, without the
    // isolating marks.
    setWindowTitle(pattern.arg(name));

    int top = area.top() + TopMargin;
    if (m_above && m_above->isVisible())
        top = std::max(top, m_above->frameGeometry().bottom() + 1 + Gap);
    move(area.left() + (area.width() - width()) / 2, top);
}
