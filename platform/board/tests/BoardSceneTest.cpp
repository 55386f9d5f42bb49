#include "BoardTestApp.h"
#include "RyGraphicsItemDelegate.h"
#include "RyGraphicsScene.h"
#include "RyGraphicsView.h"
#include "RyObjectCore.h"
#include "RyStrokeItem.h"

#include <QApplication>
#include <QGraphicsRectItem>
#include <QUndoStack>
#include <gtest/gtest.h>

namespace {

// Records what the scene tells its cores, with whether the item was still
// on the board when the hook ran.
class RecordingCore : public RyObjectCore {
public:
    void itemChanged(QGraphicsItem* item, QGraphicsItem::GraphicsItemChange change, const QVariant&) override
    {
        changes.append({item, change});
    }
    void remoteRemoveItem(QGraphicsItem* item) override
    {
        removed.append(item);
        removedWhileOnBoard.append(item->scene() == scene());
    }
    void clearItems() override
    {
        clearedWithItems.append(scene() ? scene()->items().size() : -1);
    }
    QList<QPair<QGraphicsItem*, QGraphicsItem::GraphicsItemChange>> changes;
    QList<QGraphicsItem*> removed;
    QList<bool> removedWhileOnBoard;
    QList<int> clearedWithItems;
};

RyStrokeItem* stroke(RyGraphicsScene* scene, QPointF a, QPointF b, QUuid uuid = QUuid::createUuid())
{
    auto* item = new RyStrokeItem(uuid, QPen(Qt::red, 3), a);
    item->addPoint(b);
    scene->addItem(item);
    return item;
}

class BoardScene : public ::testing::Test {
protected:
    static void SetUpTestSuite() { BoardTestApp::offscreen(); }
    void SetUp() override
    {
        view = std::make_unique<RyGraphicsView>();
        scene = view->ryScene();
        core.currentSceneChanged(scene);
    }
    std::unique_ptr<RyGraphicsView> view;
    RyGraphicsScene* scene = nullptr;
    RecordingCore core;
};

TEST_F(BoardScene, ViewKeepsOneSceneMappedOnItsPixels)
{
    view->resize(640, 360);
    view->show();
    BoardTestApp::processEvents(20);
    EXPECT_EQ(view->ryScene(), scene);
    EXPECT_EQ(scene->sceneRect(), QRectF(0, 0, 640, 360));
    EXPECT_EQ(view->mapFromScene(QPointF(100, 50)), QPoint(100, 50));
    view->resize(300, 200);
    BoardTestApp::processEvents(20);
    EXPECT_EQ(scene->sceneRect(), QRectF(0, 0, 300, 200));
    EXPECT_EQ(view->ryScene(), scene);
}

TEST_F(BoardScene, BackColourIsPaintedOnlyWhenSwitchedOn)
{
    view->resize(200, 100);
    view->setBackColor(QColor(0, 200, 0));
    EXPECT_EQ(view->getBackColor(), QColor(0, 200, 0));
    const auto green = [](const QColor& c) { return c.green() > 150 && c.red() < 60 && c.blue() < 60; };
    view->setIsBackColor(false);
    EXPECT_LT(BoardTestApp::coverage(view->grab().toImage(), QRect(0, 0, 200, 100), green), 0.01);
    view->setIsBackColor(true);
    EXPECT_GT(BoardTestApp::coverage(view->grab().toImage(), QRect(0, 0, 200, 100), green), 0.99);
}

TEST_F(BoardScene, ClearAllRemovesEveryItemAndTellsTheCoresFirstOnlyWhenAsked)
{
    stroke(scene, {1, 1}, {5, 5});
    scene->addItem(new QGraphicsRectItem(0, 0, 10, 10));
    scene->clearAllItems(false);
    EXPECT_TRUE(scene->items().isEmpty());
    EXPECT_TRUE(core.clearedWithItems.isEmpty());

    stroke(scene, {1, 1}, {5, 5});
    stroke(scene, {2, 1}, {5, 9});
    scene->undoStack()->push(new QUndoCommand(QStringLiteral("kept")));
    scene->clearAllItems(true);
    EXPECT_TRUE(scene->items().isEmpty());
    EXPECT_EQ(core.clearedWithItems, QList<int>{2}) << "the core hears of it before the items go";
    EXPECT_EQ(scene->undoStack()->count(), 1) << "clearing leaves the undo stack";
}

TEST_F(BoardScene, GeometryChangesOfBoardItemsReachTheCores)
{
    RyStrokeItem* item = stroke(scene, {0, 0}, {10, 0});
    core.changes.clear();
    item->setPos(30, 40);
    item->setTransform(QTransform::fromTranslate(5, 6));
    QList<QGraphicsItem::GraphicsItemChange> seen;
    for (const auto& c : core.changes) {
        EXPECT_EQ(c.first, item);
        seen.append(c.second);
    }
    EXPECT_TRUE(seen.contains(QGraphicsItem::ItemPositionChange));
    EXPECT_TRUE(seen.contains(QGraphicsItem::ItemPositionHasChanged));
    EXPECT_TRUE(seen.contains(QGraphicsItem::ItemTransformHasChanged));
}

TEST_F(BoardScene, DelegateRemovalTellsCoresWhileTheItemIsThereAndCanBeUndone)
{
    const QUuid id = QUuid::createUuid();
    RyStrokeItem* item = stroke(scene, {3, 4}, {50, 60}, id);
    item->setPos(7, 8);
    item->Delegate()->removeItem(true, true);
    ASSERT_EQ(core.removed.size(), 1);
    EXPECT_EQ(core.removed[0], item);
    EXPECT_TRUE(core.removedWhileOnBoard[0]);
    EXPECT_TRUE(scene->boardItems(id).isEmpty());
    ASSERT_EQ(scene->undoStack()->count(), 1);

    scene->undoStack()->undo();
    const auto back = scene->boardItems(id);
    ASSERT_EQ(back.size(), 1);
    auto* restored = dynamic_cast<RyStrokeItem*>(back[0]);
    ASSERT_NE(restored, nullptr);
    EXPECT_EQ(restored->pos(), QPointF(7, 8));
    EXPECT_EQ(restored->path().elementCount(), 2);
    EXPECT_EQ(restored->pen().color(), QColor(Qt::red));

    scene->undoStack()->redo();
    EXPECT_TRUE(scene->boardItems(id).isEmpty());
    EXPECT_EQ(core.removed.size(), 1) << "undo steps do not report removals again";
}

TEST_F(BoardScene, PlainDelegateRemovalNeitherTellsNorStacks)
{
    RyStrokeItem* item = stroke(scene, {0, 0}, {1, 1});
    item->Delegate()->removeItem(false, false);
    EXPECT_TRUE(scene->items().isEmpty());
    EXPECT_TRUE(core.removed.isEmpty());
    EXPECT_EQ(scene->undoStack()->count(), 0);
}

TEST_F(BoardScene, UndoStepsSurviveAClearedBoard)
{
    const QUuid id = QUuid::createUuid();
    RyStrokeItem* removed = stroke(scene, {0, 0}, {9, 9}, id);
    removed->Delegate()->removeItem(true, true);
    scene->clearAllItems(true);
    // The stack still holds the removal: undo brings the item back, redo
    // takes it off again; nothing points at a deleted item.
    scene->undoStack()->undo();
    EXPECT_EQ(scene->boardItems(id).size(), 1);
    scene->clearAllItems(false);
    scene->undoStack()->redo();
    scene->undoStack()->undo();
    EXPECT_EQ(scene->boardItems(id).size(), 1);
    scene->undoStack()->clear();
    EXPECT_EQ(scene->boardItems(id).size(), 1) << "clearing the stack leaves the board";
}

TEST_F(BoardScene, FastAccessListsTopLevelItemsOldestFirst)
{
    RyStrokeItem* a = stroke(scene, {0, 0}, {1, 1});
    auto* plain = new QGraphicsRectItem(0, 0, 4, 4);
    scene->addItem(plain);
    RyStrokeItem* b = stroke(scene, {0, 0}, {2, 2});
    new QGraphicsRectItem(0, 0, 1, 1, b);
    EXPECT_EQ(scene->getFastAccessItems(), (QList<QGraphicsItem*>{a, plain, b}));
}

TEST_F(BoardScene, CoresLeaveAndOutliveTheirScene)
{
    RecordingCore other;
    other.currentSceneChanged(scene);
    EXPECT_EQ(scene->boundCores().size(), 2);
    other.currentSceneChanged(nullptr);
    EXPECT_EQ(scene->boundCores().size(), 1);
    view.reset();
    EXPECT_EQ(core.scene(), nullptr);
}

} // namespace
