#include "RowClick.h"

#include <QAbstractButton>
#include <QEvent>
#include <QMouseEvent>
#include <QWidget>

RowClick::RowClick(QWidget* host, QLayout* row, QAbstractButton* button)
    : QObject(button), m_host(host), m_row(row), m_button(button)
{
    watch(host);
}

void RowClick::watch(QWidget* widget)
{
    widget->installEventFilter(this);
}

bool RowClick::inRow(QObject* watched, const QPoint& pos) const
{
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || !m_row)
        return false;
    // The row's band across the host: its height, the host's whole width
    // inside the frame's margins, so that the row's ends count too.
    const QPoint at = widget == m_host ? pos : widget->mapTo(m_host, pos);
    const QRect row = m_row->geometry();
    return at.y() >= row.top() && at.y() <= row.bottom() && at.x() >= 0 && at.x() < m_host->width();
}

bool RowClick::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::MouseButtonPress && event->type() != QEvent::MouseButtonRelease)
        return false;
    auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() != Qt::LeftButton)
        return false;
    const bool inside = inRow(watched, mouse->pos());
    if (event->type() == QEvent::MouseButtonPress) {
        m_pressed = inside;
        return inside;
    }
    const bool click = m_pressed && inside;
    m_pressed = false;
    if (click && m_button->isEnabled())
        m_button->click();
    return click;
}
