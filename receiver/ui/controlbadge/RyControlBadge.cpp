#include "RyControlBadge.h"

#include "RySenderName.h"

#include <QFontMetrics>

#include <QGuiApplication>
#include <QScreen>

RyControlBadge::RyControlBadge(QWidget* parent)
    : QLabel(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus |
                         Qt::WindowTransparentForInput)
{
    setObjectName(QStringLiteral("controlBadge"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    setAlignment(Qt::AlignCenter);
    setTextFormat(Qt::PlainText);  // it shows a sender's name
    setStyleSheet(QStringLiteral("QLabel#controlBadge { background-color: #c0392b; color: #ffffff;"
                                 " font-size: 14px; font-weight: bold; padding: 6px 14px; }"));
}

void RyControlBadge::setController(const QString& userId, const QString& name)
{
    if (userId.isEmpty()) {
        hide();
        clear();
        return;
    }
    // The name in a run of its own, at most kNameWidth pixels wide; by the
    // sender's id when it shows nothing. The window's title reads the same
    // words without the isolating marks.
    ensurePolished();
    const QString pattern = tr("%1 is controlling this computer");
    const QFontMetrics fm(font());
    const int room = kNameWidth;
    const QString shown = RySenderName::shown(name, userId);
    setText(pattern.arg(RySenderName::fit(shown, fm, room)));
    setWindowTitle(pattern.arg(fm.elidedText(shown, Qt::ElideRight, room)));
    adjustSize();
    placeOnScreen();
    show();
    raise();
}

void RyControlBadge::placeOnScreen()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->geometry();
    move(area.left() + (area.width() - width()) / 2, area.top() + TopMargin);
}
