#pragma once
#include "RyCoreGraphicsScene.h"

#include <QUuid>

class RyGraphicsItem;

// The scene a board view shows.
class RyGraphicsScene : public RyCoreGraphicsScene {
    Q_OBJECT
public:
    explicit RyGraphicsScene(QObject* parent = nullptr);

    // The scene's top-level items, oldest (lowest in the stack) first.
    QList<QGraphicsItem*> getFastAccessItems() const;
    // Every board item with that identity.
    QList<RyGraphicsItem*> boardItems(const QUuid& uuid) const;
};
