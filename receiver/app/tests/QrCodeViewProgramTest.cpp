// The QR codes the room scans, read off root screenshots of the real
// Visorra on a bare X server: the home page's and the full-screen one
// decode with zbarimg to the home page's payload, and each symbol has a
// white quiet zone of at least four modules around it, whatever lies
// beyond (the red page, the dimmed screen).
#include <gtest/gtest.h>

#include <QRegularExpression>

#include <cmath>

#include "RoomViewTestSupport.h"
#include "StubGateway.h"

namespace {

using namespace apptest;

bool dark(QRgb c)
{
    return qGray(c) < 128;
}

// The bounding box of the dark pixels within rect.
QRect darkBox(const QImage& image, const QRect& rect)
{
    QRect box;
    const QRect r = rect.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (dark(image.pixel(x, y)))
                box |= QRect(x, y, 1, 1);
    return box;
}

struct Symbol {
    QRect box;          // the symbol's dark extent
    double module = 0;  // pixels per module
    QRect withZone;     // with the four modules around it
    int whiteRing = 0;  // share of white in those four modules, in per mille
};

// The symbol in rect and the ring of four modules around it. The finder
// pattern in its top-left corner is seven modules wide: its top row is the
// first dark run of the box's top line.
Symbol symbolIn(const QImage& image, const QRect& rect)
{
    Symbol s;
    s.box = darkBox(image, rect);
    if (s.box.isEmpty())
        return s;
    int run = 0;
    while (s.box.left() + run <= s.box.right() && dark(image.pixel(s.box.left() + run, s.box.top())))
        ++run;
    s.module = run / 7.0;
    const int quiet = int(std::ceil(4 * s.module));
    const QRect outer = s.box.adjusted(-quiet, -quiet, quiet, quiet);
    s.withZone = outer;
    int ring = 0, white = 0;
    for (int y = outer.top(); y <= outer.bottom(); ++y)
        for (int x = outer.left(); x <= outer.right(); ++x) {
            if (s.box.contains(x, y))
                continue;
            ++ring;
            const QRgb c = image.rect().contains(x, y) ? image.pixel(x, y) : qRgb(0, 0, 0);
            white += qRed(c) > 200 && qGreen(c) > 200 && qBlue(c) > 200;
        }
    s.whiteRing = ring ? int(1000LL * white / ring) : 0;
    return s;
}

class QrCodeView : public RoomViewTest {
protected:
    void SetUp() override
    {
        RoomViewTest::SetUp();
        if (setUpStopped())
            return;
        VISORRA_REQUIRE_TOOL(haveProgram("zbarimg"), "zbarimg (zbar-tools)");
    }
    QString printedCode() const
    {
        const auto m = QRegularExpression("Connection code: (\\S+)").match(m_receiver->stdoutOf(0));
        return m.captured(1);
    }
    // The code's image on the home page and in the full-screen view, the
    // button over the home one that opens the view, and the view's window.
    static inline const QString kCode = QStringLiteral("连接二维码");
    static inline const QString kEnlarge = QStringLiteral("全屏显示二维码");
    static inline const QString kFullScreen = QStringLiteral("全屏二维码");
};

TEST_F(QrCodeView, HomeAndFullScreenCodesDecodeFromTheRootScreenshotWithTheirQuietZones)
{
    QString payload;

    struct View {
        const char* what;
        const char* shot;
        bool fullScreen;
        QSize screen;
    } views[] = {
        // On the home page the zone lies inside the code's own 110 x 110
        // (the page around it is not the code's to rely on).
        {"the home page's code", "qr-home", false, {kScreenW, kScreenH}},
        // Full screen, the symbol stays 440 x 440 with the zone around it,
        // on the screens rooms have.
        {"the full-screen code", "qr-full-screen", true, {kScreenW, kScreenH}},
        {"the full-screen code at 1280 x 720", "qr-full-screen-720", true, {1280, 720}},
        {"the full-screen code at 1920 x 1080", "qr-full-screen-1080", true, {1920, 1080}},
    };
    for (const View& v : views) {
        SCOPED_TRACE(v.what);
        // A receiver of its own for each screen size, started on it.
        if (!m_run || QSize(screenSize()) != v.screen) {
            ASSERT_NO_FATAL_FAILURE(restartFresh());
            ASSERT_TRUE(resizeScreen(v.screen.width(), v.screen.height()));
            startReceiver();
            ASSERT_TRUE(m_receiver->waitForOutput(0, "Upload address: http"));
            const QString code = printedCode();
            ASSERT_FALSE(code.isEmpty());
            payload = QString(R"({"code":"%1","name":"","password":""})").arg(code);
        }
        QRect view;
        if (v.fullScreen) {
            ASSERT_FALSE(press("push button", kEnlarge).isEmpty());
            view = element("image", kCode, 10000, kFullScreen);
            ASSERT_FALSE(view.isEmpty()) << "the full-screen view did not open";
        } else {
            view = element("image", kCode, 10000, kMainWindowName);
            ASSERT_FALSE(view.isEmpty());
        }
        // Decoded from the whole root screenshot, as a phone sees the screen.
        QImage screen;
        QStringList read;
        pumpUntil(
            [&] {
                screen = settledScreen();
                read = qrTextsOf(screen);
                return read.contains(payload);
            },
            10000);
        keepShot(screen, v.shot);
        EXPECT_TRUE(read.contains(payload)) << qPrintable(read.join(" | "));
        for (const QString& t : read)
            EXPECT_EQ(t, payload);

        // The quiet zone around the symbol, seen on the screen.
        const Symbol s = symbolIn(screen, view);
        ASSERT_FALSE(s.box.isEmpty()) << "no symbol in the view at " << view.x() << "," << view.y();
        EXPECT_GT(s.module, 1.5) << "module of " << s.module << " px";
        EXPECT_GE(s.whiteRing, 995) << "the four modules around the symbol are white to "
                                    << s.whiteRing / 10.0 << " % only";
        if (!v.fullScreen) {
            EXPECT_TRUE(view.contains(s.withZone)) << "the zone reaches beyond the code's label";
        } else {
            // The symbol keeps its 440 px, in the middle of the screen.
            EXPECT_NEAR(s.box.width(), 440, 2);
            EXPECT_NEAR(s.box.height(), 440, 2);
            EXPECT_NEAR(s.box.center().x(), v.screen.width() / 2, 2);
            EXPECT_NEAR(s.box.center().y(), v.screen.height() / 2, 2);
            // A click on the code closes the view again.
            click(centreOf(s.box).x(), centreOf(s.box).y());
            EXPECT_TRUE(m_a11y.waitGone("image", kCode, 5000, kFullScreen)) << "the full-screen view stayed open";
        }
    }
}

TEST_F(QrCodeView, TheGuidesDownloadCodeLiesOnFourModulesOfWhite)
{
    StubGateway gateway;
    const std::string link = "https://downloads.example.org/ryvane/sender.apk";
    gateway.answer("/basic/software/kavo/getRoute", 200, R"({"code":200,"data":")" + link + "\"}");
    writeText(m_receiver->settingsFile(),
              "[main]\nselfStart=false\ncloudGateway=" + QByteArray::fromStdString(gateway.baseUrl()) + "\n");
    startReceiver();
    ASSERT_TRUE(pumpUntil([&] { return QFileInfo::exists(m_receiver->program() + "/qrimg/qr.png"); }, 15000));
    ASSERT_FALSE(press("push button", QStringLiteral("操作指南")).isEmpty());
    const QRect view = element("image", QStringLiteral("下载二维码"));
    ASSERT_FALSE(view.isEmpty()) << "the guide did not open";
    Symbol s;
    QImage screen;
    pumpUntil(
        [&] {
            screen = settledScreen();
            s = symbolIn(screen, view);
            return !s.box.isEmpty();
        },
        10000);
    keepShot(screen, "qr-guide");
    ASSERT_FALSE(s.box.isEmpty()) << "no symbol in the guide";
    EXPECT_GE(s.whiteRing, 995) << "the four modules around the guide's code are white to " << s.whiteRing / 10.0
                                << " % only";
}

}  // namespace
