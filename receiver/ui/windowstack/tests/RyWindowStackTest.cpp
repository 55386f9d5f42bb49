// The stacking of top-level windows on an Xvfb of the test's own, with no
// window manager: a window shown later lies above one created later, the
// stay-on-top windows stay above, an open popup above them, full screen
// covers the screen and a minimised window leaves the screen and comes
// back.
#include "RyWindowStack.h"
#include "XvfbTestApp.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QTemporaryDir>
#include <QThread>
#include <QWidget>

#include <functional>
#include <memory>

// Last: its macros clash with names in the Qt headers.
#include "XSelectionOwner.h"

namespace {

constexpr int kWidth = 1024;
constexpr int kHeight = 768;

using xvfbtest::screenAt;
using xvfbtest::waitFor;

bool showsColour(const QPoint& p, const QColor& c)
{
    return waitFor([&] { return screenAt(p) == (c.rgb() & 0xFFFFFF); });
}

// A plain window of one colour.
std::unique_ptr<QWidget> window(const QColor& colour, const QRect& geometry, Qt::WindowFlags extra = {})
{
    auto w = xvfbtest::colourWindow(colour, geometry, extra);
    w->winId();  // its native window exists from here on, as the receiver's windows do
    return w;
}

// Someone owning WM_S0, as a window manager does while it runs.
class ManagerSelection : public XSelectionOwner {
public:
    ManagerSelection() : XSelectionOwner(xvfbtest::server()->display(), "WM_S0") {}
};

class RyWindowStackTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(xvfbtest::start(kWidth, kHeight, "RyWindowStackTest")) << "Xvfb could not be started";
        RyWindowStack::install();
    }
    static void TearDownTestSuite() { xvfbtest::stop(); }
    void SetUp() override { ASSERT_NE(nullptr, xvfbtest::app()) << "no application on the test's X server"; }
};

const QRect kLeft(100, 100, 400, 300);
const QRect kRight(300, 200, 400, 300);
const QPoint kOverlap(400, 300);

TEST_F(RyWindowStackTest, AWindowShownLaterLiesAboveOneCreatedLater)
{
    auto early = window(Qt::red, kLeft);
    auto late = window(Qt::blue, kRight);
    late->show();
    ASSERT_TRUE(showsColour(kOverlap, Qt::blue));
    early->show();
    EXPECT_TRUE(showsColour(kOverlap, Qt::red)) << "the window shown last is not on top";

    // One that is visible already comes forward when raised.
    RyWindowStack::raise(late.get());
    EXPECT_TRUE(showsColour(kOverlap, Qt::blue));
}

TEST_F(RyWindowStackTest, StayOnTopWindowsStayAboveWhateverIsShownOrRaised)
{
    auto code = window(Qt::green, QRect(350, 250, 100, 100), Qt::Tool | Qt::WindowStaysOnTopHint);
    auto wall = window(Qt::blue, QRect(0, 0, kWidth, kHeight));
    auto main = window(Qt::red, kLeft);
    code->show();
    main->show();
    ASSERT_TRUE(showsColour(kOverlap, Qt::green)) << "the stay-on-top window went under one shown after it";

    RyWindowStack::showFullScreen(wall.get());
    EXPECT_TRUE(showsColour(QPoint(150, 150), Qt::blue)) << "the full-screen window is not above";
    EXPECT_TRUE(showsColour(kOverlap, Qt::green)) << "the full-screen window covers the stay-on-top one";

    RyWindowStack::raise(main.get());
    EXPECT_TRUE(showsColour(QPoint(150, 150), Qt::red));
    EXPECT_TRUE(showsColour(kOverlap, Qt::green));

    // Hidden and shown again, it comes back above.
    code->hide();
    EXPECT_TRUE(showsColour(kOverlap, Qt::red));
    code->show();
    EXPECT_TRUE(showsColour(kOverlap, Qt::green));
}

TEST_F(RyWindowStackTest, APopupOpensAboveTheStayOnTopWindowsAndStaysAbove)
{
    auto code = window(Qt::green, QRect(350, 250, 100, 100), Qt::Tool | Qt::WindowStaysOnTopHint);
    code->show();
    ASSERT_TRUE(showsColour(kOverlap, Qt::green));
    for (Qt::WindowType type : {Qt::Popup, Qt::ToolTip}) {
        SCOPED_TRACE(type == Qt::Popup ? "popup" : "tool tip");
        auto list = window(Qt::yellow, QRect(380, 280, 200, 200), type);
        list->show();
        EXPECT_TRUE(showsColour(kOverlap, Qt::yellow)) << "it opened under the stay-on-top window";
        // Whatever raises the stay-on-top windows leaves it above them.
        auto later = window(Qt::red, kLeft);
        later->show();
        RyWindowStack::keepOnTopAbove();
        EXPECT_TRUE(showsColour(kOverlap, Qt::yellow)) << "it went under the stay-on-top window";
        EXPECT_TRUE(showsColour(QPoint(360, 260), Qt::green));
        list->hide();
        EXPECT_TRUE(showsColour(kOverlap, Qt::green));
    }
}

TEST_F(RyWindowStackTest, FullScreenCoversTheScreenWithoutAWindowManager)
{
    ASSERT_FALSE(RyWindowStack::windowManagerRunning());
    auto w = window(Qt::magenta, QRect(0, 0, 400, 300));
    RyWindowStack::showFullScreen(w.get());
    EXPECT_TRUE(w->isFullScreen());
    EXPECT_EQ(QRect(0, 0, kWidth, kHeight), w->geometry());
    for (const QPoint& p : {QPoint(kWidth - 2, kHeight - 2), QPoint(kWidth / 2, kHeight - 2), QPoint(1, 1)})
        EXPECT_TRUE(showsColour(p, Qt::magenta)) << p.x() << "," << p.y();
}

TEST_F(RyWindowStackTest, AMinimisedWindowLeavesTheScreenAndComesBack)
{
    auto back = window(Qt::blue, QRect(0, 0, kWidth, kHeight));
    back->show();
    auto w = window(Qt::red, kLeft);
    w->show();
    ASSERT_TRUE(showsColour(kLeft.center(), Qt::red));

    RyWindowStack::minimize(w.get());
    EXPECT_TRUE(showsColour(kLeft.center(), Qt::blue)) << "the minimised window is still on the screen";
    EXPECT_TRUE(w->isMinimized());

    w->showNormal();
    EXPECT_TRUE(showsColour(kLeft.center(), Qt::red)) << "showNormal did not bring it back";
    EXPECT_FALSE(w->isMinimized());

    // Full screen brings back a minimised full-screen window, as a new
    // cast does with the wall.
    RyWindowStack::showFullScreen(w.get());
    RyWindowStack::minimize(w.get());
    ASSERT_TRUE(showsColour(QPoint(5, 5), Qt::blue));
    RyWindowStack::showFullScreen(w.get());
    EXPECT_TRUE(showsColour(QPoint(5, 5), Qt::red));
    // Back on the screen it is no longer minimised, also once the X
    // server's answers to the full-screen request are in.
    xvfbtest::waitFor([] { return false; }, 300);
    EXPECT_FALSE(w->isMinimized()) << "state " << int(w->windowState());
    EXPECT_TRUE(w->isFullScreen());
}

TEST_F(RyWindowStackTest, AWindowManagerIsSeenByItsSelection)
{
    EXPECT_FALSE(RyWindowStack::windowManagerRunning());
    {
        ManagerSelection manager;
        EXPECT_TRUE(RyWindowStack::windowManagerRunning());
    }
    EXPECT_FALSE(RyWindowStack::windowManagerRunning());
}

}  // namespace
