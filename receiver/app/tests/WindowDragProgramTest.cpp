// Dragging the real Visorra's main window by its title bar, as a new
// user does after a round of the settings popup, on a bare X server,
// under openbox and under openbox with xcompmgr: the window follows the
// pointer from where the X server has it (the window manager may have
// moved it since Qt last knew), and wherever the pointer goes the window
// stays whole inside the screen's work area. Positions are read from the
// X server.
#include <gtest/gtest.h>

#include <tuple>

#include "ProgramTestInput.h"
#include "RoomCastTestSupport.h"
#include "WindowsProgramLook.h"
#include "WindowsProgramX11.h"

namespace {

using namespace apptest;

using DesktopAndScreen = std::tuple<Desktop, QSize>;

std::string dragTestName(const ::testing::TestParamInfo<DesktopAndScreen>& info)
{
    const QSize s = std::get<1>(info.param);
    return std::string(std::get<0>(info.param).name) + "_" + std::to_string(s.width()) + "x" +
           std::to_string(s.height());
}

class WindowDrag : public RoomCastTest, public ::testing::WithParamInterface<DesktopAndScreen> {
protected:
    void SetUp() override
    {
        RoomCastTest::SetUp();
        if (setUpStopped())
            return;
        // The screen at its size first: openbox takes its work area from it.
        ASSERT_TRUE(resizeScreen(screenSize().width(), screenSize().height()));
        ASSERT_NO_FATAL_FAILURE(startDesktop(std::get<0>(GetParam()), m_tmp, &m_desktop));
    }
    void TearDown() override
    {
        RoomCastTest::TearDown();
        m_desktop.reset();
    }
    QSize screenSize() const { return std::get<1>(GetParam()); }
    std::string variant() const { return dragTestName({GetParam(), 0}); }

    // The main window where the X server has it, once it has stood still
    // for a while.
    QRect settledWindow()
    {
        QRect window;
        int still = 0;
        pumpUntil(
            [&] {
                pumpFor(150);
                const QRect w = windowTitled(kMainWindowName.toStdString());
                still = !w.isEmpty() && w == window ? still + 1 : 0;
                window = w;
                return still >= 3;
            },
            8000);
        return window;
    }

    // Picks entry (of three) in the drop-down list on the popup's line; true
    // once the settings file holds kept.
    bool choose(int line, int entry, const char* kept)
    {
        QImage shown;
        const QRect popup = settingsPopup(&shown);
        if (popup.isEmpty())
            return false;
        const int y = lineOf(shown, popup, line);
        if (y < 0)
            return false;
        click(popup.right() - 40, y);
        const QRect below(popup.right() - 120, y + 8, 140, 120);
        QRect list;
        const bool opened = pumpUntil(
            [&] {
                const QImage now = grabScreen();
                list = QRect();
                for (int yy = below.top(); yy <= below.bottom(); ++yy)
                    for (int x = below.left(); x <= below.right(); ++x)
                        if (now.rect().contains(x, yy) && now.pixel(x, yy) != shown.pixel(x, yy))
                            list |= QRect(x, yy, 1, 1);
                return list.width() > 40 && list.height() > 30;
            },
            5000);
        if (!opened) {
            ADD_FAILURE() << "the list on the popup's line " << line << " did not open";
            return false;
        }
        pumpFor(300);
        click(list.center().x(), list.top() + list.height() * (2 * entry + 1) / 6);
        return pumpUntil([&] { return readText(m_receiver->settingsFile()).contains(kept); }, 5000);
    }

    // The start-up switch at the right end of the popup's first line.
    bool toggleStartUp()
    {
        QImage shown;
        const QRect popup = settingsPopup(&shown);
        if (popup.isEmpty())
            return false;
        const int y = lineOf(shown, popup, 0);
        if (y < 0)
            return false;
        click(popup.right() - 26, y);
        return pumpUntil([&] { return readText(m_receiver->settingsFile()).contains("selfStart=true"); }, 5000);
    }

    // A drag of the title bar from the point from by delta, in steps, with
    // the left button held, as a hand moves a mouse.
    static void drag(const QPoint& from, const QPoint& delta)
    {
        pointerTo(from.x(), from.y());
        pumpFor(100);
        pressButton(1, true);
        pumpFor(100);
        const int steps = 12;
        for (int i = 1; i <= steps; ++i) {
            const QPoint at = from + delta * i / steps;
            pointerTo(at.x(), at.y());
            pumpFor(40);
        }
        pumpFor(150);
        pressButton(1, false);
    }

    std::unique_ptr<ManagedDesktop> m_desktop;
};

// The window at where it stood moved by delta, held inside area.
QPoint keptInside(const QPoint& at, const QSize& size, const QRect& area)
{
    return QPoint(qBound(area.left(), at.x(), area.right() + 1 - size.width()),
                  qBound(area.top(), at.y(), area.bottom() + 1 - size.height()));
}

TEST_P(WindowDrag, TheWindowFollowsItsTitleBarFromWhereItStandsAndStaysOnTheScreen)
{
    const QSize screen = screenSize();
    ASSERT_NO_FATAL_FAILURE(startOn(screen));
    // One round of the settings popup: a refresh time, 小 then 大, the
    // start-up switch (the big code window steps the window down at 1280x720).
    ASSERT_TRUE(choose(1, 1, "updateTime=20")) << qPrintable(readText(m_receiver->settingsFile()));
    ASSERT_TRUE(choose(2, 1, "codeWidget=small")) << qPrintable(readText(m_receiver->settingsFile()));
    ASSERT_TRUE(choose(2, 0, "codeWidget=big")) << qPrintable(readText(m_receiver->settingsFile()));
    ASSERT_TRUE(toggleStartUp()) << qPrintable(readText(m_receiver->settingsFile()));
    pressKey("Escape", true);
    pressKey("Escape", false);

    // The screen has no panels: its work area is all of it.
    const QRect area(QPoint(0, 0), screen);
    struct Case {
        const char* what;
        QPoint delta;
    } cases[] = {
        {"the user's drag, left and down", {-160, 70}},
        {"far past the top left corner", {-3000, -3000}},
        {"far past the bottom right corner", {3000, 3000}},
        {"back up and left, clear of the code window", {-400, -300}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QRect before = settledWindow();
        ASSERT_FALSE(before.isEmpty()) << "no main window on the screen";
        // A point of the title bar clear of its buttons and of the title.
        const QPoint grip = titleBarOf(before).topLeft() + QPoint(260, 20);
        drag(grip, c.delta);
        const QRect after = settledWindow();
        keepShot(grabScreen(), QString("drag-%1-%2").arg(QString::fromStdString(variant())).arg(c.delta.x()));
        const QPoint expected = keptInside(before.topLeft() + c.delta, before.size(), area);
        EXPECT_EQ(expected.x(), after.x()) << "from " << before.x() << "," << before.y() << " to " << after.x()
                                           << "," << after.y();
        EXPECT_EQ(expected.y(), after.y()) << "from " << before.x() << "," << before.y() << " to " << after.x()
                                           << "," << after.y();
        EXPECT_TRUE(area.contains(after)) << "the window lies partly off the screen at " << after.x() << ","
                                          << after.y();
    }
}

INSTANTIATE_TEST_SUITE_P(Desktops, WindowDrag,
                         ::testing::Combine(::testing::Values(kBare, kOpenbox, kComposited),
                                            ::testing::Values(QSize(1280, 720), QSize(1920, 1080))),
                         dragTestName);

}  // namespace
