#include "RyObjectCore.h"

#include "RyCoreGraphicsScene.h"

RyObjectCore::~RyObjectCore()
{
    if (auto* s = qobject_cast<RyCoreGraphicsScene*>(m_scene.data()))
        s->unbindCore(this);
}

void RyObjectCore::currentSceneChanged(QGraphicsScene* scene)
{
    if (m_scene == scene)
        return;
    if (auto* old = qobject_cast<RyCoreGraphicsScene*>(m_scene.data()))
        old->unbindCore(this);
    m_scene = scene;
    if (auto* s = qobject_cast<RyCoreGraphicsScene*>(scene))
        s->bindCore(this);
}

QGraphicsScene* RyObjectCore::scene() const
{
    return m_scene.data();
}

void RyObjectCore::itemChanged(QGraphicsItem*, QGraphicsItem::GraphicsItemChange, const QVariant&) {}

void RyObjectCore::remoteRemoveItem(QGraphicsItem*) {}

void RyObjectCore::clearItems() {}
