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

    // How much the item holds, in the units a board bounds what it keeps
    // as items (a stroke: its points).
    virtual int itemWeight() const { return 1; }

    // While on, the item is still being made (a stroke being drawn) and a
    // board keeps it as an item however old it is.
    void setInProgress(bool on) { m_inProgress = on; }
    bool inProgress() const { return m_inProgress; }

    // Held by each undo step that may still take this very instance off
    // the board; a held item stays an item.
    void hold() { ++m_holds; }
    void release() { m_holds = m_holds > 0 ? m_holds - 1 : 0; }
    bool held() const { return m_holds > 0; }

protected:
    QVariant itemChange(GraphicsItemChange change, const QVariant& value) override;
    void copyPlacementTo(RyGraphicsItem* other) const;

private:
    QUuid m_uuid;
    std::unique_ptr<RyGraphicsItemDelegate> m_delegate;
    bool m_inProgress = false;
    int m_holds = 0;
};
