// Toasts kept clear of the parts of other windows on a real X server (an
// Xvfb of the test's own, Qt on xcb), when Qt's idea of where a window
// stands is behind the server's: a window manager moves windows, and Qt
// learns of it late or, under some managers, not at all. Here a window is
// moved on the server from a connection of the test's own, and the toast
// is asked for before Qt has read of the move.
#include "NcWindowPlace.h"
#include "RyFloatTip.h"
#include "RyNoticeManager.h"
#include "XvfbTestApp.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>

// Last: its macros clash with names in the Qt headers.
#include <X11/Xlib.h>

namespace {

class NoticesOnScreen : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(xvfbtest::start(1280, 720, "RyNoticeManagerX11Test")) << "Xvfb could not be started";
    }
    static void TearDownTestSuite() { xvfbtest::stop(); }
    void SetUp() override { ASSERT_NE(nullptr, xvfbtest::app()) << "no application on the test's X server"; }

    // Moves w's window on the server, behind Qt's back.
    static void moveOnServer(QWidget* w, const QPoint& to)
    {
        Display* d = XOpenDisplay(nullptr);
        ASSERT_NE(nullptr, d);
        XMoveWindow(d, Window(w->winId()), to.x(), to.y());
        XSync(d, False);
        XCloseDisplay(d);
    }
    static QRect onServer(const QWidget* w) { return QRect(NcWindowPlace::mapToScreen(w, QPoint(0, 0)), w->size()); }
};

TEST_F(NoticesOnScreen, AToastKeepsClearOfAPartWhereTheServerHasItsWindow)
{
    struct Case {
        const char* what;
        QPoint windowTo;  // where the toast's window goes on the server
        QPoint partTo;    // where the other window with the part goes
    } cases[] = {
        {"the window with the part moved", {100, 100}, {300, 200}},
        {"the toast's own window moved", {100, 200}, {300, 300}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto window = xvfbtest::colourWindow(Qt::darkGray, QRect(100, 100, 600, 400));
        // The floating code window: a window of its own on top.
        auto code = xvfbtest::colourWindow(Qt::green, QRect(300, 100, 200, 60), Qt::Tool | Qt::WindowStaysOnTopHint);
        window->show();
        code->show();
        ASSERT_TRUE(xvfbtest::waitFor([&] {
            return onServer(window.get()).topLeft() == QPoint(100, 100) && onServer(code.get()).topLeft() == QPoint(300, 100);
        }));
        RyNoticeManager::of(window.get())->keepClear(code.get());

        moveOnServer(window.get(), c.windowTo);
        moveOnServer(code.get(), c.partTo);
        // Qt has not read of either move yet.
        ASSERT_EQ(QPoint(100, 100), window->geometry().topLeft());
        ASSERT_EQ(QPoint(300, 100), code->geometry().topLeft());
        // Asked for just below the code window's old place: over its new one.
        RyFloatTip* tip = RyFloatTip::showTip("senderA joined", 220, 105, window.get(), 3000, true);
        ASSERT_NE(nullptr, tip);
        ASSERT_TRUE(tip->isVisible()) << "the toast waits";

        const QRect part(c.partTo, code->size());
        ASSERT_TRUE(xvfbtest::waitFor([&] { return onServer(code.get()) == part; }));
        xvfbtest::waitFor([] { return false; }, 200);
        const QRect shown = onServer(tip);
        EXPECT_FALSE(shown.intersects(part.adjusted(0, -RyNoticeManager::kStackGap, 0, RyNoticeManager::kStackGap)))
            << "the toast at " << shown.x() << "," << shown.y() << " lies over the code window at " << part.x()
            << "," << part.y();
        // Still inside its window, where the server has that.
        EXPECT_TRUE(QRect(c.windowTo, window->size()).contains(shown))
            << "the toast at " << shown.x() << "," << shown.y();
        delete tip;
    }
}

}  // namespace
