#include "RyGraphicsScene.h"

#include "RyGraphicsItem.h"

RyGraphicsScene::RyGraphicsScene(QObject* parent)
    : RyCoreGraphicsScene(parent)
{
}

QList<QGraphicsItem*> RyGraphicsScene::getFastAccessItems() const
{
    QList<QGraphicsItem*> top;
    for (QGraphicsItem* item : items(Qt::AscendingOrder)) {
        if (!item->parentItem())
            top.append(item);
    }
    return top;
}

QList<RyGraphicsItem*> RyGraphicsScene::boardItems(const QUuid& uuid) const
{
    QList<RyGraphicsItem*> found;
    for (QGraphicsItem* item : getFastAccessItems()) {
        auto* board = dynamic_cast<RyGraphicsItem*>(item);
        if (board && board->itemUuid() == uuid)
            found.append(board);
    }
    return found;
}
