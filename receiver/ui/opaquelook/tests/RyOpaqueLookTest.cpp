// Translucent windows on an Xvfb of the test's own, without a compositing
// manager and with one claimed: rounded corners and a fading shadow show
// what lies under them rather than black, and a dimming window darkens
// the screen behind it rather than blacking it out.
#include "RyOpaqueLook.h"
#include "XvfbTestApp.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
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

constexpr int kWidth = 800;
constexpr int kHeight = 600;

using xvfbtest::screenAt;
using xvfbtest::waitFor;

bool near(QRgb c, QRgb want, int tolerance = 12)
{
    return std::abs(qRed(c) - qRed(want)) <= tolerance && std::abs(qGreen(c) - qGreen(want)) <= tolerance &&
           std::abs(qBlue(c) - qBlue(want)) <= tolerance;
}

bool shows(const QPoint& p, QRgb want, int tolerance = 12)
{
    return waitFor([&] { return near(screenAt(p), want, tolerance); });
}

// What lies under the windows of a test: a window of one colour.
std::unique_ptr<QWidget> backdrop(QRgb colour)
{
    auto w = xvfbtest::colourWindow(QColor(colour), QRect(0, 0, kWidth, kHeight));
    w->show();
    return w;
}

// A translucent window as the receiver's: a white panel with rounded
// corners (radius 16) inside a 10 px black shadow that fades outwards
// (alpha 6 at the outside to 60 next to the panel).
class Panel : public QWidget {
public:
    Panel() : QWidget(nullptr, Qt::FramelessWindowHint)
    {
        setAttribute(Qt::WA_TranslucentBackground);
        setGeometry(200, 150, 300, 200);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        // Each ring replaces the inside of the one before.
        p.setCompositionMode(QPainter::CompositionMode_Source);
        for (int i = 0; i < 10; ++i)
            p.fillRect(rect().adjusted(i, i, -i, -i), QColor(0, 0, 0, 6 + i * 6));
        p.fillRect(rect().adjusted(10, 10, -10, -10), Qt::transparent);
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect().adjusted(10, 10, -10, -10)), 16, 16);
        p.fillPath(path, Qt::white);
    }
};

// A window that dims the screen behind it, as the full-screen QR view.
class Dimmer : public QWidget {
public:
    Dimmer() : QWidget(nullptr, Qt::FramelessWindowHint | Qt::Tool)
    {
        setAttribute(Qt::WA_TranslucentBackground);
        setGeometry(0, 0, kWidth, kHeight);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setOpacity(0.6);
        p.fillRect(rect(), Qt::black);
    }
};

// Someone owning _NET_WM_CM_S0, as a compositing manager does.
class CompositorSelection : public XSelectionOwner {
public:
    CompositorSelection() : XSelectionOwner(xvfbtest::server()->display(), "_NET_WM_CM_S0") {}
};

class RyOpaqueLookTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(xvfbtest::start(kWidth, kHeight, "RyOpaqueLookTest")) << "Xvfb could not be started";
    }
    static void TearDownTestSuite() { xvfbtest::stop(); }
    void SetUp() override { ASSERT_NE(nullptr, xvfbtest::app()) << "no application on the test's X server"; }
};

const QRgb kBlue = qRgb(40, 80, 200);
// Points of the panel on the screen (it lies at 200, 150).
const QPoint kCorner(200 + 12, 150 + 12);      // beyond the rounded corner
const QPoint kShadowOut(200 + 2, 150 + 100);   // the faint outer shadow
const QPoint kShadowIn(200 + 9, 150 + 100);    // the shadow next to the panel
const QPoint kInside(350, 250);

TEST_F(RyOpaqueLookTest, WithoutACompositorTheCornersAndTheFaintShadowShowWhatLiesUnder)
{
    ASSERT_FALSE(RyOpaqueLook::compositorRunning());
    struct Case {
        int minAlpha;
        bool innerShadowKept;
    };
    for (const Case c : {Case{40, true}, Case{128, false}}) {
        auto under = backdrop(kBlue);
        Panel panel;
        RyOpaqueLook::cutToPainted(&panel, c.minAlpha);
        panel.show();
        EXPECT_TRUE(shows(kInside, qRgb(255, 255, 255))) << c.minAlpha;
        EXPECT_TRUE(shows(kCorner, kBlue)) << "black beyond the rounded corner, minAlpha " << c.minAlpha;
        EXPECT_TRUE(shows(kShadowOut, kBlue)) << "black where the shadow fades out, minAlpha " << c.minAlpha;
        // The shadow next to the panel stays as a dark frame when its
        // opacity reaches minAlpha.
        EXPECT_TRUE(shows(kShadowIn, c.innerShadowKept ? qRgb(0, 0, 0) : kBlue)) << c.minAlpha;
    }
}

TEST_F(RyOpaqueLookTest, WithACompositorTheWindowKeepsItsWholeRectangle)
{
    CompositorSelection compositor;
    ASSERT_TRUE(RyOpaqueLook::compositorRunning());
    Panel panel;
    RyOpaqueLook::cutToPainted(&panel, 128);
    panel.show();
    ASSERT_TRUE(waitFor([&] { return panel.isVisible(); }));
    QApplication::processEvents();
    EXPECT_TRUE(panel.mask().isEmpty()) << "cut although a compositor blends it";
}

TEST_F(RyOpaqueLookTest, ACutFollowsTheWindowsSizeAndAComingCompositor)
{
    auto under = backdrop(kBlue);
    Panel panel;
    RyOpaqueLook::cutToPainted(&panel, 128);
    panel.show();
    ASSERT_TRUE(shows(kInside, qRgb(255, 255, 255)));
    panel.resize(400, 300);
    // The grown panel's lower right part is there, its new corner cut.
    EXPECT_TRUE(shows(QPoint(200 + 380, 150 + 150), qRgb(255, 255, 255)));
    EXPECT_TRUE(shows(QPoint(200 + 400 - 12, 150 + 300 - 12), kBlue));

    panel.hide();
    CompositorSelection compositor;
    panel.show();
    ASSERT_TRUE(waitFor([&] { return panel.mask().isEmpty(); })) << "still cut under a compositor";
}

TEST_F(RyOpaqueLookTest, WithoutACompositorADimmingWindowDarkensWhatLiesBehind)
{
    auto under = backdrop(qRgb(200, 40, 40));
    ASSERT_TRUE(shows(QPoint(400, 300), qRgb(200, 40, 40)));
    Dimmer dim;
    RyOpaqueLook::showWhatLiesBehind(&dim);
    dim.show();
    // 40 % of the red behind, not black.
    EXPECT_TRUE(shows(QPoint(400, 300), qRgb(80, 16, 16), 6)) << qRed(screenAt(QPoint(400, 300)));
    dim.hide();
    EXPECT_TRUE(shows(QPoint(400, 300), qRgb(200, 40, 40)));
}

}  // namespace
