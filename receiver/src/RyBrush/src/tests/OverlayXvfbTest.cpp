// The overlay on a real X display of the test's own: strokes sent from a
// 1920x1080 board must land, scaled, where they belong on this screen.
// Built once per screen size (OVERLAY_SCREEN_W/H, suite OVERLAY_SUITE).
#include "BoardBatch.h"
#include "BoardTestApp.h"
#include "CompositorOwner.h"
#include "RequireTool.h"
#include "RyBoardShape.h"
#include "RyBrushObject.h"
#include "RyGraphicsScene.h"
#include "RyGraphicsView.h"
#include "XvfbServer.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QTest>
#include <QWindow>
#include <QUndoStack>
#include <gtest/gtest.h>
#include <cmath>

namespace {

constexpr int kW = OVERLAY_SCREEN_W;
constexpr int kH = OVERLAY_SCREEN_H;
const QVector<QPointF> kBoardPoints = {{200, 300}, {960, 300}, {1700, 800}};
constexpr double kBoardWidth = 12;

bool isRed(const QColor& c)
{
    return c.red() > 180 && c.green() < 90 && c.blue() < 90;
}

// Pixels a pen of the given width covers along the stroke, scaled onto
// this screen.
QImage strokeMask(double width)
{
    QImage mask(kW, kH, QImage::Format_ARGB32_Premultiplied);
    mask.fill(Qt::transparent);
    QPainter p(&mask);
    QPen pen(Qt::white, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    QPolygonF line;
    for (const QPointF& b : kBoardPoints)
        line << QPointF(b.x() * kW / 1920.0, b.y() * kH / 1080.0);
    p.drawPolyline(line);
    return mask;
}

// Share of red screen pixels among those the mask covers (inside) or does
// not cover (outside).
double redShare(const QImage& shot, const QImage& mask, bool inside)
{
    long total = 0, red = 0;
    for (int y = 0; y < kH; y += inside ? 1 : 3)
        for (int x = 0; x < kW; x += inside ? 1 : 3) {
            if ((qAlpha(mask.pixel(x, y)) > 0) != inside)
                continue;
            ++total;
            if (isRed(shot.pixelColor(x, y)))
                ++red;
        }
    return total ? double(red) / total : 0;
}

bool isBlue(const QColor& c)
{
    return c.blue() > 200 && c.red() < 40 && c.green() > 60 && c.green() < 120;
}

// Share of the pixels outside the mask (every third one) that look the same
// in both shots.
double sameShare(const QImage& a, const QImage& b, const QImage& mask = QImage())
{
    long total = 0, same = 0;
    for (int y = 0; y < kH; y += 3)
        for (int x = 0; x < kW; x += 3) {
            if (!mask.isNull() && qAlpha(mask.pixel(x, y)) > 0)
                continue;
            ++total;
            const QColor p = a.pixelColor(x, y), q = b.pixelColor(x, y);
            if (std::abs(p.red() - q.red()) <= 8 && std::abs(p.green() - q.green()) <= 8 &&
                std::abs(p.blue() - q.blue()) <= 8)
                ++same;
        }
    return total ? double(same) / total : 0;
}

XvfbServer* g_xvfb = nullptr;
bool g_started = false;

class OVERLAY_SUITE : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (!XvfbServer::available())
            return;
        g_xvfb = new XvfbServer;
        g_started = g_xvfb->start(kW, kH);
        if (g_started)
            BoardTestApp::onDisplay();
    }
    static void TearDownTestSuite()
    {
        delete qApp;
        delete g_xvfb;
        g_xvfb = nullptr;
    }
    void SetUp() override
    {
        VISORRA_REQUIRE_TOOL(XvfbServer::available(), "Xvfb");
        ASSERT_TRUE(g_started) << "Xvfb did not start";
        ASSERT_EQ(QGuiApplication::primaryScreen()->geometry(), QRect(0, 0, kW, kH));
        brush = std::make_unique<RyBrushObject>();
        view = brush->boardView();
        brush->showBoard();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view));
        BoardTestApp::processEvents(100);
        ASSERT_EQ(view->geometry(), QRect(0, 0, kW, kH));
    }
    QImage shot()
    {
        BoardTestApp::processEvents(150);
        return QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
    }
    void drawStroke(const char* uuid = "")
    {
        BoardBatch batch(1920, 1080);
        int i = 0;
        for (const QPointF& p : kBoardPoints) {
            batch.pen(i == 0 ? 1 : i == kBoardPoints.size() - 1 ? 3 : 2, p.x(), p.y(), kBoardWidth, uuid);
            ++i;
        }
        brush->receiveData(batch.bytes());
    }
    // The stroke is on screen: its core is red, nothing far from it is.
    void expectStroke(bool shown, const char* when)
    {
        const QImage s = shot();
        const double scaled = std::trunc(kBoardWidth * kW / 1920.0);
        const double inside = redShare(s, strokeMask(std::max(2.0, scaled - 4)), true);
        const double outside = redShare(s, strokeMask(scaled + 24), false);
        if (shown)
            EXPECT_GT(inside, 0.9) << when;
        else
            EXPECT_LT(inside, 0.01) << when;
        EXPECT_LT(outside, 0.001) << when;
    }

    std::unique_ptr<RyBrushObject> brush;
    RyGraphicsView* view = nullptr;
};

TEST_F(OVERLAY_SUITE, StrokeLandsScaledOnTheTransparentOverlay)
{
    expectStroke(false, "before drawing");
    drawStroke();
    expectStroke(true, "after drawing");

    // Translucent: away from the stroke the board is at most the faint tint.
    const QImage own = view->viewport()->grab().toImage();
    const double clear = BoardTestApp::coverage(own, QRect(0, 0, own.width(), own.height() / 8),
                                                [](const QColor& c) { return c.alpha() <= 10; });
    EXPECT_GT(clear, 0.99);
}

// A stroke that grows batch by batch faster than the shape follows it (a
// sender's pace, or faster) shows along its whole length once it is done:
// what the view painted before the shape took it in is not lost.
TEST_F(OVERLAY_SUITE, AStrokeGrowingFasterThanTheShapeFollowsShowsWhole)
{
    // 300 points, 30 a batch at a sender's pace (one batch every 16 ms).
    QVector<QPointF> points;
    for (int s = 0; s + 1 < kBoardPoints.size(); ++s)
        for (int k = 0; k < 150; ++k)
            points << kBoardPoints[s] + (kBoardPoints[s + 1] - kBoardPoints[s]) * (k / 150.0);
    points << kBoardPoints.last();
    for (int i = 0; i < points.size(); i += 30) {
        BoardBatch batch(1920, 1080);
        for (int j = i; j < std::min(i + 30, int(points.size())); ++j)
            batch.pen(j == 0 ? 1 : j == points.size() - 1 ? 3 : 2, points[j].x(), points[j].y(), kBoardWidth);
        brush->receiveData(batch.bytes());
        BoardTestApp::processEvents(16);
    }
    // Shown in full once the shape has caught up (however loaded the machine).
    const double scaled = std::trunc(kBoardWidth * kW / 1920.0);
    const QImage core = strokeMask(std::max(2.0, scaled - 4));
    double inside = 0;
    for (int i = 0; i < 40 && inside <= 0.9; ++i)
        inside = redShare(shot(), core, true);
    EXPECT_GT(inside, 0.9) << "parts of the stroke are missing";
    expectStroke(true, "grown batch by batch");
}

TEST_F(OVERLAY_SUITE, UndoRedoSelectDeleteAndClearActOnTheOverlay)
{
    drawStroke();
    expectStroke(true, "drawn");
    brush->receiveData(BoardBatch().kind(ryboard::OneAction::Undo).bytes());
    expectStroke(false, "undone");
    brush->receiveData(BoardBatch().kind(ryboard::OneAction::Redo).bytes());
    expectStroke(true, "redone");
    brush->receiveData(BoardBatch().kind(ryboard::OneAction::Select).bytes());
    expectStroke(false, "select");
    EXPECT_EQ(view->ryScene()->undoStack()->count(), 0);

    drawStroke("5e1d0f3a-6a4b-4b3e-9d2c-0a1b2c3d4e5f");
    expectStroke(true, "drawn again");
    brush->receiveData(BoardBatch().remove("5e1d0f3a-6a4b-4b3e-9d2c-0a1b2c3d4e5f").bytes());
    expectStroke(false, "deleted by uuid");

    drawStroke();
    brush->receiveData(BoardBatch().kind(ryboard::OneAction::ClearItems).bytes());
    expectStroke(false, "cleared");
    EXPECT_TRUE(view->ryScene()->items().isEmpty());
}

TEST_F(OVERLAY_SUITE, HidingTakesTheOverlayOffTheScreenAndWipesIt)
{
    drawStroke();
    expectStroke(true, "drawn");
    brush->hideBoard();
    expectStroke(false, "hidden");
    EXPECT_FALSE(view->isVisible());
    EXPECT_TRUE(view->ryScene()->items().isEmpty());
    EXPECT_EQ(view->ryScene()->undoStack()->count(), 0);

    brush->showBoard();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view));
    expectStroke(false, "shown again, empty");
}

// A bare X server (no window manager, no compositor): the overlay must not
// cover the screen; a window under it stays visible, strokes lie on top.
TEST_F(OVERLAY_SUITE, WhatLiesUnderTheOverlayStaysVisibleWithoutACompositor)
{
    brush->hideBoard();
    const QRect underRect(kW / 8, kH / 8, kW * 3 / 4, kH * 3 / 4);
    QWidget under(nullptr, Qt::FramelessWindowHint);
    QPalette palette = under.palette();
    palette.setColor(QPalette::Window, QColor(0, 90, 255));
    under.setPalette(palette);
    under.setAutoFillBackground(true);
    under.setGeometry(underRect);
    under.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&under));
    const QImage bare = shot();
    ASSERT_GT(BoardTestApp::coverage(bare, underRect.adjusted(4, 4, -4, -4), isBlue), 0.99);

    brush->showBoard();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view));
    EXPECT_TRUE(brush->boardShape()->isShaped());
    EXPECT_GT(sameShare(bare, shot()), 0.99) << "the empty overlay changed the screen";

    drawStroke();
    expectStroke(true, "drawn over the window");
    const double scaled = std::trunc(kBoardWidth * kW / 1920.0);
    const QImage drawn = shot();
    EXPECT_GT(sameShare(bare, drawn, strokeMask(scaled + 24)), 0.99) << "away from the stroke the screen changed";
    // The stroke also runs over the blue window, on top of it.
    const QPointF onWindow(960.0 * kW / 1920, 300.0 * kH / 1080);
    ASSERT_TRUE(underRect.contains(onWindow.toPoint()));
    EXPECT_TRUE(isRed(drawn.pixelColor(onWindow.toPoint())));

    brush->receiveData(BoardBatch().kind(ryboard::OneAction::Undo).bytes());
    EXPECT_GT(sameShare(bare, shot()), 0.99) << "undone, the screen is as before";
    brush->receiveData(BoardBatch().kind(ryboard::OneAction::Redo).bytes());
    expectStroke(true, "redone");
    brush->receiveData(BoardBatch().kind(ryboard::OneAction::Select).bytes());
    EXPECT_GT(sameShare(bare, shot()), 0.99) << "after select, the screen is as before";
}

// The visible region follows what the board draws; with a compositing
// manager the overlay stays one whole window whose alpha it blends.
TEST_F(OVERLAY_SUITE, TheShapeFollowsTheStrokesUnlessACompositorRuns)
{
    const QPoint onStroke(int(960.0 * kW / 1920), int(300.0 * kH / 1080));
    const QPoint away(kW / 2, kH - 20);
    ASSERT_TRUE(brush->boardShape()->isShaped());
    EXPECT_TRUE(brush->boardShape()->drawnRegion().isEmpty());
    EXPECT_FALSE(view->windowHandle()->mask().isEmpty()) << "an empty board still has a shape (showing nothing)";
    EXPECT_FALSE(view->windowHandle()->mask().intersects(view->rect()));
    drawStroke();
    BoardTestApp::processEvents(100);
    EXPECT_TRUE(view->windowHandle()->mask().contains(onStroke));
    EXPECT_FALSE(view->windowHandle()->mask().contains(away));
    brush->receiveData(BoardBatch().kind(ryboard::OneAction::ClearItems).bytes());
    BoardTestApp::processEvents(100);
    EXPECT_FALSE(view->windowHandle()->mask().intersects(view->rect())) << "cleared, nothing shows";

    CompositorOwner compositor(g_xvfb->display());
    ASSERT_TRUE(compositor.claim());
    brush->hideBoard();
    brush->showBoard();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view));
    EXPECT_FALSE(brush->boardShape()->isShaped());
    EXPECT_TRUE(view->windowHandle()->mask().isEmpty()) << "with a compositor the window stays whole";
    drawStroke();
    BoardTestApp::processEvents(100);
    EXPECT_TRUE(view->windowHandle()->mask().isEmpty());
    EXPECT_TRUE(isRed(shot().pixelColor(onStroke))) << "the stroke is drawn all the same";

    compositor.release();
    brush->hideBoard();
    brush->showBoard();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view));
    EXPECT_TRUE(brush->boardShape()->isShaped()) << "the compositor is gone";
}

} // namespace
