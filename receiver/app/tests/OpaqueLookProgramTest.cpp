// How the real Visorra program's translucent windows look on the room's
// screen: on a bare X server (no compositing manager) nothing shows black
// beyond rounded corners or in a shadow, the close question stands out of
// the page behind it by its frame and the full-screen QR view darkens the
// screen rather than blacking it out; under xcompmgr the windows stay
// translucent. What lies under the windows is the root window, painted in
// one colour for the test.
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>

#include "ProgramTestSender.h"
#include "ProgramTestSupport.h"
#include "RequireTool.h"
#include "WindowsProgramX11.h"

namespace {

using namespace apptest;

const QRect kCodeWindow(kScreenW - 260 - 40, 0, 260, 90);
const QPoint kCloseButton(kMainWindow.x() + 795, kMainWindow.y() + 30);
const QPoint kSettingsButton(kMainWindow.x() + 721, kMainWindow.y() + 30);
// The QR code on the home page.
const QPoint kQrCode(kMainWindow.x() + 418, kMainWindow.y() + 486);

// Colour c scaled by f (what a compositor shows of it under black of
// opacity 1 - f).
QRgb scaled(QRgb c, double f)
{
    return qRgb(int(qRed(c) * f + 0.5), int(qGreen(c) * f + 0.5), int(qBlue(c) * f + 0.5));
}

bool nearRgb(QRgb c, QRgb want, int tolerance)
{
    return near(c, qRed(want), qGreen(want), qBlue(want), tolerance);
}

bool isBlack(QRgb c)
{
    return qRed(c) < 24 && qGreen(c) < 24 && qBlue(c) < 24;
}

void saveShot(const QImage& image, const std::string& name)
{
    const QByteArray dir = qgetenv("VISORRA_TEST_SHOTS");
    if (!dir.isEmpty())
        image.save(QString::fromLocal8Bit(dir) + "/" + QString::fromStdString(name) + ".png");
}

bool setRoot(const char* colour)
{
    return std::system(("DISPLAY=" + env().display + " xsetroot -solid '" + colour + "'").c_str()) == 0;
}

struct Look {
    const char* name;
    bool composited;  // xcompmgr runs
};

void PrintTo(const Look& l, std::ostream* os)
{
    *os << l.name;
}

class VisorraLooks : public ProgramTest, public ::testing::WithParamInterface<Look> {
protected:
    void SetUp() override
    {
        setUpNeeding("xsetroot");
        if (setUpStopped())
            return;
        m_tmp = makeTempDir("looks");
        ASSERT_TRUE(setRoot("#3050C0"));
        if (GetParam().composited) {
            VISORRA_REQUIRE_TOOL(haveProgram("xcompmgr"), "xcompmgr");
            m_xcompmgr = std::make_unique<Process>();
            ASSERT_TRUE(startManager(*m_xcompmgr, {"xcompmgr"}, "_NET_WM_CM_S0", m_tmp + "/xcompmgr.txt"))
                << "xcompmgr did not start: " << qPrintable(readText(m_tmp + "/xcompmgr.txt"));
        }
    }
    void TearDown() override
    {
        ProgramTest::TearDown();
        m_xcompmgr.reset();
        EXPECT_TRUE(pumpUntil([] { return !selectionOwned("_NET_WM_CM_S0"); }, 5000)) << "xcompmgr outlived the test";
        EXPECT_TRUE(setRoot("black"));
        QDir(m_tmp).removeRecursively();
    }

    void startReceiver()
    {
        m_receiver->start();
        ASSERT_TRUE(pumpUntil([] { return mainWindowShown(grabScreen()); }, 20000)) << "no main window";
        ASSERT_TRUE(pumpUntil(
            [] {
                const QImage s = grabScreen();
                return countPixels(s, kCodeWindow, [](QRgb c) { return qRed(c) > 230 && qBlue(c) > 230; }) > 300;
            },
            10000))
            << "no code window";
        // What lies under the windows, where none is (xcompmgr paints the
        // root in a colour of its own once it composites a window).
        m_under = settledScreen().pixel(4, kScreenH - 4);
        ASSERT_FALSE(isBlack(m_under)) << "the root was not painted";
    }

    std::string shotName(const char* what) const { return std::string(GetParam().name) + "-" + what; }

    bool isUnder(QRgb c, int tolerance = 6) const { return nearRgb(c, m_under, tolerance); }

    QString m_tmp;
    std::unique_ptr<Process> m_xcompmgr;
    QRgb m_under = 0;
};

// The corners of a window lying at r: squares of side n in each corner.
std::vector<QRect> corners(const QRect& r, int n)
{
    return {QRect(r.left(), r.top(), n, n), QRect(r.right() - n + 1, r.top(), n, n),
            QRect(r.left(), r.bottom() - n + 1, n, n), QRect(r.right() - n + 1, r.bottom() - n + 1, n, n)};
}

TEST_P(VisorraLooks, TheMainAndTheCodeWindowShowNoBlackBeyondTheirCornersAndShadow)
{
    ASSERT_NO_FATAL_FAILURE(startReceiver());
    const QImage screen = settledScreen();
    saveShot(screen, shotName("1-home"));

    // The main window's 10 px shadow band: its outer part and the corners
    // show what lies under the window (a compositor darkens it a little);
    // at most the shadow's dark edge next to the window's own edge stays.
    const int faint = GetParam().composited ? 24 : 6;
    for (const QRect& c : corners(kMainWindow, 6))
        EXPECT_EQ(36, countPixels(screen, c, [&](QRgb p) { return isUnder(p, faint); }))
            << "the corner at " << c.x() << "," << c.y() << " shows " << std::hex << screen.pixel(c.center());
    const QRect bands[] = {QRect(kMainWindow.left(), kMainWindow.top() + 100, 7, 400),
                           QRect(kMainWindow.right() - 6, kMainWindow.top() + 100, 7, 400),
                           QRect(kMainWindow.left() + 100, kMainWindow.top(), 600, 8),
                           QRect(kMainWindow.left() + 100, kMainWindow.bottom() - 4, 600, 5)};
    for (const QRect& b : bands) {
        EXPECT_EQ(0, countPixels(screen, b, isBlack)) << "the shadow band at " << b.x() << "," << b.y() << " is black";
        EXPECT_GT(countPixels(screen, b, [&](QRgb p) { return isUnder(p, 40); }), b.width() * b.height() * 9 / 10)
            << b.x() << "," << b.y();
    }

    // The code window: its rounded corners show what lies under it; its
    // dark face (black at 170 of 255) darkens it, translucent where a
    // compositor blends it, and keeps white digits readable over white.
    for (const QRect& c : corners(kCodeWindow, 2))
        EXPECT_EQ(4, countPixels(screen, c, [&](QRgb p) { return isUnder(p); }))
            << "code window corner at " << c.x() << "," << c.y() << " shows " << std::hex << screen.pixel(c.center());
    const QRgb face = screen.pixel(kCodeWindow.left() + 8, kCodeWindow.center().y());
    if (GetParam().composited)
        EXPECT_TRUE(nearRgb(face, scaled(m_under, 85.0 / 255), 8)) << std::hex << face;
    else
        EXPECT_TRUE(isBlack(face)) << std::hex << face;
}

TEST_P(VisorraLooks, TheCloseQuestionStandsOutOfThePageBehindIt)
{
    ASSERT_NO_FATAL_FAILURE(startReceiver());
    click(kCloseButton.x(), kCloseButton.y());
    // The question box, 370 x 231, centred on the main window.
    const QRect box(kMainWindow.x() + (820 - 370) / 2, kMainWindow.y() + (620 - 231) / 2, 370, 231);
    auto white = [](QRgb c) { return qRed(c) > 245 && qGreen(c) > 245 && qBlue(c) > 245; };
    ASSERT_TRUE(pumpUntil([&] { return countPixels(grabScreen(), box.adjusted(20, 20, -20, -20), white) > 40000; },
                          8000))
        << "no question box";
    const QImage screen = settledScreen();
    saveShot(screen, shotName("2-question"));

    // Beyond its rounded corners the page behind it, not black.
    for (const QRect& c : corners(box, 3))
        EXPECT_EQ(0, countPixels(screen, c, isBlack)) << "black corner at " << c.x() << "," << c.y();

    // Along its lower edge, which lies on the white part of the page, a
    // frame sets it apart; where a compositor runs it keeps its own look.
    const QRect lowerEdge(box.left() + 20, box.bottom(), box.width() - 40, 1);
    const QRect pageBelow(box.left() + 20, box.bottom() + 3, box.width() - 40, 1);
    ASSERT_EQ(pageBelow.width(), countPixels(screen, pageBelow, white)) << "the page below is not white";
    if (!GetParam().composited) {
        EXPECT_EQ(lowerEdge.width(), countPixels(screen, lowerEdge, [](QRgb c) {
                      return qRed(c) < 200 && qRed(c) > 120 && qGreen(c) < 200 && qBlue(c) < 200;
                  }))
            << "no frame along the box's edge";
        const QRect leftEdge(box.left(), box.top() + 20, 1, box.height() - 40);
        EXPECT_EQ(0, countPixels(screen, leftEdge, white)) << "the box's left edge has no frame";
    }
}

TEST_P(VisorraLooks, TheFullScreenQrViewDarkensTheScreen)
{
    ASSERT_NO_FATAL_FAILURE(startReceiver());
    click(kQrCode.x(), kQrCode.y());
    // Where the root showed: darkened to 40 %.
    const QPoint beside(60, kScreenH / 2);
    auto dimmed = [&](QRgb c) { return nearRgb(c, scaled(m_under, 0.4), 8); };
    QImage screen;
    const bool dark = pumpUntil(
        [&] {
            screen = grabScreen();
            return dimmed(screen.pixel(beside));
        },
        8000);
    saveShot(screen, shotName("3-qr"));
    EXPECT_TRUE(dark) << "beside the code the screen shows " << std::hex << screen.pixel(beside);
    // The main window behind it, darkened too: its title bar's red at 40 %.
    const QPoint title(kMainWindow.x() + 400, kMainWindow.y() + 20);
    EXPECT_TRUE(near(screen.pixel(title), 0xD9 * 2 / 5, 0x36 * 2 / 5, 0x3E * 2 / 5, 10))
        << std::hex << screen.pixel(title);
}

TEST_P(VisorraLooks, TheSettingsPopupShowsNoBlackCorners)
{
    ASSERT_NO_FATAL_FAILURE(startReceiver());
    click(kSettingsButton.x(), kSettingsButton.y());
    // The white popup drops down under the title bar's right end.
    const QRect area(kMainWindow.x() + 500, kMainWindow.y() + 45, 305, 200);
    auto white = [](QRgb c) { return qRed(c) > 250 && qGreen(c) > 250 && qBlue(c) > 250; };
    ASSERT_TRUE(pumpUntil([&] { return countPixels(grabScreen(), area, white) > 20000; }, 5000)) << "no settings popup";
    const QImage screen = settledScreen();
    saveShot(screen, shotName("4-settings"));
    EXPECT_EQ(0, countPixels(screen, area, isBlack)) << "black specks around the popup";
}

INSTANTIATE_TEST_SUITE_P(Screens, VisorraLooks,
                         ::testing::Values(Look{"bare", false}, Look{"xcompmgr", true}),
                         [](const ::testing::TestParamInfo<Look>& info) { return std::string(info.param.name); });

}  // namespace
