#pragma once
#include <QGraphicsItem>
#include <QPointer>
#include <QVariant>

class QGraphicsScene;

// A watcher bound to one board scene. The scene calls the hooks below when
// one of its board items changes, when an item is removed through its
// delegate, and when the whole board is cleared. Binding to another scene
// (or to none) unbinds from the previous one.
class RyObjectCore {
public:
    RyObjectCore() = default;
    virtual ~RyObjectCore();
    RyObjectCore(const RyObjectCore&) = delete;
    RyObjectCore& operator=(const RyObjectCore&) = delete;

    virtual void currentSceneChanged(QGraphicsScene* scene);
    QGraphicsScene* scene() const;

    // A board item's geometry change, as QGraphicsItem::itemChange saw it.
    virtual void itemChanged(QGraphicsItem* item, QGraphicsItem::GraphicsItemChange change, const QVariant& value);
    // Called just before the delegate removes the item from the board.
    virtual void remoteRemoveItem(QGraphicsItem* item);
    // Called just before every item is removed from the board.
    virtual void clearItems();

private:
    QPointer<QGraphicsScene> m_scene;
};
