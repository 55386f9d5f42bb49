// What the room reads on the real Visorra under the test's bare Xvfb: the
// splash title whole, the home page's white texts readable on both frame
// backgrounds (guide closed and open), and the Chinese texts drawn with the
// interface font's glyphs rather than the empty boxes of a missing font.
#include <gtest/gtest.h>

#include <QFont>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>

#include "ProgramTestInk.h"
#include "ProgramTestSupport.h"
#include "RequireTool.h"

namespace {

using namespace apptest;

// The page stack's top-left corner on the screen: below the 40 px title bar.
const QPoint kPage(kMainWindow.x(), kMainWindow.y() + 51);

// The interface font as the package installs it.
const char* const kFontFile = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";

QRect onPage(int x, int y, int w, int h)
{
    return QRect(kPage.x() + x, kPage.y() + y, w, h);
}

bool splashShown(const QImage& screen)
{
    return countPixels(screen, screen.rect(), [](QRgb c) { return near(c, 222, 111, 111, 12); }) > 15000;
}

bool whitish(QRgb c)
{
    return qRed(c) > 225 && qGreen(c) > 225 && qBlue(c) > 225;
}

// White text is readable where it is drawn (some white) on a background
// that is not white (most of the text's box is something else).
struct Legibility {
    int white = 0;
    int total = 0;
    bool readable() const { return white >= 20 && white * 2 < total; }
};

Legibility legibility(const QImage& screen, const QRect& box)
{
    Legibility l;
    l.total = box.width() * box.height();
    l.white = countPixels(screen, box, whitish);
    return l;
}

void save(const QImage& image, const char* name)
{
    if (const char* dir = std::getenv("VISORRA_TEST_SHOTS"))
        image.save(QString("%1/%2.png").arg(dir, name));
}

// What a font without these glyphs draws instead: one empty box per
// character, then the colon.
QImage missingGlyphs(const QSize& size)
{
    QImage m(size, QImage::Format_Grayscale8);
    m.fill(0);
    QPainter p(&m);
    p.setPen(Qt::white);
    for (int i = 0; i < 4; ++i)
        p.drawRect(i * 16 + 1, 0, 13, size.height() - 1);
    p.fillRect(QRect(size.width() - 2, 3, 2, 2), Qt::white);
    p.fillRect(QRect(size.width() - 2, size.height() - 4, 2, 2), Qt::white);
    return m;
}

class RoomText : public ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        if (setUpStopped())
            return;
        VISORRA_REQUIRE_TOOL(QFile::exists(kFontFile), "the interface font (Debian package fonts-wqy-microhei)");
    }
};

TEST_F(RoomText, SplashTitleHomePageTextsAndTheirGlyphs)
{
    Receiver& r = *m_receiver;
    Process* run = r.start();

    // The splash: its title "Ryvane传屏" in full, dark on the white card.
    QFont font(QFontDatabase::applicationFontFamilies(QFontDatabase::addApplicationFont(kFontFile)).value(0));
    font.setPixelSize(36);
    const QFontMetrics metrics(font);
    const int whole = metrics.horizontalAdvance(QString::fromUtf8("Ryvane传屏"));
    const int latin = metrics.horizontalAdvance(QStringLiteral("Ryvane"));
    // Without a window manager the splash stays where it was put; it is
    // found by its red foot, the title 215 px above the foot's top, in rows
    // that end above the line under it (whose ink would widen the title's).
    // (Rows of the foot are red across; the icon above is red too, but small.)
    auto titleRowOf = [](const QImage& screen) {
        QRect foot;
        for (int y = 0; y < screen.height(); ++y) {
            QRect row;
            for (int x = 0; x < screen.width(); ++x)
                if (near(screen.pixel(x, y), 222, 111, 111, 12))
                    row |= QRect(x, y, 1, 1);
            if (row.width() > 300)
                foot |= row;
        }
        return QRect(foot.left(), foot.top() - 215, foot.width(), 54);
    };
    auto titleInk = [&](const QImage& screen) {
        return inkMask(screen, titleRowOf(screen), [](QRgb c) { return qGray(c) < 120; });
    };
    // The splash as it shows once its title is drawn whole (the last
    // splash seen when it never is).
    QImage splash;
    bool seen = false;
    pumpUntil(
        [&] {
            const QImage screen = grabScreen();
            if (!splashShown(screen))
                return false;
            seen = true;
            splash = screen;
            return titleRowOf(screen).top() > -1 && titleInk(screen).width() >= whole - 8;
        },
        20000);
    ASSERT_TRUE(seen) << "no splash seen";
    save(splash, "splash");
    const QRect titleRow = titleRowOf(splash);
    ASSERT_GT(titleRow.top(), -1) << "splash foot at " << titleRow.top() + 215;
    const QImage title = titleInk(splash);
    EXPECT_GE(title.width(), whole - 8) << "the splash title is cut: ink " << title.width() << " px of " << whole
                                        << " (\"Ryvane\" alone " << latin << ")";

    ASSERT_TRUE(pumpUntil([&] { return mainWindowShown(grabScreen()); }, 20000)) << "no main window seen";
    ASSERT_TRUE(r.waitForLog(0, "splash ========== main window shown"));
    EXPECT_TRUE(r.stderrOf(0).contains("interface font ========== \"WenQuanYi Micro Hei\""))
        << "the interface font was not installed";

    // The texts the home page draws white, on both frame backgrounds.
    struct Box {
        const char* what;
        QRect rect;
    };
    const Box boxes[] = {
        {"设备名称:", onPage(300, 45, 81, 16)},
        {"the help button", onPage(530, 82, 20, 20)},
        {"请在发送端输入连接码", onPage(336, 262, 221, 22)},
    };
    // The home page once every box reads (the last grab when one never does).
    QImage closed;
    pumpUntil(
        [&] {
            closed = grabScreen();
            for (const Box& b : boxes)
                if (!legibility(closed, b.rect).readable())
                    return false;
            return true;
        },
        10000);
    save(closed, "home-guide-closed");
    for (const Box& b : boxes) {
        const Legibility l = legibility(closed, b.rect);
        EXPECT_TRUE(l.readable()) << b.what << " with the guide closed: " << l.white << " white of " << l.total;
    }

    // "设备名称:" in the interface font's glyphs: the ink matches the text
    // drawn here with that font (missing glyphs would be boxes).
    QImage reference(200, 40, QImage::Format_RGB32);
    reference.fill(QColor(0xD9, 0x36, 0x3E));
    {
        QPainter p(&reference);
        QFont f = font;
        f.setPixelSize(16);
        p.setFont(f);
        p.setPen(Qt::white);
        p.drawText(reference.rect(), Qt::AlignCenter, QString::fromUtf8("设备名称:"));
    }
    const auto white = [](QRgb c) { return qGreen(c) > 170 && qBlue(c) > 170; };
    const QImage drawn = inkMask(closed, boxes[0].rect.adjusted(-4, -3, 4, 3), white);
    const QImage expected = inkMask(reference, reference.rect(), white);
    save(drawn, "device-label");
    save(expected, "device-label-expected");
    EXPECT_NEAR(drawn.width(), expected.width(), 3);
    EXPECT_GT(inkAgreement(drawn, expected), 0.85) << "设备名称 is not drawn with the interface font's glyphs";
    // The measure tells boxes from glyphs.
    EXPECT_LT(inkAgreement(missingGlyphs(expected.size()), expected), 0.6);

    // The guide opens ("操作指南"): the frame's other background.
    click(onPage(392 + 24, 511 + 8, 1, 1).x(), onPage(392 + 24, 511 + 8, 1, 1).y());
    QImage open;
    EXPECT_TRUE(pumpUntil(
        [&] {
            open = grabScreen();
            // The guide's cards are white on the light grey of the open frame.
            return countPixels(open, onPage(0, 300, 820, 30), [](QRgb c) { return near(c, 244, 244, 246, 3); }) >
                   10000;
        },
        5000))
        << "the guide did not open";
    save(open, "home-guide-open");
    for (const Box& b : boxes) {
        const Legibility l = legibility(open, b.rect);
        EXPECT_TRUE(l.readable()) << b.what << " with the guide open: " << l.white << " white of " << l.total;
    }

    run->kill(SIGTERM);
    EXPECT_EQ(0, run->wait(20000));
}

}  // namespace
