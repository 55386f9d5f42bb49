#include "RyStrokeItem.h"

#include <QPainter>
#include <QPainterPathStroker>

RyStrokeItem::RyStrokeItem(const QUuid& uuid, const QPen& pen, const QPointF& first, QGraphicsItem* parent)
    : RyGraphicsItem(uuid, parent)
    , m_pen(pen)
{
    m_pen.setCapStyle(Qt::RoundCap);
    m_pen.setJoinStyle(Qt::RoundJoin);
    m_path.moveTo(first);
}

void RyStrokeItem::addPoint(const QPointF& point)
{
    prepareGeometryChange();
    m_path.lineTo(point);
}

QRectF RyStrokeItem::boundingRect() const
{
    const qreal half = qMax<qreal>(m_pen.widthF(), 1.0) / 2.0 + 1.0;
    // On whole pixels: a finished stroke is painted from a picture of it
    // (the pen core caches it), which must land on the pixels it was made
    // for, not between them.
    return QRectF(m_path.controlPointRect().adjusted(-half, -half, half, half).toAlignedRect());
}

QPainterPath RyStrokeItem::shape() const
{
    QPainterPathStroker stroker;
    stroker.setWidth(qMax<qreal>(m_pen.widthF(), 1.0));
    stroker.setCapStyle(Qt::RoundCap);
    stroker.setJoinStyle(Qt::RoundJoin);
    if (m_path.elementCount() == 1) {
        // A single touch: a dot as wide as the pen.
        QPainterPath dot;
        const qreal r = qMax<qreal>(m_pen.widthF(), 1.0) / 2.0;
        dot.addEllipse(m_path.elementAt(0), r, r);
        return dot;
    }
    return stroker.createStroke(m_path);
}

void RyStrokeItem::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    painter->setRenderHint(QPainter::Antialiasing, true);
    if (m_path.elementCount() == 1) {
        const qreal r = qMax<qreal>(m_pen.widthF(), 1.0) / 2.0;
        painter->setPen(Qt::NoPen);
        painter->setBrush(m_pen.color());
        painter->drawEllipse(QPointF(m_path.elementAt(0)), r, r);
        return;
    }
    painter->setPen(m_pen);
    painter->setBrush(Qt::NoBrush);
    painter->drawPath(m_path);
}

RyGraphicsItem* RyStrokeItem::cloneItem() const
{
    auto* copy = new RyStrokeItem(itemUuid(), m_pen, m_path.elementAt(0));
    copy->m_path = m_path;
    copyPlacementTo(copy);
    return copy;
}
