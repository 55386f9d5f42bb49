#include "BoardTestApp.h"
#include "RyGraphicsItemDelegate.h"
#include "RyGraphicsScene.h"
#include "RyRemoteAdaptor.h"
#include "RyRemoteCore.h"
#include "RyStrokeItem.h"
#include "StepPacer.h"
#include "ryboard.pb.h"

#include <QGraphicsRectItem>
#include <QMutex>
#include <QUndoStack>
#include <gtest/gtest.h>

namespace {

class RemoteCore : public ::testing::Test {
protected:
    static void SetUpTestSuite() { BoardTestApp::offscreen(); }
    void SetUp() override
    {
        adaptor = std::make_unique<RyRemoteAdaptor>([this] { pacer.pace(); });
        QObject::connect(adaptor.get(), &RyRemoteAdaptor::sendData, adaptor.get(), [this](const QByteArray& d) {
            QMutexLocker l(&lock);
            ryboard::Actions a;
            if (a.ParseFromArray(d.constData(), d.size()))
                for (const auto& one : a.data())
                    sent.append(one);
        }, Qt::DirectConnection);
        ASSERT_TRUE(pacer.waitParked(1));
        core.currentSceneChanged(&scene);
        core.setAdaptor(adaptor.get());
    }
    void TearDown() override
    {
        pacer.release();
        adaptor.reset();
    }
    // Everything the core queued so far, in order. The worker stays parked
    // in its pacer between passes here: a pass with nothing queued would
    // put it to sleep until the next change.
    QList<ryboard::OneAction> flush()
    {
        if (adaptor->queuedActions() > 0) {
            EXPECT_TRUE(pacer.step());
        }
        QMutexLocker l(&lock);
        QList<ryboard::OneAction> out = sent;
        sent.clear();
        return out;
    }
    RyStrokeItem* stroke(const QUuid& id = QUuid::createUuid())
    {
        auto* item = new RyStrokeItem(id, QPen(Qt::red, 2), QPointF(0, 0));
        item->addPoint(QPointF(10, 10));
        scene.addItem(item);
        return item;
    }

    StepPacer pacer;
    std::unique_ptr<RyRemoteAdaptor> adaptor;
    RyGraphicsScene scene;
    RyRemoteCore core;
    QMutex lock;
    QList<ryboard::OneAction> sent;
};

TEST_F(RemoteCore, CompletedMovesOfBoardItemsAreSent)
{
    RyStrokeItem* item = stroke();
    flush();
    item->setTransform(QTransform::fromTranslate(5, 7));
    item->setPos(100, 200);
    const auto got = flush();
    ASSERT_EQ(got.size(), 2) << "one per completed change, none for the change in progress";
    for (const auto& a : got)
        EXPECT_EQ(a.actiontype(), ryboard::OneAction::Move);
    EXPECT_EQ(got[0].movedata().x(), 5);
    EXPECT_EQ(got[1].movedata().x(), 105);
    EXPECT_EQ(got[1].movedata().y(), 207);
    EXPECT_EQ(QString::fromStdString(got[1].movedata().uuid()), item->itemUuid().toString(QUuid::WithoutBraces));
}

TEST_F(RemoteCore, OtherChangesAndPlainItemsAreNotSent)
{
    RyStrokeItem* item = stroke();
    QGraphicsRectItem plain(0, 0, 5, 5);
    struct Case {
        const char* what;
        QGraphicsItem* item;
        QGraphicsItem::GraphicsItemChange change;
    };
    const Case cases[] = {
        {"plain item moved", &plain, QGraphicsItem::ItemPositionHasChanged},
        {"plain item transformed", &plain, QGraphicsItem::ItemTransformHasChanged},
        {"move in progress", item, QGraphicsItem::ItemPositionChange},
        {"selection", item, QGraphicsItem::ItemSelectedHasChanged},
        {"visibility", item, QGraphicsItem::ItemVisibleHasChanged},
    };
    flush();
    for (const Case& c : cases) {
        core.itemChanged(c.item, c.change, QVariant());
        EXPECT_TRUE(flush().isEmpty()) << c.what;
    }
    item->setSelected(true);
    item->setVisible(false);
    EXPECT_TRUE(flush().isEmpty());
}

TEST_F(RemoteCore, RemoteDeleteRemovesEveryMatchAndIsNotSentBack)
{
    const QUuid twin = QUuid::createUuid();
    stroke(twin);
    RyStrokeItem* keep = stroke();
    stroke(twin);
    flush();
    core.removeItemByUuid(twin);
    EXPECT_EQ(scene.getFastAccessItems(), QList<QGraphicsItem*>{keep});
    EXPECT_TRUE(flush().isEmpty()) << "a remote Delete is not reported back";
    EXPECT_EQ(scene.undoStack()->count(), 2) << "each removal can be undone";

    core.removeItemByUuid(QUuid::createUuid());
    EXPECT_EQ(scene.getFastAccessItems().size(), 1) << "an unknown identity removes nothing";

    // A removal of the board's own is sent.
    const QUuid id = keep->itemUuid();
    keep->Delegate()->removeItem(true, true);
    const auto got = flush();
    ASSERT_EQ(got.size(), 1);
    EXPECT_EQ(got[0].actiontype(), ryboard::OneAction::Delete);
    EXPECT_EQ(QString::fromStdString(got[0].deletedata().uuid()), id.toString(QUuid::WithoutBraces));
}

TEST_F(RemoteCore, ClearingTheBoardSendsClearItems)
{
    stroke();
    flush();
    scene.clearAllItems(true);
    const auto got = flush();
    ASSERT_EQ(got.size(), 1);
    EXPECT_EQ(got[0].actiontype(), ryboard::OneAction::ClearItems);
    EXPECT_EQ(got[0].test_oneof_case(), ryboard::OneAction::kData);
    EXPECT_EQ(got[0].data(), "{}");
}

TEST_F(RemoteCore, RemoteDeleteNeedsABoardScene)
{
    RyCoreGraphicsScene bare;
    auto* item = new RyStrokeItem(QUuid::createUuid(), QPen(), QPointF());
    bare.addItem(item);
    core.currentSceneChanged(&bare);
    core.removeItemByUuid(item->itemUuid());
    EXPECT_EQ(bare.items().size(), 1);
    core.currentSceneChanged(nullptr);
}

} // namespace
