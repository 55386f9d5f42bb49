#include "BoardBatch.h"
#include "BoardTestApp.h"
#include "RyBoardActions.h"
#include "RyBoardInbox.h"
#include "RyBrushObject.h"
#include "RyGraphicsScene.h"
#include "RyGraphicsView.h"
#include "RyRemoteAdaptor.h"
#include "RyStrokeItem.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QUndoStack>
#include <gtest/gtest.h>
#include <memory>

namespace {

const QColor kTransparent(0, 0, 0, 0);
const QColor kDrawing(0, 0, 0, 10);

QList<RyStrokeItem*> strokes(RyGraphicsView* view)
{
    QList<RyStrokeItem*> out;
    for (QGraphicsItem* item : view->ryScene()->getFastAccessItems())
        if (auto* s = dynamic_cast<RyStrokeItem*>(item))
            out.append(s);
    return out;
}

class BrushObject : public ::testing::Test {
protected:
    static void SetUpTestSuite() { BoardTestApp::offscreen(); }
    void SetUp() override
    {
        brush = std::make_unique<RyBrushObject>();
        view = brush->boardView();
    }
    // Shown as a plain window of the given size, so that the scaling does
    // not depend on the offscreen screen.
    void showAt(int width, int height)
    {
        view->show();
        view->setGeometry(0, 0, width, height);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view));
        ASSERT_EQ(view->size(), QSize(width, height));
    }
    QUndoStack* undo() const { return view->ryScene()->undoStack(); }

    std::unique_ptr<RyBrushObject> brush;
    RyGraphicsView* view = nullptr;
};

TEST_F(BrushObject, StartsHiddenTransparentAndOverTheFirstScreen)
{
    EXPECT_FALSE(view->isVisible());
    EXPECT_EQ(view->parent(), nullptr);
    EXPECT_TRUE(view->testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_TRUE(view->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(view->windowFlags() & Qt::WindowType_Mask, Qt::Tool);
    EXPECT_EQ(view->stylus(), 3);
    EXPECT_TRUE(view->isBackColor());
    EXPECT_EQ(view->getBackColor(), kTransparent);
    EXPECT_EQ(view->geometry(), QGuiApplication::screens().value(0)->geometry());
    EXPECT_EQ(brush->remoteAdaptor()->boardWidth(), view->width()) << "outgoing actions carry the real size";
    EXPECT_EQ(brush->remoteAdaptor()->boardHeight(), view->height());

    brush->showBoard();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view));
    EXPECT_TRUE(view->isFullScreen());
}

TEST_F(BrushObject, PenPointsAreScaledOntoThisBoard)
{
    showAt(3840, 2160);
    const char* id = "7d444840-9dc0-11d1-b245-5ffdce74fad2";
    brush->receiveData(BoardBatch(1920, 1080).stroke({{100, 50}, {300.25, 400}}, 2.7, id).bytes());
    const auto all = strokes(view);
    ASSERT_EQ(all.size(), 1);
    EXPECT_EQ(all[0]->itemUuid(), QUuid(id));
    EXPECT_EQ(QPointF(all[0]->path().elementAt(0)), QPointF(200, 100));
    EXPECT_EQ(QPointF(all[0]->path().elementAt(1)), QPointF(600.5, 800));
    EXPECT_DOUBLE_EQ(all[0]->pen().widthF(), 5) << "2.7 doubled and cut to a whole pixel";
    EXPECT_EQ(all[0]->pen().color(), QColor(255, 0, 0));
    EXPECT_EQ(undo()->count(), 1);
}

TEST(BoardActionsPen, ObjectForThePenCore)
{
    struct Case {
        const char* what;
        ryboard::PenData pen;
        double wr, hr;
        QJsonObject expect;
    };
    ryboard::PenData full;
    full.set_mousetype(2);
    full.set_x(10.5);
    full.set_y(20);
    full.set_width(2.7);
    full.set_id(3);
    full.set_color("#123456");
    full.set_uuid("u-1");
    full.set_pen(true);
    const QJsonObject base{{"time", 1700000000123LL}, {"vwidth", 1920}, {"vheight", 1080}};
    auto with = [&](QJsonObject o) {
        for (auto it = base.begin(); it != base.end(); ++it)
            o.insert(it.key(), it.value());
        return o;
    };
    const Case cases[] = {
        {"everything set, doubled", full, 2, 2,
         with({{"mousetype", 2}, {"x", 21.0}, {"y", 40.0}, {"width", 5}, {"id", 3}, {"color", "#123456"},
               {"uuid", "u-1"}, {"pen", true}})},
        {"all defaults keep x, y, width and pen", ryboard::PenData(), 0.5, 0.5,
         with({{"x", 0}, {"y", 0}, {"width", 0}, {"pen", false}})},
        {"shrunk and cut toward zero", full, 2.0 / 3.0, 0.5,
         with({{"mousetype", 2}, {"x", 7.0}, {"y", 10.0}, {"width", 1}, {"id", 3}, {"color", "#123456"},
               {"uuid", "u-1"}, {"pen", true}})},
    };
    for (const Case& c : cases) {
        ryboard::OneAction action;
        action.set_actiontype(ryboard::OneAction::Pen);
        action.set_vwidth(1920);
        action.set_vheight(1080);
        action.set_time(1700000000123LL);
        *action.mutable_pendata() = c.pen;
        EXPECT_EQ(RyBoardActions::penObjectForBoard(action, c.wr, c.hr), c.expect) << c.what;
    }
    // A Pen action carrying another payload reads as an empty pen.
    ryboard::OneAction other;
    other.set_actiontype(ryboard::OneAction::Pen);
    other.mutable_movedata()->set_x(50);
    const QJsonObject o = RyBoardActions::penObjectForBoard(other, 1, 1);
    EXPECT_EQ(o.value("x").toDouble(), 0);
    EXPECT_FALSE(o.contains("uuid"));
}

TEST_F(BrushObject, BackgroundFollowsDrawingSelectAndHiding)
{
    showAt(800, 600);
    brush->receiveData(BoardBatch().kind(ryboard::OneAction::Undo).bytes());
    EXPECT_EQ(view->getBackColor(), kTransparent) << "only a pen action tints the board";
    brush->receiveData(BoardBatch().stroke({{1, 1}, {9, 9}}).bytes());
    EXPECT_EQ(view->getBackColor(), kDrawing);
    brush->receiveData(BoardBatch().kind(ryboard::OneAction::ClearItems).bytes());
    EXPECT_EQ(view->getBackColor(), kDrawing) << "clearing keeps the tint";
    EXPECT_TRUE(view->ryScene()->items().isEmpty());
    EXPECT_EQ(undo()->count(), 1) << "clearing keeps the undo stack";

    brush->receiveData(BoardBatch().stroke({{1, 1}, {9, 9}}).kind(ryboard::OneAction::Select).bytes());
    EXPECT_EQ(view->getBackColor(), kTransparent);
    EXPECT_TRUE(view->ryScene()->items().isEmpty());
    EXPECT_EQ(undo()->count(), 0) << "select empties the undo stack";

    brush->receiveData(BoardBatch().stroke({{1, 1}, {9, 9}}).bytes());
    brush->hideBoard();
    EXPECT_FALSE(view->isVisible());
    EXPECT_EQ(view->getBackColor(), kTransparent);
    EXPECT_TRUE(view->ryScene()->items().isEmpty());
    EXPECT_EQ(undo()->count(), 0);
}

TEST_F(BrushObject, UndoRedoAndClearActOnTheStackInBatchOrder)
{
    showAt(1920, 1080);
    // Stroke a, undone in the same batch, then stroke b: only b is left, and
    // b replaced a's redo.
    brush->receiveData(BoardBatch()
                           .stroke({{1, 1}, {5, 5}}, 6, "00000000-0000-0000-0000-00000000000a")
                           .kind(ryboard::OneAction::Undo)
                           .stroke({{2, 2}, {6, 6}}, 6, "00000000-0000-0000-0000-00000000000b")
                           .bytes());
    auto all = strokes(view);
    ASSERT_EQ(all.size(), 1);
    EXPECT_EQ(all[0]->itemUuid(), QUuid("00000000-0000-0000-0000-00000000000b"));
    EXPECT_EQ(undo()->count(), 1);

    brush->receiveData(BoardBatch().kind(ryboard::OneAction::Undo).bytes());
    EXPECT_TRUE(strokes(view).isEmpty());
    brush->receiveData(BoardBatch().kind(ryboard::OneAction::Redo).bytes());
    EXPECT_EQ(strokes(view).size(), 1);

    // After a clear the stack still holds b: undo finds nothing to take off,
    // redo brings b back.
    brush->receiveData(BoardBatch().kind(ryboard::OneAction::ClearItems).bytes());
    EXPECT_TRUE(strokes(view).isEmpty());
    brush->receiveData(BoardBatch().kind(ryboard::OneAction::Undo).kind(ryboard::OneAction::Redo).bytes());
    EXPECT_EQ(strokes(view).size(), 1);
}

TEST_F(BrushObject, DeleteRemovesTheNamedStrokeOnly)
{
    showAt(1920, 1080);
    const std::string a = "11111111-2222-3333-4444-555555555555";
    const std::string b = "99999999-2222-3333-4444-555555555555";
    brush->receiveData(BoardBatch().stroke({{1, 1}, {5, 5}}, 6, a.c_str()).stroke({{2, 2}, {6, 6}}, 6, b.c_str()).bytes());
    ASSERT_EQ(strokes(view).size(), 2);
    brush->receiveData(BoardBatch().remove("{" + a + "}").remove("no-such-item").bytes());
    auto left = strokes(view);
    ASSERT_EQ(left.size(), 1);
    EXPECT_EQ(left[0]->itemUuid(), QUuid(QString::fromStdString(b)));
    brush->receiveData(BoardBatch().remove(b).bytes());
    EXPECT_TRUE(strokes(view).isEmpty());
    brush->receiveData(BoardBatch().kind(ryboard::OneAction::Undo).bytes());
    EXPECT_EQ(strokes(view).size(), 1) << "a remote delete can be undone";
}

TEST_F(BrushObject, BatchesThatCannotBeAppliedChangeNothing)
{
    showAt(1920, 1080);
    brush->receiveData(BoardBatch().stroke({{1, 1}, {5, 5}}).bytes());
    ASSERT_EQ(strokes(view).size(), 1);
    const QColor before = view->getBackColor();
    struct Case {
        const char* what;
        QByteArray bytes;
    };
    const Case cases[] = {
        {"not an Actions", QByteArray("\x0a\x09garbage", 9)},
        {"stroke of a board of width 0", BoardBatch(0, 1080).stroke({{1, 1}, {5, 5}}).bytes()},
        {"stroke of a board of negative height", BoardBatch(1920, -5).stroke({{1, 1}, {5, 5}}).bytes()},
        {"erasing", BoardBatch().kind(ryboard::OneAction::Eraser).bytes()},
        {"kinds this board does not draw", BoardBatch().kind(ryboard::OneAction::Color).kind(ryboard::OneAction::Background).bytes()},
    };
    for (const Case& c : cases) {
        brush->receiveData(c.bytes);
        EXPECT_EQ(strokes(view).size(), 1) << c.what;
        EXPECT_EQ(undo()->count(), 1) << c.what;
        EXPECT_EQ(view->getBackColor(), before) << c.what;
    }
}

// Only strokes are placed by the board size; the actions that name no
// point act whatever size they carry (a sender may send 0, as our own
// adaptor did before it knew its size).
TEST_F(BrushObject, ActionsWithoutPointsActWhateverTheBoardSize)
{
    showAt(1920, 1080);
    const std::string a = "11111111-2222-3333-4444-555555555555";
    for (const QSize size : {QSize(0, 0), QSize(1920, 0), QSize(-1, -1)}) {
        const std::string what = "board size " + std::to_string(size.width()) + "x" + std::to_string(size.height());
        brush->receiveData(BoardBatch().stroke({{1, 1}, {5, 5}}, 6, a.c_str()).stroke({{2, 2}, {6, 6}}).bytes());
        ASSERT_EQ(strokes(view).size(), 2) << what;

        brush->receiveData(BoardBatch(size.width(), size.height()).remove(a).bytes());
        EXPECT_EQ(strokes(view).size(), 1) << what << ": delete";
        brush->receiveData(BoardBatch(size.width(), size.height()).kind(ryboard::OneAction::Undo).bytes());
        EXPECT_EQ(strokes(view).size(), 2) << what << ": undo brings the deleted stroke back";
        brush->receiveData(BoardBatch(size.width(), size.height()).kind(ryboard::OneAction::Redo).bytes());
        EXPECT_EQ(strokes(view).size(), 1) << what << ": redo deletes it again";
        brush->receiveData(BoardBatch(size.width(), size.height()).kind(ryboard::OneAction::ClearItems).bytes());
        EXPECT_TRUE(strokes(view).isEmpty()) << what << ": clear";
        EXPECT_GT(undo()->count(), 0) << what << ": clearing keeps the stack";
        EXPECT_EQ(view->getBackColor(), kDrawing) << what;
        brush->receiveData(BoardBatch(size.width(), size.height()).kind(ryboard::OneAction::Select).bytes());
        EXPECT_EQ(undo()->count(), 0) << what << ": select empties the stack";
        EXPECT_EQ(view->getBackColor(), kTransparent) << what << ": select clears the tint";
    }
}

TEST_F(BrushObject, HiddenBoardDropsBatches)
{
    brush->receiveData(BoardBatch().stroke({{1, 1}, {5, 5}}).bytes());
    EXPECT_TRUE(view->ryScene()->items().isEmpty());
    EXPECT_EQ(view->getBackColor(), kTransparent);
}

// Batches of a burst that still wait when the session ends are dropped
// with the board: none of them shows up in the next session.
TEST_F(BrushObject, HidingDropsTheBatchesStillWaiting)
{
    showAt(1280, 720);
    // Every batch takes a whole slice on this clock, so the second waits.
    auto now = std::make_shared<qint64>(0);
    brush->inbox()->setClock([now] { return *now += RyBoardInbox::kSliceUs; });
    brush->receiveData(BoardBatch(1280, 720).stroke({{10, 10}, {50, 50}}, 6, "11111111-1111-1111-1111-111111111111").bytes());
    brush->receiveData(BoardBatch(1280, 720).stroke({{60, 60}, {90, 90}}, 6, "22222222-2222-2222-2222-222222222222").bytes());
    ASSERT_EQ(strokes(view).size(), 1);
    ASSERT_EQ(brush->inbox()->pending(), 1);
    brush->hideBoard();
    EXPECT_EQ(brush->inbox()->pending(), 0);
    showAt(1280, 720);
    BoardTestApp::processEvents(50);
    EXPECT_TRUE(strokes(view).isEmpty()) << "a batch of the last session was drawn";
}

TEST_F(BrushObject, LocalStrokesLeaveAsBatchesOnTheMainThread)
{
    showAt(1280, 720);
    QThread* main = QThread::currentThread();
    QList<ryboard::Actions> batches;
    QList<QThread*> threads;
    QObject::connect(brush.get(), &RyBrushObject::sendData, [&](const QByteArray& data) {
        ryboard::Actions a;
        EXPECT_TRUE(a.ParseFromArray(data.constData(), data.size()));
        batches.append(a);
        threads.append(QThread::currentThread());
    });
    QTest::mousePress(view->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(100, 100));
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(100, 100));
    const bool arrived = QTest::qWaitFor([&] {
        int n = 0;
        for (const auto& b : batches)
            n += b.data_size();
        return n >= 2;
    }, 3000);
    EXPECT_TRUE(arrived);
    ASSERT_FALSE(batches.isEmpty());
    QList<ryboard::OneAction> actions;
    for (const auto& b : batches) {
        EXPECT_EQ(QString::fromStdString(b.senderid()), brush->remoteAdaptor()->senderId());
        for (const auto& a : b.data())
            actions.append(a);
    }
    for (QThread* t : threads)
        EXPECT_EQ(t, main);
    ASSERT_EQ(actions.size(), 2);
    EXPECT_EQ(actions[0].actiontype(), ryboard::OneAction::Pen);
    EXPECT_EQ(actions[0].pendata().mousetype(), 1);
    EXPECT_EQ(actions[1].pendata().mousetype(), 3);
    EXPECT_EQ(actions[0].pendata().x(), 100);
    EXPECT_FALSE(actions[0].pendata().uuid().empty());
    EXPECT_EQ(actions[0].vwidth(), 1280);
    EXPECT_EQ(actions[0].vheight(), 720);
}

} // namespace
