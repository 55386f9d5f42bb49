// The trap of X errors on a real X server (an Xvfb of the test's own): it
// catches the errors of its own display only, a trap inside another keeps
// the outer one's errors apart, traps of several threads lose none, and
// once the last trap ends the handler that was in place is back.
#include "X11ErrorTrap.h"
#include "XvfbServer.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// The process's handler outside any trap, which counts what reaches it.
std::atomic<int> g_outside{0};

int countOutside(Display*, XErrorEvent*)
{
    ++g_outside;
    return 0;
}

class ErrorTrap : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        server = new XvfbServer;
        ASSERT_TRUE(server->start(320, 240)) << "Xvfb could not be started";
    }
    static void TearDownTestSuite()
    {
        delete server;
        server = nullptr;
    }
    void SetUp() override
    {
        for (Display*& d : displays) {
            d = XOpenDisplay(server->display().c_str());
            ASSERT_NE(nullptr, d);
        }
        g_outside = 0;
        previous = XSetErrorHandler(countOutside);
    }
    void TearDown() override
    {
        XSetErrorHandler(previous);
        for (Display* d : displays)
            if (d)
                XCloseDisplay(d);
    }

    // A request on d that fails with BadWindow: a window that has gone.
    static void failOn(Display* d)
    {
        const Window gone = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 4, 4, 0, 0, 0);
        XDestroyWindow(d, gone);
        XUnmapWindow(d, gone);
    }

    static inline XvfbServer* server = nullptr;
    Display* displays[2] = {nullptr, nullptr};
    XErrorHandler previous = nullptr;
};

TEST_F(ErrorTrap, CatchesItsOwnDisplaysErrorsAndPassesOthersOn)
{
    Display* own = displays[0];
    Display* other = displays[1];
    {
        X11ErrorTrap trap(own);
        failOn(other);
        XSync(other, False);
        EXPECT_EQ(0, trap.error()) << "another display's error taken for the trap's";
        EXPECT_EQ(1, g_outside.load()) << "another display's error did not reach the handler in place";
        failOn(own);
        failOn(own);
        EXPECT_EQ(BadWindow, trap.error());
        EXPECT_EQ(2, trap.count());
        EXPECT_EQ(1, g_outside.load());
    }
    // The handler in place before the trap is back.
    failOn(own);
    XSync(own, False);
    EXPECT_EQ(2, g_outside.load());
}

TEST_F(ErrorTrap, AnInnerTrapKeepsTheOuterOnesErrorsApart)
{
    X11ErrorTrap outer(displays[0]);
    failOn(displays[0]);
    {
        X11ErrorTrap inner(displays[1]);
        EXPECT_EQ(0, inner.error());
        failOn(displays[1]);
        EXPECT_EQ(1, inner.count());
    }
    EXPECT_EQ(1, outer.count());
    EXPECT_EQ(BadWindow, outer.error());
    EXPECT_EQ(0, g_outside.load());
}

TEST_F(ErrorTrap, TrapsOfSeveralThreadsLoseNone)
{
    constexpr int kThreads = 4;
    constexpr int kEach = 1000;
    std::atomic<int> caught{0};
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&] {
            Display* d = XOpenDisplay(server->display().c_str());
            if (!d) {
                wrong += kEach;
                return;
            }
            for (int i = 0; i < kEach; ++i) {
                X11ErrorTrap trap(d);
                failOn(d);
                if (trap.error() == BadWindow && trap.count() == 1)
                    ++caught;
                else
                    ++wrong;
            }
            XCloseDisplay(d);
        });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(kThreads * kEach, caught.load()) << wrong.load() << " traps did not see their own error once";
    EXPECT_EQ(0, g_outside.load());
}

}  // namespace
