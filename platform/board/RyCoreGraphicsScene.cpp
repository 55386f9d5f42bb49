#include "RyCoreGraphicsScene.h"

#include "RyBoardPictureItem.h"
#include "RyGraphicsItem.h"
#include "RyObjectCore.h"

#include <QUndoStack>

#include <algorithm>
#include <cmath>

RyCoreGraphicsScene::RyCoreGraphicsScene(QObject* parent)
    : QGraphicsScene(parent)
    , m_undoStack(new QUndoStack(this))
{
    // Only while it is empty can the stack take a limit.
    m_undoStack->setUndoLimit(kUndoSteps);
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

void RyCoreGraphicsScene::noteItemPlaced(RyGraphicsItem* item)
{
    if (!m_placed.contains(item))
        m_placed.append(item);
}

void RyCoreGraphicsScene::noteItemLeft(RyGraphicsItem* item)
{
    m_placed.removeAll(item);
}

void RyCoreGraphicsScene::settleOldItems()
{
    // Items that may go, oldest first, and how much they hold together.
    QList<RyGraphicsItem*> loose;
    qint64 weight = 0;
    for (RyGraphicsItem* item : m_placed) {
        if (item->inProgress() || item->held() || item->parentItem())
            continue;
        loose.append(item);
        weight += item->itemWeight();
    }
    int kept = loose.size();
    for (int i = 0; i < loose.size() && (kept > kKeptItems || weight > kKeptWeight); ++i) {
        weight -= loose[i]->itemWeight();
        --kept;
        settle(loose[i]);
    }
}

void RyCoreGraphicsScene::settle(RyGraphicsItem* item)
{
    if (!m_picture) {
        // The board from its origin on; a picture of at most kLargestPicture
        // pixels a side (an 8K screen), whatever a scene without a board
        // size of its own (whose rectangle follows its items) spans.
        constexpr qreal kLargestPicture = 8192;
        const QRectF board = sceneRect();
        const QSize size(int(std::ceil(std::clamp<qreal>(board.right(), 1, kLargestPicture))),
                         int(std::ceil(std::clamp<qreal>(board.bottom(), 1, kLargestPicture))));
        m_picture = new RyBoardPictureItem(size);
        addItem(m_picture);
    }
    m_picture->paintIn(item);
    delete item;
}
