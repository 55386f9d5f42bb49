#include "NcFramelessHelper.h"
#include "UiTestApp.h"

#include <QPointer>
#include <QRubberBand>
#include <QScreen>
#include <QTest>
#include <QWidget>
#include <QWindow>
#include <gtest/gtest.h>

namespace {

// Mouse input through the window system path, as a user's drag arrives;
// points are screen coordinates and are mapped through the window's
// current place at each step, because the window moves under the pointer.
class Mouse {
public:
    explicit Mouse(QWidget* w) : m_w(w) {}
    QPoint local(const QPoint& global) const { return global - m_w->windowHandle()->position(); }
    void press(const QPoint& g, Qt::MouseButton b = Qt::LeftButton)
    {
        QTest::mousePress(m_w->windowHandle(), b, Qt::NoModifier, local(g));
    }
    void move(const QPoint& g) { QTest::mouseMove(m_w->windowHandle(), local(g)); }
    void release(const QPoint& g, Qt::MouseButton b = Qt::LeftButton)
    {
        QTest::mouseRelease(m_w->windowHandle(), b, Qt::NoModifier, local(g));
    }
    void drag(const QPoint& from, const QPoint& to, Qt::MouseButton b = Qt::LeftButton, int steps = 5)
    {
        press(from, b);
        for (int i = 1; i <= steps; ++i)
            move(from + (to - from) * i / steps);
        release(to, b);
    }

private:
    QWidget* m_w;
};

class FramelessHelperTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        uiTestApp();
        // Frameless from the start, so that no platform frame lies between
        // the frame the helper drags and the geometry the test reads.
        window = new QWidget(nullptr, Qt::FramelessWindowHint);
        window->setMinimumSize(200, 150);
        window->setGeometry(100, 100, 300, 200);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    }
    void TearDown() override { delete window; }

    NcFramelessHelper* serve(bool movable, bool resizable)
    {
        auto* h = new NcFramelessHelper(window);
        h->setMovable(movable);
        h->setResizable(resizable);
        h->attach(window);
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
        return h;
    }
    QPoint global(int x, int y) const { return window->geometry().topLeft() + QPoint(x, y); }

    QWidget* window = nullptr;
};

TEST_F(FramelessHelperTest, AttachMakesTheWindowFramelessAndKeepsItVisible)
{
    serve(true, false);
    EXPECT_TRUE(window->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(window->windowFlags() & Qt::WindowSystemMenuHint);
    EXPECT_TRUE(window->windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_TRUE(window->hasMouseTracking());
    EXPECT_TRUE(window->testAttribute(Qt::WA_Hover));
    EXPECT_TRUE(window->isVisible());
}

TEST_F(FramelessHelperTest, DraggingMovesTheWindowAnywhereWhenResizingIsOff)
{
    serve(true, false);
    struct Case {
        const char* what;
        QPoint pressAt; // in the window
    } cases[] = {
        {"inside", {150, 100}},
        {"on the left edge band", {3, 100}},
        {"on the bottom-right corner", {297, 197}},
    };
    for (const Case& c : cases) {
        const QPoint start = window->pos();
        const QSize size = window->size();
        Mouse(window).drag(global(c.pressAt.x(), c.pressAt.y()), global(c.pressAt.x() + 40, c.pressAt.y() + 30));
        EXPECT_EQ(window->pos(), start + QPoint(40, 30)) << c.what;
        EXPECT_EQ(window->size(), size) << c.what;
    }
}

// However far the pointer goes, the whole window stays inside the work
// area of the screen: it stops at the area's edge and follows again from
// there.
TEST_F(FramelessHelperTest, ADragKeepsTheWholeWindowInsideTheWorkArea)
{
    serve(true, false);
    const QRect area = window->screen()->availableGeometry();
    const QSize size = window->frameGeometry().size();
    struct Case {
        const char* what;
        QPoint by;
        QPoint expected;
    } cases[] = {
        {"past the top left corner", {-2000, -2000}, area.topLeft()},
        {"past the bottom right corner", {3000, 3000},
         {area.right() + 1 - size.width(), area.bottom() + 1 - size.height()}},
        {"left along the bottom edge", {-100, 500},
         {area.right() + 1 - size.width() - 100, area.bottom() + 1 - size.height()}},
    };
    for (const Case& c : cases) {
        const QPoint grip = global(150, 100);
        Mouse(window).drag(grip, grip + c.by);
        EXPECT_EQ(window->frameGeometry().topLeft(), c.expected) << c.what;
        EXPECT_TRUE(area.contains(window->frameGeometry())) << c.what;
    }
}

TEST_F(FramelessHelperTest, RightButtonAndMovesWithoutPressLeaveTheWindowInPlace)
{
    serve(true, false);
    const QPoint start = window->pos();
    Mouse m(window);
    m.drag(global(150, 100), global(190, 130), Qt::RightButton);
    EXPECT_EQ(window->pos(), start);
    m.move(global(150, 100));
    m.move(global(180, 120));
    EXPECT_EQ(window->pos(), start);
}

TEST_F(FramelessHelperTest, NothingMovesWhenMovingAndResizingAreOff)
{
    serve(false, false);
    const QRect start = window->geometry();
    Mouse(window).drag(global(150, 100), global(200, 160));
    Mouse(window).drag(global(298, 100), global(340, 100));
    EXPECT_EQ(window->geometry(), start);
}

TEST_F(FramelessHelperTest, HoverAtTheEdgeShowsNoSizeCursorWhenResizingIsOff)
{
    serve(true, false);
    Mouse m(window);
    m.move(global(150, 100));
    m.move(global(2, 2));
    m.move(global(298, 100));
    EXPECT_FALSE(window->testAttribute(Qt::WA_SetCursor));
}

TEST_F(FramelessHelperTest, EdgeBandShowsSizeCursors)
{
    serve(false, true);
    struct Case {
        QPoint at;
        Qt::CursorShape shape;
    } cases[] = {
        {{2, 2}, Qt::SizeFDiagCursor},     {{297, 197}, Qt::SizeFDiagCursor},
        {{297, 3}, Qt::SizeBDiagCursor},   {{3, 196}, Qt::SizeBDiagCursor},
        {{4, 100}, Qt::SizeHorCursor},     {{296, 100}, Qt::SizeHorCursor},
        {{150, 5}, Qt::SizeVerCursor},     {{150, 195}, Qt::SizeVerCursor},
    };
    Mouse m(window);
    for (const Case& c : cases) {
        m.move(global(150, 100));
        m.move(global(c.at.x(), c.at.y()));
        EXPECT_EQ(window->cursor().shape(), c.shape) << c.at.x() << "," << c.at.y();
    }
    // Back inside: the size cursor goes again.
    m.move(global(150, 100));
    EXPECT_EQ(window->cursor().shape(), Qt::ArrowCursor);
}

TEST_F(FramelessHelperTest, EdgeDragsResizeFromThePressedSideOnly)
{
    serve(false, true);
    // The pressed side jumps to the pointer; the window starts at
    // 300x200 and the expected rectangles are in its starting coordinates.
    struct Case {
        const char* what;
        QPoint from;
        QPoint by;
        int steps;
        QRect expect;
    } cases[] = {
        {"right edge", {298, 100}, {50, 0}, 5, QRect(QPoint(0, 0), QPoint(348, 199))},
        {"left edge", {2, 100}, {-30, 0}, 5, QRect(QPoint(-28, 0), QPoint(299, 199))},
        {"bottom edge", {150, 198}, {0, 40}, 5, QRect(QPoint(0, 0), QPoint(299, 238))},
        {"top edge", {150, 2}, {0, -20}, 5, QRect(QPoint(0, -18), QPoint(299, 199))},
        {"bottom-right corner", {298, 198}, {25, 15}, 5, QRect(QPoint(0, 0), QPoint(323, 213))},
        {"top-left corner", {2, 2}, {-10, -12}, 5, QRect(QPoint(-8, -10), QPoint(299, 199))},
        {"bottom-left corner", {2, 198}, {-10, 12}, 5, QRect(QPoint(-8, 0), QPoint(299, 210))},
        {"top-right corner", {298, 2}, {10, -12}, 5, QRect(QPoint(0, -10), QPoint(308, 199))},
        // Past the minimum width the moved side goes back; the other side
        // never moves.
        {"left edge past the minimum", {2, 100}, {150, 0}, 1, QRect(0, 0, 300, 200)},
        {"right edge past the minimum", {298, 100}, {-150, 0}, 1, QRect(0, 0, 300, 200)},
        {"top edge past the minimum", {150, 2}, {0, 80}, 1, QRect(0, 0, 300, 200)},
        {"left edge stopped by the minimum on the way", {2, 100}, {150, 0}, 5, QRect(92, 0, 208, 200)},
    };
    for (const Case& c : cases) {
        window->setGeometry(100, 100, 300, 200);
        Mouse(window).drag(global(c.from.x(), c.from.y()), global(c.from.x(), c.from.y()) + c.by,
                           Qt::LeftButton, c.steps);
        EXPECT_EQ(window->geometry(), c.expect.translated(100, 100)) << c.what;
    }
}

TEST_F(FramelessHelperTest, ResizeStaysWithinTheMaximumSize)
{
    window->setMaximumSize(320, 220);
    serve(false, true);
    const QRect start = window->geometry();
    Mouse(window).drag(global(2, 100), global(2, 100) - QPoint(60, 0), Qt::LeftButton, 1);
    EXPECT_EQ(window->geometry(), start);
    Mouse(window).drag(global(298, 100), global(298, 100) + QPoint(15, 0), Qt::LeftButton, 1);
    EXPECT_EQ(window->geometry(), QRect(start.topLeft(), QSize(314, 200)));
}

TEST_F(FramelessHelperTest, RubberBandMovesFirstAndTheWindowFollowsOnRelease)
{
    NcFramelessHelper* h = serve(true, false);
    h->setRubberBandOnMove(true);
    const QPoint start = window->pos();
    Mouse m(window);
    m.press(global(150, 100));
    QRubberBand* band = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* b = qobject_cast<QRubberBand*>(w); b && b->isVisible())
            band = b;
    ASSERT_NE(band, nullptr);
    const QPoint bandStart = band->pos();
    m.move(global(170, 110));
    m.move(global(190, 130));
    EXPECT_EQ(window->pos(), start);
    EXPECT_EQ(band->pos(), bandStart + QPoint(40, 30));
    m.release(global(190, 130));
    EXPECT_EQ(window->pos(), start + QPoint(40, 30));
    EXPECT_FALSE(band->isVisible());
}

TEST_F(FramelessHelperTest, DestroyingTheHelperRestoresTheWindow)
{
    const Qt::WindowFlags before = window->windowFlags();
    auto* h = new NcFramelessHelper;
    h->setResizable(false);
    h->attach(window);
    h->attach(window); // a second attach changes nothing
    delete h;
    EXPECT_EQ(window->windowFlags(), before);
    EXPECT_FALSE(window->hasMouseTracking());
    EXPECT_FALSE(window->testAttribute(Qt::WA_Hover));
    EXPECT_TRUE(window->isVisible());
    const QPoint start = window->pos();
    Mouse(window).drag(global(150, 100), global(190, 130));
    EXPECT_EQ(window->pos(), start);
}

TEST_F(FramelessHelperTest, ServedWindowsMayDieBeforeOrWithTheirHelper)
{
    // The helper as the window's child dies inside the window's destructor.
    auto* owner = new QWidget;
    QPointer<NcFramelessHelper> child = new NcFramelessHelper(owner);
    child->attach(owner);
    owner->show();
    delete owner;
    EXPECT_TRUE(child.isNull());

    // A window that goes first is forgotten by a helper that lives on.
    NcFramelessHelper helper;
    auto* other = new QWidget;
    helper.attach(other);
    delete other;
    QEvent leave(QEvent::Leave);
    EXPECT_FALSE(helper.eventFilter(window, &leave));
}

} // namespace
