#include "RyGraphicsItemDelegate.h"

#include "RyCoreGraphicsScene.h"
#include "RyGraphicsItem.h"
#include "RyItemPresenceCommand.h"

#include <QUndoStack>

RyGraphicsItemDelegate::RyGraphicsItemDelegate(RyGraphicsItem* item)
    : m_item(item)
{
}

void RyGraphicsItemDelegate::removeItem(bool notify, bool undoable)
{
    RyGraphicsItem* item = m_item;
    auto* s = qobject_cast<RyCoreGraphicsScene*>(item->scene());
    if (s && notify)
        s->notifyItemRemoved(item);
    if (s && undoable && s->undoStack()) {
        // The command's first redo deletes the item (and with it this delegate).
        s->undoStack()->push(RyItemPresenceCommand::removal(s, item));
        return;
    }
    delete item;
}
