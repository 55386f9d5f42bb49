#include "AvTestKit.h"
#include "I420Pattern.h"
#include "RyI420Renderer.h"

#include <QApplication>
#include <QScreen>
#include <QVBoxLayout>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <thread>

namespace {

class RendererWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(avGuiApp(), nullptr) << "Xvfb could not be started";
        window = std::make_unique<QWidget>();
        window->setWindowFlag(Qt::FramelessWindowHint);
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        renderer = new RyI420Renderer(window.get());
        layout->addWidget(renderer);
        window->setGeometry(0, 0, 400, 400);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }

    // What the X server shows of the window, after pending paints ran.
    QImage screenshot()
    {
        avWaitFor([] { return false; }, 150);
        return QGuiApplication::primaryScreen()->grabWindow(window->winId()).toImage();
    }

    std::unique_ptr<QWidget> window;
    RyI420Renderer* renderer = nullptr;
};

struct RotationCase {
    int degrees;
    QRect videoRect;
    QColor topLeft, topRight, bottomRight, bottomLeft;
};

TEST_F(RendererWindow, QuadrantsLandWhereTheRotationPutsThem)
{
    // 160x90 in a 400x400 widget: 400x225 upright, 225x400 on its side.
    const RotationCase cases[] = {
        {0, QRect(0, 87, 400, 225), kQuadRed, kQuadGreen, kQuadWhite, kQuadBlue},
        {90, QRect(87, 0, 225, 400), kQuadBlue, kQuadRed, kQuadGreen, kQuadWhite},
        {180, QRect(0, 87, 400, 225), kQuadWhite, kQuadBlue, kQuadRed, kQuadGreen},
        {270, QRect(87, 0, 225, 400), kQuadGreen, kQuadWhite, kQuadBlue, kQuadRed},
    };
    ASSERT_TRUE(renderer->receive(i420Quadrants(160, 90), 160, 90));
    for (const RotationCase& c : cases) {
        SCOPED_TRACE(c.degrees);
        renderer->setOrientation(c.degrees);
        EXPECT_EQ(renderer->orientation(), c.degrees);
        EXPECT_EQ(renderer->videoRect(), c.videoRect);
        const QImage shot = screenshot();
        const QRect v = c.videoRect;
        const int qw = v.width() / 2, qh = v.height() / 2;
        auto quad = [&](int col, int row) {
            return QRect(v.left() + col * qw + qw / 4, v.top() + row * qh + qh / 4, qw / 2, qh / 2);
        };
        EXPECT_TRUE(avNear(avMeanColour(shot, quad(0, 0)), c.topLeft)) << avMeanColour(shot, quad(0, 0)).name().toStdString();
        EXPECT_TRUE(avNear(avMeanColour(shot, quad(1, 0)), c.topRight));
        EXPECT_TRUE(avNear(avMeanColour(shot, quad(1, 1)), c.bottomRight));
        EXPECT_TRUE(avNear(avMeanColour(shot, quad(0, 1)), c.bottomLeft));
        // Outside the picture the widget is black.
        const QRect bar = c.degrees % 180 == 0 ? QRect(0, 0, 400, v.top() - 2) : QRect(0, 0, v.left() - 2, 400);
        EXPECT_TRUE(avNear(avMeanColour(shot, bar), Qt::black, 8));
    }
}

// Shown at its own size (no scaling), a picture of any even width fills
// its place to the last column: the converted image's rows are wider than
// the picture, and only the picture's part of them is drawn.
TEST_F(RendererWindow, APictureShownAtItsOwnSizeFillsItsPlaceToTheLastColumn)
{
    const QSize sizes[] = {{682, 384}, {640, 360}, {342, 192}, {1364, 768}};
    for (const QSize& size : sizes) {
        SCOPED_TRACE(size.width());
        window->resize(size);
        ASSERT_TRUE(avWaitFor([&] { return renderer->size() == size; }, 2000));
        ASSERT_TRUE(renderer->receive(i420Quadrants(size.width(), size.height()), size.width(), size.height()));
        EXPECT_EQ(renderer->videoRect(), QRect(QPoint(0, 0), size));
        const QImage shot = screenshot();
        const int w = size.width(), h = size.height();
        const QRect lastColumns[] = {QRect(w - 2, h / 8, 2, h / 4), QRect(w - 2, h * 5 / 8, 2, h / 4)};
        EXPECT_TRUE(avNear(avMeanColour(shot, lastColumns[0]), kQuadGreen))
            << avMeanColour(shot, lastColumns[0]).name().toStdString();
        EXPECT_TRUE(avNear(avMeanColour(shot, lastColumns[1]), kQuadWhite))
            << avMeanColour(shot, lastColumns[1]).name().toStdString();
        EXPECT_TRUE(avNear(avMeanColour(shot, QRect(0, h / 8, 2, h / 4)), kQuadRed));
    }
}

TEST_F(RendererWindow, OrientationOutsideQuarterTurnsIsIgnored)
{
    renderer->setOrientation(90);
    renderer->setOrientation(45);
    EXPECT_EQ(renderer->orientation(), 90);
    renderer->setOrientation(-90);
    EXPECT_EQ(renderer->orientation(), 270);
}

TEST_F(RendererWindow, RegionOfInterestShowsOnlyThatPart)
{
    ASSERT_TRUE(renderer->receive(i420Quadrants(160, 90), 160, 90));
    renderer->setRegionOfInterest(QRectF(80, 0, 80, 45)); // the green quadrant alone
    const QImage shot = screenshot();
    const QRect v = renderer->videoRect();
    EXPECT_EQ(v, QRect(0, 87, 400, 225));
    EXPECT_TRUE(avNear(avMeanColour(shot, v.adjusted(20, 20, -20, -20)), kQuadGreen));
    renderer->setRegionOfInterest(QRectF()); // whole frame again
    EXPECT_TRUE(avNear(avMeanColour(screenshot(), QRect(v.left() + 20, v.top() + 20, 40, 40)), kQuadRed));
}

TEST_F(RendererWindow, FramesOfTheWrongSizeAreDroppedAndCounted)
{
    const struct {
        const char* what;
        int bytes, width, height;
    } cases[] = {
        {"one byte short", 160 * 90 * 3 / 2 - 1, 160, 90},
        {"one byte long", 160 * 90 * 3 / 2 + 1, 160, 90},
        {"only the Y plane", 160 * 90, 160, 90},
        {"zero width", 0, 0, 90},
        {"negative height", 160 * 90 * 3 / 2, 160, -90},
        {"odd width", 161 * 90 * 3 / 2, 161, 90},
        {"empty", 0, 160, 90},
    };
    quint64 dropped = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(renderer->receive(QByteArray(c.bytes, char(100)), c.width, c.height));
        EXPECT_EQ(renderer->droppedFrames(), ++dropped);
    }
    EXPECT_EQ(renderer->receivedFrames(), 0u);
    EXPECT_EQ(renderer->videoRect(), renderer->rect()); // no frame yet
    EXPECT_TRUE(avNear(avMeanColour(screenshot(), QRect(100, 100, 200, 200)), Qt::black, 8));
    EXPECT_EQ(renderer->paintedFrames(), 0u);
}

TEST_F(RendererWindow, FramesFromAnotherThreadArePaintedNewestFirstOnTheGuiThread)
{
    screenshot();
    std::thread producer([this] {
        renderer->receive(i420Flat(64, 36, Qt::red), 64, 36);
        renderer->receive(i420Flat(64, 36, Qt::blue), 64, 36);
    });
    producer.join();
    EXPECT_EQ(renderer->receivedFrames(), 2u);
    EXPECT_EQ(renderer->paintedFrames(), 0u); // nothing is painted on the producer's thread
    const QImage shot = screenshot();
    EXPECT_EQ(renderer->paintedFrames(), 1u);
    EXPECT_TRUE(avNear(avMeanColour(shot, QRect(150, 150, 100, 100)), kQuadBlue));
}

TEST_F(RendererWindow, TheFrameBytesAreSharedNotCopied)
{
    QByteArray frame = i420Flat(64, 36, Qt::green);
    const char* bytes = frame.constData();
    ASSERT_TRUE(renderer->receive(frame, 64, 36));
    // The renderer holds a reference: writing to our copy detaches it from
    // the renderer's, which proves the renderer did not take its own copy.
    EXPECT_FALSE(frame.isDetached());
    frame[0] = 'x';
    EXPECT_NE(frame.constData(), bytes);
    EXPECT_TRUE(avNear(avMeanColour(screenshot(), QRect(150, 150, 100, 100)), kQuadGreen));
}

} // namespace
