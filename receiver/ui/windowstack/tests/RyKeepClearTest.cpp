// The title bar kept clear of the windows that stay on top: the placing
// rule on its own, over the screens and code window places rooms have, and
// a window that steps aside on an Xvfb of the test's own (no window
// manager) when such a window comes over its bar.
#include "RyKeepClear.h"
#include "XvfbTestApp.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>

namespace {

// The main window: 820 x 620 with its title bar at (10, 11), 800 x 40.
const QSize kWindow(820, 620);
const QRect kBar(10, 11, 800, 40);

QPoint centred(const QSize& screen)
{
    return QPoint((screen.width() - kWindow.width()) / 2, (screen.height() - kWindow.height()) / 2);
}

struct Case {
    const char* what;
    QSize screen;
    QPoint from;
    QVector<QRect> obstacles;
    QPoint expected;
};

void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.what;
}

class ClearPlace : public ::testing::TestWithParam<Case> {};

TEST_P(ClearPlace, TheWindowGoesTheShortestWayThatClearsItsBar)
{
    const Case& c = GetParam();
    const QPoint to =
        RyKeepClear::clearPlace(QRect(c.from, kWindow), kBar, c.obstacles, QRect(QPoint(0, 0), c.screen));
    EXPECT_EQ(c.expected, to) << "at " << to.x() << "," << to.y();
    // Wherever it went, the bar is clear or the window did not move.
    if (to != c.from) {
        for (const QRect& o : c.obstacles)
            EXPECT_FALSE(kBar.translated(to).adjusted(-10, -10, 10, 10).intersects(o));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Screens, ClearPlace,
    ::testing::Values(
        // The code window at the top right, 40 px from the edge.
        Case{"1280x800, big code: clear already", {1280, 800}, centred({1280, 800}), {{980, 0, 260, 90}},
             centred({1280, 800})},
        Case{"1280x720, big code: down below it", {1280, 720}, centred({1280, 720}), {{980, 0, 260, 90}},
             {230, 89}},
        // Ten pixels left clear it sooner than nineteen down.
        Case{"1280x720, small code", {1280, 720}, centred({1280, 720}), {{1040, 0, 200, 70}}, {220, 50}},
        Case{"1366x768, big code", {1366, 768}, centred({1366, 768}), {{1066, 0, 260, 90}}, {273, 89}},
        Case{"1920x1080, big code: clear already", {1920, 1080}, centred({1920, 1080}), {{1620, 0, 260, 90}},
             centred({1920, 1080})},
        // Too short to go down: aside, left of the code.
        Case{"1280x650: aside", {1280, 650}, {230, 15}, {{980, 0, 260, 90}}, {160, 15}},
        // The code docked at the left edge: right of it.
        Case{"code on the left edge", {1280, 720}, {230, 50}, {{0, 60, 260, 90}}, {260, 50}},
        // The restore strip beside the code: below both.
        Case{"code and strip", {1280, 720}, centred({1280, 720}), {{980, 0, 260, 90}, {700, 0, 272, 40}},
             {230, 89}},
        // No place on a screen of the window's own size: it stays.
        Case{"nowhere to go", {820, 620}, {0, 0}, {{500, 0, 260, 90}}, {0, 0}}));

// ---- live, on an X server ----

class KeepClearOnScreen : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(xvfbtest::start(1024, 768, "RyKeepClearTest")) << "Xvfb could not be started";
    }
    static void TearDownTestSuite() { xvfbtest::stop(); }
    void SetUp() override { ASSERT_NE(nullptr, xvfbtest::app()) << "no application on the test's X server"; }
};

TEST_F(KeepClearOnScreen, AWindowStepsAsideWhenAWindowOnTopComesOverItsBar)
{
    auto code = xvfbtest::colourWindow(Qt::green, QRect(300, 0, 200, 80), Qt::Tool | Qt::WindowStaysOnTopHint);
    code->show();
    auto main = xvfbtest::colourWindow(Qt::red, QRect(200, 20, 400, 300));
    auto* bar = new QWidget(main.get());
    bar->setGeometry(0, 0, 400, 40);
    RyKeepClear::keepClear(bar);
    main->show();
    // Shown, it lies below the code window at once.
    EXPECT_EQ(QPoint(200, 90), main->pos());

    // The code window dropped beside the bar: nothing moves.
    code->move(300, 200);
    xvfbtest::waitFor([] { return false; }, 3 * RyKeepClear::kSettleMs);
    EXPECT_EQ(QPoint(200, 90), main->pos());

    // Dropped on the bar: the window steps up, the shorter way.
    code->move(250, 100);
    EXPECT_TRUE(xvfbtest::waitFor([&] { return main->pos() == QPoint(200, 50); }))
        << "at " << main->pos().x() << "," << main->pos().y();

    // Dropped with its bar under the code window, it steps away again.
    main->move(200, 120);
    EXPECT_TRUE(xvfbtest::waitFor([&] { return main->pos() == QPoint(200, 190); }))
        << "at " << main->pos().x() << "," << main->pos().y();

    // A window that covers the screen is no reason to move.
    auto overlay = xvfbtest::colourWindow(Qt::blue, QRect(0, 0, 1024, 768), Qt::Tool | Qt::WindowStaysOnTopHint);
    overlay->show();
    xvfbtest::waitFor([] { return false; }, 3 * RyKeepClear::kSettleMs);
    EXPECT_EQ(QPoint(200, 190), main->pos());
}

}  // namespace
