#pragma once
#include "RyBoardPictureItem.h"

#include <QGraphicsItem>
#include <QGraphicsScene>
#include <QList>
#include <QPointer>

class QUndoStack;
class RyGraphicsItem;
class RyObjectCore;

// The board's scene: an undo stack of the board's own, and the watchers
// (object cores) that hear of item changes, removals and clearing.
//
// What the board keeps does not grow with what was ever drawn on it. The
// undo stack holds the last kUndoSteps steps; the items those steps may
// still take off the board, and items still being made, stay items. Of the
// other board items only the most recent ones stay items (at most
// kKeptItems of them, together at most kKeptWeight in weight); older ones
// are painted into the board's picture (RyBoardPictureItem) and go: they
// still show, but are no longer items (a removal by identity no longer
// finds them). Clearing the board clears the picture too.
class RyCoreGraphicsScene : public QGraphicsScene {
    Q_OBJECT
public:
    static constexpr int kUndoSteps = 32;
    static constexpr int kKeptItems = 16;
    static constexpr int kKeptWeight = 4096;

    explicit RyCoreGraphicsScene(QObject* parent = nullptr);
    ~RyCoreGraphicsScene() override;

    QUndoStack* undoStack() const { return m_undoStack; }

    // Paints the oldest board items beyond the bounds into the picture.
    // Those who add items call it once they are done with them.
    void settleOldItems();
    // The picture (null until an item went into it).
    RyBoardPictureItem* picture() const { return m_picture.data(); }
    // Board items on the board, oldest placed first.
    QList<RyGraphicsItem*> placedItems() const { return m_placed; }

    // Called by board items as they come onto and leave this scene.
    void noteItemPlaced(RyGraphicsItem* item);
    void noteItemLeft(RyGraphicsItem* item);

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
    void settle(RyGraphicsItem* item);

    QUndoStack* m_undoStack;
    QList<RyObjectCore*> m_cores;
    QList<RyGraphicsItem*> m_placed;
    QPointer<RyBoardPictureItem> m_picture;
};
