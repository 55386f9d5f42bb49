#pragma once
#include <QGraphicsItem>
#include <QGraphicsScene>
#include <QList>

class QUndoStack;
class RyObjectCore;

// The board's scene: an undo stack of the board's own, and the watchers
// (object cores) that hear of item changes, removals and clearing.
class RyCoreGraphicsScene : public QGraphicsScene {
    Q_OBJECT
public:
    explicit RyCoreGraphicsScene(QObject* parent = nullptr);
    ~RyCoreGraphicsScene() override;

    QUndoStack* undoStack() const { return m_undoStack; }

    // Removes every item from the board. With notify the bound cores hear
    // of it first (clearItems). The undo stack is left as it is: its
    // commands never point at removed items.
    virtual void clearAllItems(bool notify);

    // Called by board items and their delegates.
    void notifyItemChanged(QGraphicsItem* item, QGraphicsItem::GraphicsItemChange change, const QVariant& value);
    void notifyItemRemoved(QGraphicsItem* item);

    // Called by RyObjectCore when it binds to or leaves this scene.
    void bindCore(RyObjectCore* core);
    void unbindCore(RyObjectCore* core);
    QList<RyObjectCore*> boundCores() const { return m_cores; }

private:
    QUndoStack* m_undoStack;
    QList<RyObjectCore*> m_cores;
};
