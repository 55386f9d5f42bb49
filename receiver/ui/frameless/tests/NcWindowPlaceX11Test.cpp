// Where a window stands, asked of a real X server (an Xvfb of the test's
// own, Qt on xcb) while another thread traps X errors as the screen capture
// does for every frame: Xlib has one error handler for the whole process,
// and neither side may take it from the other. And a frameless window
// dragged from where the server has it when Qt's idea is behind.
#include "NcFramelessHelper.h"
#include "NcWindowPlace.h"
#include "X11ErrorTrap.h"
#include "XvfbTestApp.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include <atomic>
#include <thread>

// Last: its macros clash with names in the Qt headers.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

// What reaches the handler that the process has outside any trap: an error
// there would have ended the receiver under Xlib's default handler.
std::atomic<int> g_unclaimed{0};

int countUnclaimed(Display*, XErrorEvent*)
{
    ++g_unclaimed;
    return 0;
}

class WindowPlaceOnScreen : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(xvfbtest::start(1280, 720, "NcWindowPlaceX11Test")) << "Xvfb could not be started";
    }
    static void TearDownTestSuite() { xvfbtest::stop(); }
    void SetUp() override
    {
        ASSERT_NE(nullptr, xvfbtest::app()) << "no application on the test's X server";
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
        g_unclaimed = 0;
        // The test stands in for Xlib's default handler, and counts.
        m_before = XSetErrorHandler(countUnclaimed);
    }
    void TearDown() override { XSetErrorHandler(m_before); }

    XErrorHandler m_before = nullptr;
};

// The capture's side: its own connection on its own thread, a trap for each
// frame, and in each frame a call that fails with BadWindow (a window that
// has gone), beside a small copy of the screen.
struct CaptureStandIn {
    static constexpr int kErrors = 4000;
    std::atomic<int> caught{0};
    std::atomic<int> wrong{0};
    std::atomic<bool> done{false};
    bool opened = false;

    void run()
    {
        Display* d = XOpenDisplay(nullptr);
        opened = d != nullptr;
        if (d) {
            const Window root = DefaultRootWindow(d);
            const Window gone = XCreateSimpleWindow(d, root, 0, 0, 10, 10, 0, 0, 0);
            XDestroyWindow(d, gone);
            XSync(d, False);
            for (int i = 0; i < kErrors; ++i) {
                X11ErrorTrap trap(d);
                XUnmapWindow(d, gone);
                if (XImage* image = XGetImage(d, root, 0, 0, 32, 32, AllPlanes, ZPixmap))
                    XDestroyImage(image);
                const int error = trap.error();
                if (error == BadWindow && trap.count() == 1)
                    ++caught;
                else
                    ++wrong;
            }
            XCloseDisplay(d);
        }
        done = true;
    }
};

TEST_F(WindowPlaceOnScreen, AskingWhereAWindowStandsLosesNoneOfTheCapturesErrors)
{
    auto window = xvfbtest::colourWindow(Qt::red, QRect(120, 80, 300, 200));
    window->show();
    ASSERT_TRUE(xvfbtest::waitFor([&] { return NcWindowPlace::topLeftOnScreen(window.get()) == QPoint(120, 80); }))
        << "the window is not at its place on the server";

    CaptureStandIn capture;
    std::thread thread([&] { capture.run(); });
    // The GUI thread asks for the window's place in a loop, as a drag and
    // the popup that follows its window do, until the capture is through.
    int asks = 0, misplaced = 0;
    QElapsedTimer clock;
    clock.start();
    while (!capture.done && clock.elapsed() < 120000) {
        if (NcWindowPlace::topLeftOnScreen(window.get()) != QPoint(120, 80))
            ++misplaced;
        ++asks;
        if (asks % 50 == 0)
            QApplication::processEvents();
    }
    thread.join();

    ASSERT_TRUE(capture.opened) << "the capture's connection did not open";
    EXPECT_EQ(CaptureStandIn::kErrors, capture.caught.load())
        << capture.wrong.load() << " frames did not see their own error once";
    EXPECT_EQ(0, g_unclaimed.load()) << "errors reached the process's handler outside a trap";
    EXPECT_EQ(0, misplaced) << "of " << asks << " asks";
    EXPECT_GT(asks, 10) << "the window was hardly asked for its place while the capture ran";
}

// A window that went away on the server (Qt still holds its widget) is no
// error of the process: its place is Qt's idea, and nothing reaches the
// process's handler.
TEST_F(WindowPlaceOnScreen, AWindowGoneFromTheServerFallsBackOnQtsIdea)
{
    auto window = xvfbtest::colourWindow(Qt::blue, QRect(200, 150, 200, 100));
    window->show();
    ASSERT_TRUE(xvfbtest::waitFor([&] { return NcWindowPlace::topLeftOnScreen(window.get()) == QPoint(200, 150); }));
    Display* d = XOpenDisplay(nullptr);
    ASSERT_NE(nullptr, d);
    XDestroyWindow(d, Window(window->winId()));
    XSync(d, False);
    XCloseDisplay(d);
    EXPECT_EQ(window->geometry().topLeft(), NcWindowPlace::topLeftOnScreen(window.get()));
    EXPECT_EQ(0, g_unclaimed.load());
    // Qt's own requests on the window it thinks it has fail on its own
    // connection, where xcb reports them to Qt's log.
    window.reset();
}

// A window manager moves windows on the server, and Qt may learn of it
// late, or (under some managers) never: here the window is moved from a
// connection of the test's own and pressed before Qt has read of the move.
// The press's screen position is the server's, as the X server reports a
// real press; the drag goes on from where the window really stands.
TEST_F(WindowPlaceOnScreen, ADragFollowsThePointerFromWhereTheServerHasTheWindow)
{
    struct Case {
        const char* what;
        QPoint by;
        int steps;
    } cases[] = {
        {"a little left and down", {-20, 20}, 4},
        // Qt drops a move to where it thinks the window is already.
        {"in one step to where Qt wrongly has it", {-300, -200}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto window = xvfbtest::colourWindow(Qt::darkCyan, QRect(100, 100, 300, 200));
        auto* helper = new NcFramelessHelper(window.get());
        helper->setMovable(true);
        helper->setResizable(false);
        helper->attach(window.get());
        window->show();
        ASSERT_TRUE(xvfbtest::waitFor([&] {
            return NcWindowPlace::topLeftOnScreen(window.get()) == QPoint(100, 100) &&
                   window->geometry().topLeft() == QPoint(100, 100);
        }));

        Display* d = XOpenDisplay(nullptr);
        ASSERT_NE(nullptr, d);
        XMoveWindow(d, Window(window->winId()), 400, 300);
        XSync(d, False);
        XCloseDisplay(d);
        ASSERT_EQ(QPoint(100, 100), window->geometry().topLeft()) << "Qt read of the move already";

        QWindow* handle = window->windowHandle();
        const QPoint grip(50, 20);  // in the window
        auto send = [&](QEvent::Type type, const QPoint& global, Qt::MouseButtons held, Qt::MouseButton button) {
            static int timestamp = 1000;
            qt_handleMouseEvent(handle, grip, global, held, button, type, Qt::NoModifier, ++timestamp);
        };
        const QPoint from = QPoint(400, 300) + grip;
        send(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
        for (int i = 1; i <= c.steps; ++i)
            send(QEvent::MouseMove, from + c.by * i / c.steps, Qt::LeftButton, Qt::NoButton);
        send(QEvent::MouseButtonRelease, from + c.by, Qt::NoButton, Qt::LeftButton);

        // Where the pointer took the grip: moved by as much from where the
        // window stood on the server.
        const QPoint expected = QPoint(400, 300) + c.by;
        EXPECT_TRUE(xvfbtest::waitFor([&] { return NcWindowPlace::topLeftOnScreen(window.get()) == expected; }))
            << "the window at " << NcWindowPlace::topLeftOnScreen(window.get()).x() << ","
            << NcWindowPlace::topLeftOnScreen(window.get()).y();
        EXPECT_TRUE(xvfbtest::waitFor([&] { return window->geometry().topLeft() == expected; }))
            << "Qt has the window at " << window->geometry().x() << "," << window->geometry().y();
    }
}

}  // namespace
