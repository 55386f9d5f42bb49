#pragma once
#include "RyItem.h"

#include <QGraphicsObject>
#include <memory>

class RyGraphicsItemDelegate;

// Base of every item drawn on a board: an identity, a delegate that
// carries the board's operations on the item, and change reports to the
// scene's bound cores.
class RyGraphicsItem : public QGraphicsObject, public RyItem {
    Q_OBJECT
public:
    explicit RyGraphicsItem(const QUuid& uuid = QUuid::createUuid(), QGraphicsItem* parent = nullptr);
    ~RyGraphicsItem() override;

    QUuid itemUuid() const override { return m_uuid; }
    RyGraphicsItemDelegate* Delegate() const { return m_delegate.get(); }

    // A new item, not in any scene, that looks the same and has the same
    // identity, position and transform. The undo stack keeps such copies.
    virtual RyGraphicsItem* cloneItem() const = 0;

protected:
    QVariant itemChange(GraphicsItemChange change, const QVariant& value) override;
    void copyPlacementTo(RyGraphicsItem* other) const;

private:
    QUuid m_uuid;
    std::unique_ptr<RyGraphicsItemDelegate> m_delegate;
};
