#include "PenSceneFixture.h"
#include "RyBoardPictureItem.h"

#include <QApplication>
#include <QImage>
#include <QJsonObject>
#include <QPainter>
#include <QUndoStack>
#include <gtest/gtest.h>

namespace {

QJsonObject point(int mouseType, double x, double y, const QString& uuid, int id = 0)
{
    return QJsonObject{{"mousetype", mouseType}, {"x", x}, {"y", y}, {"width", 4}, {"pen", false},
                       {"uuid", uuid},           {"id", id},       {"color", "#0000ff"}};
}

class BoardBounds : public PenSceneFixture {
protected:
    // Stroke n: a short dash of its own place on a 20 x 10 grid.
    QPointF place(int n) const { return QPointF(10 + (n % 20) * 19, 10 + (n / 20) * 28); }
    QString uuidOf(int n) const { return QString("00000000-0000-0000-0000-%1").arg(n, 12, 10, QChar('0')); }
    void dash(int n)
    {
        const QPointF p = place(n);
        pen->remoteData("s", 2, point(1, p.x(), p.y(), uuidOf(n)));
        pen->remoteData("s", 2, point(2, p.x() + 5, p.y(), uuidOf(n)));
        pen->remoteData("s", 2, point(3, p.x() + 10, p.y(), uuidOf(n)));
    }
    QImage rendered() const
    {
        QImage image(400, 300, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        scene->render(&painter, QRectF(image.rect()), QRectF(0, 0, 400, 300));
        return image;
    }
    bool inked(const QImage& image, int n) const
    {
        const QPointF p = place(n) + QPointF(5, 0);
        return qAlpha(image.pixel(p.toPoint())) > 200;
    }
};

// However many strokes come, the board keeps a bounded set of them as
// items; the older ones go into its picture and still show.
TEST_F(BoardBounds, ManyStrokesKeepABoundedSetOfItemsAndAllStillShow)
{
    const int total = 200;
    for (int n = 0; n < total; ++n)
        dash(n);
    const int kept = strokes(scene).size();
    EXPECT_LE(kept, RyCoreGraphicsScene::kUndoSteps + RyCoreGraphicsScene::kKeptItems);
    EXPECT_GE(kept, RyCoreGraphicsScene::kUndoSteps) << "what undo can reach stays";
    ASSERT_NE(scene->picture(), nullptr);
    const QImage all = rendered();
    for (int n = 0; n < total; ++n)
        EXPECT_TRUE(inked(all, n)) << "stroke " << n;
}

// The undo stack reaches back a bounded number of steps, and every stroke
// it reaches is still an item: undo takes it off, redo brings it back,
// older strokes stay on the board.
TEST_F(BoardBounds, UndoReachesTheRecentStepsWhoseStrokesStayItems)
{
    const int total = 120;
    for (int n = 0; n < total; ++n)
        dash(n);
    QUndoStack* undo = scene->undoStack();
    ASSERT_EQ(undo->count(), RyCoreGraphicsScene::kUndoSteps);
    const int firstUndoable = total - RyCoreGraphicsScene::kUndoSteps;
    for (int n = firstUndoable; n < total; ++n)
        EXPECT_EQ(scene->boardItems(QUuid(uuidOf(n))).size(), 1) << "stroke " << n;
    for (int i = 0; i < RyCoreGraphicsScene::kUndoSteps + 5; ++i)
        undo->undo();
    QImage undone = rendered();
    for (int n = 0; n < total; ++n)
        EXPECT_EQ(inked(undone, n), n < firstUndoable) << "stroke " << n;
    while (undo->canRedo())
        undo->redo();
    const QImage redone = rendered();
    for (int n = 0; n < total; ++n)
        EXPECT_TRUE(inked(redone, n)) << "stroke " << n;
}

TEST_F(BoardBounds, WhatTheBoardKeepsOutsideUndoIsBoundedInWeightToo)
{
    // Long strokes, each with many points.
    for (int n = 0; n < 3 * RyCoreGraphicsScene::kUndoSteps; ++n) {
        pen->remoteData("s", 2, point(1, 10, 10 + n, uuidOf(n)));
        for (int k = 1; k < 200; ++k)
            pen->remoteData("s", 2, point(2, 10 + k, 10 + n + (k % 2), uuidOf(n)));
        pen->remoteData("s", 2, point(3, 220, 10 + n, uuidOf(n)));
    }
    int looseWeight = 0;
    for (RyStrokeItem* s : strokes(scene))
        looseWeight += s->held() ? 0 : s->itemWeight();
    EXPECT_LE(looseWeight, RyCoreGraphicsScene::kKeptWeight);
}

TEST_F(BoardBounds, ClearingTheBoardClearsItsPicture)
{
    for (int n = 0; n < 150; ++n)
        dash(n);
    ASSERT_NE(scene->picture(), nullptr);
    scene->clearAllItems(true);
    EXPECT_EQ(scene->picture(), nullptr);
    EXPECT_TRUE(scene->items().isEmpty());
    EXPECT_TRUE(scene->placedItems().isEmpty());
    const QImage cleared = rendered();
    for (int n = 0; n < 150; ++n)
        EXPECT_FALSE(inked(cleared, n)) << "stroke " << n;
}

// A stroke that never ends goes on in pieces of bounded size, joined, of
// the one identity; undo takes off the last piece.
TEST_F(BoardBounds, ALongStrokeGoesOnInPiecesOfBoundedSize)
{
    const QString id = uuidOf(7);
    pen->remoteData("s", 2, point(1, 0, 100, id));
    const int moves = 3 * RyPenCore::kPiecePoints;
    for (int k = 1; k <= moves; ++k)
        pen->remoteData("s", 2, point(2, k * 0.3, 100 + (k % 7), id));
    QList<RyStrokeItem*> pieces = strokes(scene);
    ASSERT_GE(pieces.size(), 3);
    for (int i = 0; i < pieces.size(); ++i) {
        EXPECT_LE(pieces[i]->pointCount(), RyPenCore::kPiecePoints);
        EXPECT_EQ(pieces[i]->itemUuid(), QUuid(id));
        if (i > 0) {
            EXPECT_EQ(QPointF(pieces[i]->path().elementAt(0)),
                      QPointF(pieces[i - 1]->path().elementAt(pieces[i - 1]->pointCount() - 1)))
                << "piece " << i << " goes on from the one before";
        }
    }
    const int before = pieces.size();
    pen->remoteData("s", 2, point(3, moves * 0.3 + 1, 100, id));
    scene->undoStack()->undo();
    EXPECT_EQ(strokes(scene).size(), before - 1);
}

TEST_F(BoardBounds, StrokesInProgressAreBounded)
{
    for (int id = 1; id <= 3 * RyPenCore::kOpenStrokes; ++id) {
        pen->remoteData("s", 2, point(1, id * 5, 20, uuidOf(id), id));
        pen->remoteData("s", 2, point(2, id * 5, 40, uuidOf(id), id));
    }
    int open = 0;
    for (RyStrokeItem* s : strokes(scene))
        open += s->inProgress() ? 1 : 0;
    EXPECT_LE(open, RyPenCore::kOpenStrokes);
    EXPECT_GE(scene->undoStack()->count(), 2 * RyPenCore::kOpenStrokes) << "the ones begun first were finished";
}

} // namespace

// A finished stroke that reaches far off the board still shows where it
// crosses it, and is not painted from a picture of its own, which would be
// as large as the stroke (terabytes for one corner to corner of two million
// pixels); a stroke on the board is.
TEST_F(BoardBounds, AStrokeFarLargerThanTheBoardGetsNoPictureOfItsOwn)
{
    const QString far = uuidOf(900);
    pen->remoteData("s", 2, point(1, -1e6, -1e6 * 0.75, far));
    pen->remoteData("s", 2, point(2, 0, 0, far));
    pen->remoteData("s", 2, point(3, 1e6, 1e6 * 0.75, far));
    dash(0);
    const QList<RyStrokeItem*> items = strokes(scene);
    ASSERT_EQ(items.size(), 2);
    for (RyStrokeItem* item : items) {
        const bool huge = item->boundingRect().width() > 10000;
        EXPECT_EQ(item->cacheMode(), huge ? QGraphicsItem::NoCache : QGraphicsItem::ItemCoordinateCache)
            << (huge ? "the far stroke" : "the dash");
    }
    const QImage image = rendered();
    EXPECT_GT(qAlpha(image.pixel(200, 150)), 200) << "the far stroke does not show where it crosses the board";
    EXPECT_TRUE(inked(image, 0));
}
