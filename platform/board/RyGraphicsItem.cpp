#include "RyGraphicsItem.h"

#include "RyCoreGraphicsScene.h"
#include "RyGraphicsItemDelegate.h"

RyGraphicsItem::RyGraphicsItem(const QUuid& uuid, QGraphicsItem* parent)
    : QGraphicsObject(parent)
    , m_uuid(uuid.isNull() ? QUuid::createUuid() : uuid)
    , m_delegate(std::make_unique<RyGraphicsItemDelegate>(this))
{
    setFlag(ItemSendsGeometryChanges, true);
}

RyGraphicsItem::~RyGraphicsItem()
{
    if (auto* s = qobject_cast<RyCoreGraphicsScene*>(scene()))
        s->noteItemLeft(this);
}

QVariant RyGraphicsItem::itemChange(GraphicsItemChange change, const QVariant& value)
{
    if (auto* s = qobject_cast<RyCoreGraphicsScene*>(scene()))
        s->notifyItemChanged(this, change, value);
    if (change == ItemSceneChange) {
        if (auto* old = qobject_cast<RyCoreGraphicsScene*>(scene()))
            old->noteItemLeft(this);
    } else if (change == ItemSceneHasChanged) {
        if (auto* now = qobject_cast<RyCoreGraphicsScene*>(scene()))
            now->noteItemPlaced(this);
    }
    return QGraphicsObject::itemChange(change, value);
}

void RyGraphicsItem::copyPlacementTo(RyGraphicsItem* other) const
{
    other->setPos(pos());
    other->setTransform(transform());
    other->setZValue(zValue());
    other->setCacheMode(cacheMode());
}
