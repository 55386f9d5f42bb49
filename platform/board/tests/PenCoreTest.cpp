#include "PenSceneFixture.h"

#include <QApplication>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>
#include <QUndoStack>
#include <cmath>
#include <gtest/gtest.h>

namespace {

QJsonObject point(int mouseType, double x, double y, const QString& uuid = QString(), int id = 0)
{
    QJsonObject o{{"mousetype", mouseType}, {"x", x}, {"y", y}, {"width", 6}, {"pen", false}};
    if (!uuid.isEmpty())
        o.insert("uuid", uuid);
    if (id)
        o.insert("id", id);
    return o;
}

class PenCore : public PenSceneFixture {};

TEST_F(PenCore, RemotePointsDrawOneStrokeThatUndoAndRedoTakeAndBringBack)
{
    const QUuid id = QUuid::createUuid();
    const QString text = id.toString(QUuid::WithoutBraces);
    QJsonObject down = point(1, 10, 20, text);
    down.insert("color", "#00ff00");
    pen->remoteData("sender", 2, down);
    pen->remoteData("sender", 2, point(2, 30, 40, text));
    EXPECT_EQ(scene->undoStack()->count(), 0) << "a stroke in progress is not an undo step yet";
    pen->remoteData("sender", 2, point(3, 50, 60, text));

    auto all = strokes(scene);
    ASSERT_EQ(all.size(), 1);
    EXPECT_EQ(all[0]->itemUuid(), id);
    EXPECT_EQ(all[0]->pointCount(), 3);
    EXPECT_EQ(QPointF(all[0]->path().elementAt(2)), QPointF(50, 60));
    EXPECT_EQ(all[0]->pen().color(), QColor(0, 255, 0));
    EXPECT_DOUBLE_EQ(all[0]->pen().widthF(), 6);
    ASSERT_EQ(scene->undoStack()->count(), 1);

    scene->undoStack()->undo();
    EXPECT_TRUE(strokes(scene).isEmpty());
    scene->undoStack()->redo();
    all = strokes(scene);
    ASSERT_EQ(all.size(), 1);
    EXPECT_EQ(all[0]->itemUuid(), id);
    EXPECT_EQ(all[0]->pointCount(), 3);
}

TEST_F(PenCore, PointersAndSendersKeepStrokesApart)
{
    pen->remoteData("a", 2, point(1, 0, 0, QString(), 1));
    pen->remoteData("a", 2, point(1, 100, 0, QString(), 2));
    pen->remoteData("b", 2, point(1, 200, 0, QString(), 1));
    pen->remoteData("a", 2, point(2, 0, 10, QString(), 1));
    pen->remoteData("a", 2, point(2, 100, 10, QString(), 2));
    pen->remoteData("b", 2, point(3, 200, 10, QString(), 1));
    const auto all = strokes(scene);
    ASSERT_EQ(all.size(), 3);
    for (RyStrokeItem* s : all) {
        EXPECT_EQ(s->pointCount(), 2);
        EXPECT_EQ(s->path().elementAt(0).x, s->path().elementAt(1).x) << "each stroke got only its own points";
        EXPECT_FALSE(s->itemUuid().isNull());
    }
    EXPECT_EQ(scene->undoStack()->count(), 1);
}

TEST_F(PenCore, IgnoredInput)
{
    struct Case {
        const char* what;
        bool canRemote;
        int kind;
        QJsonObject json;
    };
    const Case cases[] = {
        {"remote data switched off", false, 2, point(1, 5, 5)},
        {"not a pen kind", true, 3, point(1, 5, 5)},
        {"x not finite", true, 2, point(1, std::nan(""), 5)},
        {"y infinite", true, 2, point(1, 5, INFINITY)},
        {"x far beyond any board", true, 2, point(1, 1e200, 5)},
        {"y far beyond any board, pen up", true, 2, point(3, 5, -2.7e180)},
        {"just beyond a billion pixels", true, 2, point(2, 5, 1.000001e9)},
    };
    for (const Case& c : cases) {
        pen->setIsCanRemote(c.canRemote);
        pen->remoteData("s", c.kind, c.json);
        EXPECT_TRUE(scene->items().isEmpty()) << c.what;
    }
}

TEST_F(PenCore, FarPointsAreDroppedAndTheStrokeGoesOnWithoutThem)
{
    pen->remoteData("s", 2, point(1, 1, 1));
    pen->remoteData("s", 2, point(2, 3e150, 2));
    pen->remoteData("s", 2, point(2, 1e9, -1e9));
    pen->remoteData("s", 2, point(3, 4, 4));
    // A pen up far away for a pointer without a stroke starts none.
    pen->remoteData("s", 2, point(3, 1e130, 1e130, QString(), 7));
    const auto all = strokes(scene);
    ASSERT_EQ(all.size(), 1);
    EXPECT_EQ(all[0]->pointCount(), 3);
    ASSERT_EQ(scene->undoStack()->count(), 1);
    scene->undoStack()->undo();
    scene->undoStack()->redo();
    ASSERT_EQ(strokes(scene).size(), 1);
    EXPECT_EQ(strokes(scene)[0]->pointCount(), 3);
}

TEST_F(PenCore, StrokeLostFromTheBoardMidwayStartsAnewWithoutHarm)
{
    pen->remoteData("s", 2, point(1, 1, 1));
    pen->remoteData("s", 2, point(2, 2, 2));
    scene->clearAllItems(true);
    pen->remoteData("s", 2, point(2, 3, 3));
    pen->remoteData("s", 2, point(3, 4, 4));
    const auto all = strokes(scene);
    ASSERT_EQ(all.size(), 1);
    EXPECT_EQ(all[0]->pointCount(), 2);
    EXPECT_EQ(scene->undoStack()->count(), 1);
}

TEST_F(PenCore, WithoutRedoStrokesStayOffTheUndoStack)
{
    pen->setIsCanRedo(false);
    pen->remoteData("s", 2, point(1, 1, 1));
    pen->remoteData("s", 2, point(3, 9, 9));
    EXPECT_EQ(strokes(scene).size(), 1);
    EXPECT_EQ(scene->undoStack()->count(), 0);
}

TEST_F(PenCore, MissingWidthOrBadColourFallBackToThePen)
{
    QJsonObject o{{"mousetype", 1}, {"x", 5}, {"y", 5}, {"color", "not a colour"}};
    pen->remoteData("s", 2, o);
    const auto all = strokes(scene);
    ASSERT_EQ(all.size(), 1);
    EXPECT_EQ(all[0]->pen().color(), pen->penColor());
    EXPECT_GE(all[0]->pen().widthF(), 1.0);
}

TEST_F(PenCore, LocalMouseStrokeIsDrawnAndSentPointByPoint)
{
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    QSignalSpy sent(pen, &RyPenCore::sendRemoteData);
    QWidget* vp = view->viewport();
    QTest::mousePress(vp, Qt::LeftButton, Qt::NoModifier, QPoint(20, 30));
    QMouseEvent move(QEvent::MouseMove, QPointF(60, 70), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(vp, &move);
    QTest::mouseRelease(vp, Qt::LeftButton, Qt::NoModifier, QPoint(100, 110));

    ASSERT_EQ(sent.size(), 3);
    const QUuid id = sent[0][0].value<QUuid>();
    const int types[] = {1, 2, 3};
    const QPointF at[] = {{20, 30}, {60, 70}, {100, 110}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(sent[i][0].value<QUuid>(), id);
        EXPECT_EQ(sent[i][1].toInt(), 2);
        const QJsonObject o = sent[i][2].value<QJsonObject>();
        EXPECT_EQ(o.value("mousetype").toInt(), types[i]);
        EXPECT_EQ(QPointF(o.value("x").toDouble(), o.value("y").toDouble()), at[i]);
        EXPECT_EQ(o.value("uuid").toString(), id.toString(QUuid::WithoutBraces));
        // Only keys the pen's wire form knows, so that they map onto it.
        for (const QString& key : o.keys())
            EXPECT_TRUE(QStringList({"mousetype", "x", "y", "width", "id", "color", "uuid", "pen"}).contains(key))
                << key.toStdString();
    }
    const auto all = strokes(scene);
    ASSERT_EQ(all.size(), 1);
    EXPECT_EQ(all[0]->itemUuid(), id);
    EXPECT_EQ(all[0]->pointCount(), 3);
    EXPECT_EQ(scene->undoStack()->count(), 1);
}

TEST_F(PenCore, StylusModeDecidesWhetherTheMouseDraws)
{
    view->setStylus(RyGraphicsView::StylusTouch);
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    QSignalSpy sent(pen, &RyPenCore::sendRemoteData);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(20, 30));
    EXPECT_EQ(sent.size(), 0);
    EXPECT_TRUE(scene->items().isEmpty());
}

} // namespace
