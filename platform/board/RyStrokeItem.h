#pragma once
#include "RyGraphicsItem.h"

#include <QPainterPath>
#include <QPen>

// One pen stroke: the points it passed through, drawn as a line in one
// colour and width.
class RyStrokeItem : public RyGraphicsItem {
    Q_OBJECT
public:
    RyStrokeItem(const QUuid& uuid, const QPen& pen, const QPointF& first, QGraphicsItem* parent = nullptr);

    void addPoint(const QPointF& point);
    QPainterPath path() const { return m_path; }
    QPen pen() const { return m_pen; }
    int pointCount() const { return m_path.elementCount(); }
    int itemWeight() const override { return pointCount(); }

    QRectF boundingRect() const override;
    QPainterPath shape() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;
    RyGraphicsItem* cloneItem() const override;

private:
    QPen m_pen;
    QPainterPath m_path;
};
