#pragma once

class RyGraphicsItem;

// The board's operations on one item.
class RyGraphicsItemDelegate {
public:
    explicit RyGraphicsItemDelegate(RyGraphicsItem* item);
    virtual ~RyGraphicsItemDelegate() = default;
    RyGraphicsItemDelegate(const RyGraphicsItemDelegate&) = delete;
    RyGraphicsItemDelegate& operator=(const RyGraphicsItemDelegate&) = delete;

    // Removes the item from its board and deletes it. With notify the
    // scene's cores hear of it first (remoteRemoveItem); with undoable the
    // removal goes on the scene's undo stack, so that undo brings the item
    // back. The delegate belongs to the item: do not use it afterwards.
    virtual void removeItem(bool notify, bool undoable);

    RyGraphicsItem* item() const { return m_item; }

private:
    RyGraphicsItem* m_item;
};
