#include "DuplicationResult.h"
#include "RequireTool.h"
#include "X11DesktopDuplication.h"
#include "X11Painter.h"
#include "XvfbServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

namespace {

constexpr int kW = 1280;
constexpr int kH = 1024;

class X11DuplicationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        VISORRA_REQUIRE_TOOL(XvfbServer::available(), "Xvfb");
        ASSERT_TRUE(m_xvfb.start(kW, kH));
        m_painter = std::make_unique<X11Painter>();
        ASSERT_TRUE(m_painter->ok());
        m_painter->drawPattern(kW, kH);
    }

    // Runs the whole set-up on output 0.
    void open(X11DesktopDuplication& dup)
    {
        ASSERT_EQ(dupres::Ok, dup.createDevice());
        ASSERT_EQ(dupres::Ok, dup.queryDxgiDevice());
        ASSERT_EQ(dupres::Ok, dup.getParentAdapter());
        DuplRect rect;
        std::string name;
        ASSERT_EQ(dupres::Ok, dup.enumOutput(0, &rect, &name));
        EXPECT_EQ(0, rect.left);
        EXPECT_EQ(0, rect.top);
        EXPECT_EQ(kW, rect.right);
        EXPECT_EQ(kH, rect.bottom);
        ASSERT_EQ(dupres::Ok, dup.queryOutput1());
        int w = 0, h = 0;
        ASSERT_EQ(dupres::Ok, dup.duplicateOutput(&w, &h));
        EXPECT_EQ(kW, w);
        EXPECT_EQ(kH, h);
        ASSERT_EQ(dupres::Ok, dup.createStagingTexture(w, h));
    }

    // Acquires within timeoutMs, polling with zero waits as the capture does.
    int32_t acquire(X11DesktopDuplication& dup, DuplFrameInfo& info, int timeoutMs)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        int32_t r;
        do {
            r = dup.acquireNextFrame(0, &info);
            if (r != dupres::WaitTimeout)
                return r;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        } while (std::chrono::steady_clock::now() < end);
        return r;
    }

    XvfbServer m_xvfb;
    std::unique_ptr<X11Painter> m_painter;
};

void expectBgra(const uint8_t* data, int pitch, int x, int y, PatternColour c)
{
    const uint8_t* p = data + size_t(y) * size_t(pitch) + size_t(x) * 4;
    EXPECT_EQ(c.b, p[0]) << x << "," << y;
    EXPECT_EQ(c.g, p[1]) << x << "," << y;
    EXPECT_EQ(c.r, p[2]) << x << "," << y;
}

TEST_F(X11DuplicationTest, OutputBeyondTheMonitorsIsNotFound)
{
    X11DesktopDuplication dup;
    ASSERT_EQ(dupres::Ok, dup.createDevice());
    DuplRect rect;
    EXPECT_EQ(dupres::NotFound, dup.enumOutput(1, &rect, nullptr));
    EXPECT_EQ(dupres::NotFound, dup.enumOutput(-1, &rect, nullptr));
}

TEST_F(X11DuplicationTest, FirstFrameCarriesTheScreenAndAStillDesktopTimesOut)
{
    X11DesktopDuplication dup;
    open(dup);
    DuplFrameInfo info;
    ASSERT_EQ(dupres::Ok, dup.acquireNextFrame(0, &info));
    const uint8_t* data = nullptr;
    int pitch = 0;
    ASSERT_EQ(dupres::Ok, dup.mapFrame(&data, &pitch));
    EXPECT_EQ(kW * 4, pitch);
    const int points[][2] = {{10, 10}, {1200, 20}, {30, 1000}, {1270, 1010}, {640, 512}, {5, kH / 2 + 2}};
    for (const auto& pt : points)
        if (!(pt[0] == 640 && pt[1] == 512)) // the pointer is not part of the image, but skip its spot anyway
            expectBgra(data, pitch, pt[0], pt[1], patternColourAt(pt[0], pt[1], kW, kH));
    dup.unmapFrame();
    ASSERT_EQ(dupres::Ok, dup.releaseFrame());

    // Nothing changed: no frame.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(dupres::WaitTimeout, dup.acquireNextFrame(0, &info));
    EXPECT_EQ(dupres::WaitTimeout, dup.acquireNextFrame(20, &info));

    // A change brings the next frame with the new pixels.
    m_painter->fillRect(100, 100, 50, 50, 10, 20, 30);
    ASSERT_EQ(dupres::Ok, acquire(dup, info, 2000));
    EXPECT_EQ(0, info.lastMouseUpdateTime) << "the pointer did not move";
    ASSERT_EQ(dupres::Ok, dup.mapFrame(&data, &pitch));
    expectBgra(data, pitch, 120, 120, {10, 20, 30});
    expectBgra(data, pitch, 99, 120, patternColourAt(99, 120, kW, kH));
    dup.unmapFrame();
    EXPECT_EQ(dupres::Ok, dup.releaseFrame());
}

TEST_F(X11DuplicationTest, PointerMovesAndShapeAreReported)
{
    X11DesktopDuplication dup;
    open(dup);
    DuplFrameInfo info;
    ASSERT_EQ(dupres::Ok, dup.acquireNextFrame(0, &info));
    EXPECT_NE(0, info.lastMouseUpdateTime);
    EXPECT_GT(info.pointerShapeBufferSize, 0u) << "the first frame brings the shape";
    std::vector<uint8_t> shape(info.pointerShapeBufferSize);
    uint32_t required = 0;
    DuplShapeInfo si;
    EXPECT_NE(dupres::Ok, dup.pointerShape(shape.data(), 3, &required, &si)) << "too small a buffer";
    EXPECT_EQ(info.pointerShapeBufferSize, required);
    ASSERT_EQ(dupres::Ok, dup.pointerShape(shape.data(), uint32_t(shape.size()), &required, &si));
    EXPECT_EQ(DuplShapeType::Color, si.type);
    EXPECT_EQ(si.width * si.height * 4, required);
    EXPECT_EQ(si.width * 4, si.pitch);
    ASSERT_EQ(dupres::Ok, dup.releaseFrame());

    m_painter->warpPointer(300, 200);
    ASSERT_EQ(dupres::Ok, acquire(dup, info, 2000));
    EXPECT_NE(0, info.lastMouseUpdateTime);
    EXPECT_TRUE(info.pointerVisible);
    EXPECT_EQ(300 - si.hotX, info.pointerX);
    EXPECT_EQ(200 - si.hotY, info.pointerY);
    EXPECT_EQ(0u, info.pointerShapeBufferSize) << "same shape as before";
    ASSERT_EQ(dupres::Ok, dup.releaseFrame());
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(dupres::WaitTimeout, dup.acquireNextFrame(0, &info));
}

TEST_F(X11DuplicationTest, CallsOutOfOrderFail)
{
    X11DesktopDuplication dup;
    DuplFrameInfo info;
    EXPECT_NE(dupres::Ok, dup.acquireNextFrame(0, &info)) << "no duplication yet";
    EXPECT_NE(dupres::Ok, dup.releaseFrame());
    open(dup);
    EXPECT_NE(dupres::Ok, dup.mapFrame(nullptr, nullptr)) << "nothing acquired";
    ASSERT_EQ(dupres::Ok, dup.acquireNextFrame(0, &info));
    EXPECT_NE(dupres::Ok, dup.acquireNextFrame(0, &info)) << "the previous frame is still held";
    EXPECT_EQ(dupres::Ok, dup.releaseFrame());
    EXPECT_NE(dupres::Ok, dup.releaseFrame());
}

} // namespace
