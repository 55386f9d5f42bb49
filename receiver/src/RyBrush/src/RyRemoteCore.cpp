#include "RyRemoteCore.h"

#include "RyGraphicsItem.h"
#include "RyGraphicsItemDelegate.h"
#include "RyGraphicsScene.h"
#include "RyRemoteAdaptor.h"
#include "ryboard.pb.h"

#include <QDebug>
#include <QJsonObject>

RyRemoteCore::RyRemoteCore(QObject* parent)
    : QObject(parent)
{
}

RyRemoteCore::~RyRemoteCore() = default;

void RyRemoteCore::setAdaptor(RyRemoteAdaptor* adaptor)
{
    m_adaptor = adaptor;
}

void RyRemoteCore::itemChanged(QGraphicsItem* item, QGraphicsItem::GraphicsItemChange change, const QVariant&)
{
    if (change != QGraphicsItem::ItemPositionHasChanged && change != QGraphicsItem::ItemTransformHasChanged)
        return;
    auto* board = dynamic_cast<RyItem*>(item);
    if (!board)
        return;
    const QUuid id = board->itemUuid();
    const QTransform t = item->transform();
    const QJsonObject json{{QStringLiteral("x"), item->pos().x() + t.dx()},
                           {QStringLiteral("y"), item->pos().y() + t.dy()},
                           {QStringLiteral("uuid"), id.toString(QUuid::WithoutBraces)}};
    if (m_adaptor)
        m_adaptor->addAction(id, ryboard::OneAction::Move, json);
}

void RyRemoteCore::remoteRemoveItem(QGraphicsItem* item)
{
    if (m_remoteRemoved.removeAll(item) > 0)
        return; // a remote Delete asked for it: not reported back
    auto* board = dynamic_cast<RyItem*>(item);
    if (!board)
        return;
    const QUuid id = board->itemUuid();
    const QJsonObject json{{QStringLiteral("uuid"), id.toString(QUuid::WithoutBraces)}};
    if (m_adaptor)
        m_adaptor->addAction(id, ryboard::OneAction::Delete, json);
}

void RyRemoteCore::clearItems()
{
    if (m_adaptor)
        m_adaptor->addAction(QUuid(), ryboard::OneAction::ClearItems, QJsonObject());
}

void RyRemoteCore::removeItemByUuid(QUuid uuid)
{
    auto* board = qobject_cast<RyGraphicsScene*>(scene());
    if (!board)
        return;
    // A copy: each removal changes the scene's list.
    const QList<QGraphicsItem*> items = board->getFastAccessItems();
    for (QGraphicsItem* item : items) {
        auto* ry = dynamic_cast<RyItem*>(item);
        if (!ry || ry->itemUuid() != uuid)
            continue;
        auto* graphics = dynamic_cast<RyGraphicsItem*>(item);
        if (!graphics)
            continue;
        qDebug().noquote() << "remove" << ry->itemUuid().toString();
        m_remoteRemoved.append(item);
        graphics->Delegate()->removeItem(true, true);
        // The item is gone now; never keep its address, which a new item
        // may get.
        m_remoteRemoved.removeAll(item);
    }
}
