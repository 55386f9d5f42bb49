#include "X11GdiScreen.h"
#include "RequireTool.h"
#include "X11Painter.h"
#include "XvfbServer.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr int kW = 1280;
constexpr int kH = 1024;

class X11GdiTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        VISORRA_REQUIRE_TOOL(XvfbServer::available(), "Xvfb");
        ASSERT_TRUE(m_xvfb.start(kW, kH));
        m_painter = std::make_unique<X11Painter>();
        ASSERT_TRUE(m_painter->ok());
        m_painter->drawPattern(kW, kH);
    }
    XvfbServer m_xvfb;
    std::unique_ptr<X11Painter> m_painter;
};

TEST_F(X11GdiTest, ListsTheMonitor)
{
    X11GdiScreen gdi;
    int primary = -1;
    const std::vector<ScreenRect> s = gdi.screens(&primary);
    ASSERT_EQ(1u, s.size());
    EXPECT_EQ(0, primary);
    EXPECT_EQ(0, s[0].x);
    EXPECT_EQ(0, s[0].y);
    EXPECT_EQ(kW, s[0].width);
    EXPECT_EQ(kH, s[0].height);
}

TEST_F(X11GdiTest, CopiesASourceRectangle)
{
    X11GdiScreen gdi;
    EXPECT_EQ(-1, gdi.copyScreen()) << "not open";
    // A rectangle that straddles the quadrants.
    const ScreenRect src{600, 400, 100, 300};
    ASSERT_EQ(0, gdi.open(src));
    ASSERT_EQ(0, gdi.copyScreen());
    const uint8_t* bits = gdi.bits();
    for (int y = 0; y < src.height; y += 7)
        for (int x = 0; x < src.width; x += 9) {
            const PatternColour c = patternColourAt(src.x + x, src.y + y, kW, kH);
            const uint8_t* p = bits + (size_t(y) * size_t(src.width) + size_t(x)) * 4;
            ASSERT_EQ(c.b, p[0]) << x << "," << y;
            ASSERT_EQ(c.g, p[1]) << x << "," << y;
            ASSERT_EQ(c.r, p[2]) << x << "," << y;
        }
    EXPECT_EQ(-1, gdi.open({0, 0, 0, 10}));
    EXPECT_EQ(-1, gdi.copyScreen()) << "a failed open leaves no bitmap";
}

TEST_F(X11GdiTest, RectangleOutsideTheScreenFailsWithoutEndingTheProcess)
{
    X11GdiScreen gdi;
    ASSERT_EQ(0, gdi.open({kW - 10, 0, 100, 100}));
    EXPECT_EQ(-1, gdi.copyScreen());
}

TEST_F(X11GdiTest, CursorIsDrawnAtThePointerOnly)
{
    m_painter->warpPointer(200, 800); // inside the blue quadrant
    X11GdiScreen gdi;
    const ScreenRect src{0, 0, kW, kH};
    ASSERT_EQ(0, gdi.open(src));
    ASSERT_EQ(0, gdi.copyScreen());
    const std::vector<uint8_t> before(gdi.bits(), gdi.bits() + size_t(kW) * kH * 4);
    ASSERT_EQ(0, gdi.drawCursor());
    int changedNear = 0, changedFar = 0;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const size_t i = (size_t(y) * kW + size_t(x)) * 4;
            const bool changed = before[i] != gdi.bits()[i] || before[i + 1] != gdi.bits()[i + 1]
                                 || before[i + 2] != gdi.bits()[i + 2];
            if (!changed)
                continue;
            if (std::abs(x - 200) <= 40 && std::abs(y - 800) <= 40)
                ++changedNear;
            else
                ++changedFar;
        }
    EXPECT_GT(changedNear, 10);
    EXPECT_EQ(0, changedFar);
}

} // namespace
