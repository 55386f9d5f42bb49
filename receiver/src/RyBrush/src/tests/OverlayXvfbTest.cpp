// The overlay on a real X display of the test's own: strokes sent from a
// 1920x1080 board must land, scaled, where they belong on this screen.
// Built once per screen size (OVERLAY_SCREEN_W/H, suite OVERLAY_SUITE).
#include "BoardBatch.h"
#include "BoardTestApp.h"
#include "RequireTool.h"
#include "RyBrushObject.h"
#include "RyGraphicsScene.h"
#include "RyGraphicsView.h"
#include "XvfbServer.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QTest>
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

} // namespace
