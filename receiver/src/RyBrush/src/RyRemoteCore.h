#pragma once
#include "RyObjectCore.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QUuid>

class RyRemoteAdaptor;

// Watches the board for moved, removed and cleared items and hands those
// changes to the remote adaptor; removes the items that a remote Delete
// names without reporting those removals back.
class RyRemoteCore : public QObject, public RyObjectCore {
    Q_OBJECT
public:
    explicit RyRemoteCore(QObject* parent = nullptr);
    ~RyRemoteCore() override;

    void setAdaptor(RyRemoteAdaptor* adaptor);

    void itemChanged(QGraphicsItem* item, QGraphicsItem::GraphicsItemChange change, const QVariant& value) override;
    void remoteRemoveItem(QGraphicsItem* item) override;
    void clearItems() override;

    // Removes every board item with this identity (an incoming Delete).
    void removeItemByUuid(QUuid uuid);

private:
    QPointer<RyRemoteAdaptor> m_adaptor;
    QList<QGraphicsItem*> m_remoteRemoved;
};
