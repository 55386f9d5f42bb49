#include "RyCoreGraphicsScene.h"

#include "RyObjectCore.h"

#include <QUndoStack>

RyCoreGraphicsScene::RyCoreGraphicsScene(QObject* parent)
    : QGraphicsScene(parent)
    , m_undoStack(new QUndoStack(this))
{
}

RyCoreGraphicsScene::~RyCoreGraphicsScene()
{
    // Commands first, then items, while this class is still whole: item
    // destructors and the cores may still reach the scene.
    delete m_undoStack;
    m_undoStack = nullptr;
    clear();
    const QList<RyObjectCore*> cores = m_cores;
    m_cores.clear();
    for (RyObjectCore* core : cores)
        core->currentSceneChanged(nullptr);
}

void RyCoreGraphicsScene::clearAllItems(bool notify)
{
    if (notify) {
        const QList<RyObjectCore*> cores = m_cores;
        for (RyObjectCore* core : cores) {
            if (m_cores.contains(core))
                core->clearItems();
        }
    }
    clear();
}

void RyCoreGraphicsScene::notifyItemChanged(QGraphicsItem* item, QGraphicsItem::GraphicsItemChange change,
                                            const QVariant& value)
{
    const QList<RyObjectCore*> cores = m_cores;
    for (RyObjectCore* core : cores) {
        if (m_cores.contains(core))
            core->itemChanged(item, change, value);
    }
}

void RyCoreGraphicsScene::notifyItemRemoved(QGraphicsItem* item)
{
    const QList<RyObjectCore*> cores = m_cores;
    for (RyObjectCore* core : cores) {
        if (m_cores.contains(core))
            core->remoteRemoveItem(item);
    }
}

void RyCoreGraphicsScene::bindCore(RyObjectCore* core)
{
    if (core && !m_cores.contains(core))
        m_cores.append(core);
}

void RyCoreGraphicsScene::unbindCore(RyObjectCore* core)
{
    m_cores.removeAll(core);
}
