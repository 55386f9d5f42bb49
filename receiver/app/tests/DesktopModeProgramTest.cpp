// Desktop mode of the real Visorra program on a bare X server (no window
// manager, no compositor): a sender asks for this screen (15), starts it
// (6) and draws on it over the whiteboard channel; ffmpeg receives the cast
// out as the sender would. The whiteboard overlay lies over the main
// window: what is under it must stay visible on the screen and in the
// pictures that go out, before and after a stroke.
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>

#include <fstream>
#include <functional>

#include "BoardBatch.h"
#include "HubTestSupport.h"
#include "ProgramTestSender.h"
#include "ProgramTestSupport.h"
#include "ProgramTestSockets.h"
#include "RequireTool.h"
#include "WindowsProgramX11.h"

namespace {

using namespace apptest;

// The cast out's picture size.
constexpr int kPictureW = 1920;
constexpr int kPictureH = 1080;
constexpr int kViewerPort = 22000;

// A thick green stroke across the middle of the main window, from board
// coordinates of this screen's size.
constexpr int kStrokeY = 420;
const QRect kStrokeBand(kMainWindow.x() + 60, kStrokeY - 4, kMainWindow.width() - 120, 8);

bool titleRed(QRgb c, int tolerance = 24)
{
    return near(c, 0xD9, 0x36, 0x3E, tolerance);
}

bool strokeGreen(QRgb c, int tolerance = 24)
{
    return near(c, 0, 255, 0, tolerance);
}

double share(const QImage& image, const QRect& rect, const std::function<bool(QRgb)>& match)
{
    const QRect r = rect.intersected(image.rect());
    return r.isEmpty() ? 0 : double(countPixels(image, r, match)) / (double(r.width()) * r.height());
}

// Where a screen rectangle lands in the cast out's picture: the screen is
// scaled to fit, its aspect ratio kept, in the middle.
QRect inPicture(const QRect& screenRect)
{
    const double s = std::min(double(kPictureW) / kScreenW, double(kPictureH) / kScreenH);
    const double x0 = (kPictureW - kScreenW * s) / 2, y0 = (kPictureH - kScreenH * s) / 2;
    return QRect(int(x0 + screenRect.x() * s), int(y0 + screenRect.y() * s), int(screenRect.width() * s),
                 int(screenRect.height() * s));
}

// Share of pixels (every second one) that look alike in a and b.
double alike(const QImage& a, const QImage& b, const QRect& rect, int tolerance = 12)
{
    long n = 0, same = 0;
    const QRect r = rect.intersected(a.rect()).intersected(b.rect());
    for (int y = r.top(); y <= r.bottom(); y += 2)
        for (int x = r.left(); x <= r.right(); x += 2) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            ++n;
            same += near(p, qRed(q), qGreen(q), qBlue(q), tolerance) ? 1 : 0;
        }
    return n ? double(same) / n : 0;
}

// Viewable top-level windows that cover the whole screen.
size_t fullScreenWindows()
{
    size_t n = 0;
    for (const QRect& w : viewableTopLevels())
        n += w.contains(QRect(0, 0, kScreenW, kScreenH)) ? 1 : 0;
    return n;
}

class VisorraDesktopMode : public CastProgramTest {
protected:
    void SetUp() override
    {
        CastProgramTest::SetUp();
        if (setUpStopped())
            return;
        m_dir = makeTempDir("desktop");
        ASSERT_FALSE(m_dir.isEmpty());
    }

    void TearDown() override
    {
        if (HasFailure())
            std::fprintf(stderr, "---- ffmpeg:\n%s\n", qPrintable(readText(m_dir + "/ffmpeg.txt")));
        m_viewer.kill(SIGKILL);
        ProgramTest::TearDown();
        QDir(m_dir).removeRecursively();
    }

    // ffmpeg as the sender's viewer: it decodes what arrives at the
    // sender's port and keeps the newest picture, four a second, in one file.
    bool startViewer()
    {
        const QString sdp = m_dir + "/desktop.sdp";
        std::ofstream(sdp.toStdString()) << "v=0\r\no=- 0 0 IN IP4 " << kReceiverIp << "\r\ns=desktop\r\nc=IN IP4 "
                                         << kReceiverIp << "\r\nt=0 0\r\nm=video " << kViewerPort << " RTP/AVP 127\r\n"
                                         << "a=rtpmap:127 H264/90000\r\na=fmtp:127 packetization-mode=1\r\n";
        return m_viewer.start({"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y", "-protocol_whitelist",
                               "file,udp,rtp", "-i", sdp.toStdString(), "-t", "120", "-vf", "fps=4", "-f", "image2",
                               "-update", "1", "-atomic_writing", "1", (m_dir + "/latest.png").toStdString()},
                              {}, "/dev/null", (m_dir + "/ffmpeg.txt").toStdString());
    }

    // The newest decoded picture that satisfies ready, within ms.
    QImage picture(const std::function<bool(const QImage&)>& ready, int ms = 15000)
    {
        QImage found;
        pumpUntil(
            [&] {
                QImage p(m_dir + "/latest.png");
                if (p.isNull())
                    return false;
                found = p.convertToFormat(QImage::Format_RGB32);
                return ready(found);
            },
            ms);
        return found;
    }

    QString m_dir;
    Process m_viewer;
};

TEST_F(VisorraDesktopMode, TheScreenUnderTheOverlayStaysVisibleOnTheScreenAndInTheCastOut)
{
    Receiver& r = *m_receiver;
    Process* p = nullptr;
    const HeardReceiver heard = startAndHear(r, &p);
    ASSERT_TRUE(heard.heard()) << "no announcement heard";
    const std::string& own = heard.id;
    ASSERT_TRUE(pumpUntil([] { return share(grabScreen(), kTitleBar, [](QRgb c) { return titleRed(c); }) > 0.9; },
                          15000))
        << "no main window";
    const QImage before = settledScreen();

    hubtest::Sender sender;
    const QJsonObject connect = connectToReceiver(sender, heard);
    ASSERT_EQ(0, connect.value("code").toInt(-99)) << text(connect);
    // The main window toasts the connection for a while; what follows is
    // judged against the screen without it.
    pumpUntil([&] { return alike(before, grabScreen(), kMainWindow) < 0.98; }, 5000);
    ASSERT_TRUE(pumpUntil([&] { return alike(before, grabScreen(), kMainWindow) > 0.995; }, 15000))
        << "the main window does not come back to what it showed before the connection";

    // 15, then 6: this screen goes out to the sender, with the overlay on it.
    const QJsonObject granted = sender.command(own, 15, QJsonObject{{"ip", kSenderIp}, {"airPort", kViewerPort}}, kSenderIp);
    ASSERT_EQ(0, granted.value("code").toInt(-99)) << QJsonDocument(granted).toJson().toStdString();
    const int localPort = granted.value("data").toObject().value("airPort").toInt();
    ASSERT_TRUE(startViewer());
    ASSERT_TRUE(pumpUntil([] { return udpPort(kViewerPort).found; }, 10000)) << "the viewer does not listen";
    const QJsonObject start6{{"ip", kSenderIp}, {"airPort", kViewerPort}, {"port", localPort}};
    const size_t screensBefore = fullScreenWindows();
    const QJsonObject started = sender.command(own, 6, start6, kSenderIp);
    ASSERT_EQ(0, started.value("code").toInt(-99)) << QJsonDocument(started).toJson().toStdString();
    ASSERT_TRUE(r.waitForLog(0, "start desktop:", 5000));
    ASSERT_TRUE(pumpUntil([&] { return fullScreenWindows() > screensBefore; }, 5000)) << "no overlay over the screen";

    // The screen: as before (the main window, nothing blacked out), over
    // a run of grabs once the overlay is there.
    QImage shown;
    const bool unchanged = holdsOverConsecutiveGrabs(
        [&](const QImage& screen) {
            return share(screen, kTitleBar, [](QRgb c) { return titleRed(c); }) > 0.9 &&
                   alike(before, screen, screen.rect()) > 0.98 && alike(before, screen, kMainWindow) > 0.98;
        },
        8, &shown);
    EXPECT_TRUE(unchanged) << "the overlay changed the screen";
    EXPECT_GT(share(shown, kTitleBar, [](QRgb c) { return titleRed(c); }), 0.9) << "the title bar is covered";
    EXPECT_GT(alike(before, shown, shown.rect()), 0.98) << "the overlay changed the screen";
    EXPECT_GT(alike(before, shown, kMainWindow), 0.98) << "the overlay covers the main window";

    // The cast out shows the same: the title bar where the screen has it.
    const QRect titleInPicture = inPicture(kTitleBar).adjusted(6, 6, -6, -6);
    const QRect windowInPicture = inPicture(kMainWindow);
    auto titleShown = [&](const QImage& pic) {
        return pic.size() == QSize(kPictureW, kPictureH) &&
               share(pic, titleInPicture, [](QRgb c) { return titleRed(c, 48); }) > 0.8;
    };
    const QImage first = picture(titleShown);
    ASSERT_FALSE(first.isNull()) << "no picture decoded";
    EXPECT_EQ(QSize(kPictureW, kPictureH), first.size());
    EXPECT_TRUE(titleShown(first)) << "the cast out does not show the main window's title bar";
    // The main window as a whole, against the screen scaled to the picture.
    const QRect screenInPicture = inPicture(QRect(0, 0, kScreenW, kScreenH));
    QImage expected(kPictureW, kPictureH, QImage::Format_RGB32);
    expected.fill(Qt::black);
    {
        QPainter painter(&expected);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(screenInPicture, shown);
    }
    EXPECT_GT(alike(expected, first, windowInPicture, 40), 0.85) << "the cast out differs from the screen";

    // A stroke from the sender: on top, on the screen and in the cast out;
    // the rest stays.
    const QByteArray stroke = BoardBatch(kScreenW, kScreenH, "senderA")
                                  .stroke({{double(kMainWindow.x() + 20), double(kStrokeY)},
                                           {double(kMainWindow.right() - 20), double(kStrokeY)}},
                                          16, "", "#00ff00")
                                  .bytes();
    ASSERT_EQ(0, sender.send(own, 1002, stroke));
    EXPECT_TRUE(pumpUntil([] { return share(grabScreen(), kStrokeBand, [](QRgb c) { return strokeGreen(c); }) > 0.9; },
                          5000))
        << "the stroke is not on the screen";
    const QImage drawn = grabScreen();
    EXPECT_GT(share(drawn, kTitleBar, [](QRgb c) { return titleRed(c); }), 0.9) << "the title bar is covered";
    const QRect aboveStroke(kMainWindow.x(), kMainWindow.y(), kMainWindow.width(), kStrokeY - 20 - kMainWindow.y());
    const QRect belowStroke(kMainWindow.x(), kStrokeY + 20, kMainWindow.width(), kMainWindow.bottom() - kStrokeY - 20);
    EXPECT_GT(alike(before, drawn, aboveStroke), 0.98) << "above the stroke the window changed";
    EXPECT_GT(alike(before, drawn, belowStroke), 0.98) << "below the stroke the window changed";

    const QRect strokeInPicture = inPicture(kStrokeBand).adjusted(0, 2, 0, -2);
    const QImage second = picture([&](const QImage& pic) {
        return titleShown(pic) && share(pic, strokeInPicture, [](QRgb c) { return strokeGreen(c, 60); }) > 0.8;
    });
    ASSERT_FALSE(second.isNull());
    EXPECT_TRUE(titleShown(second)) << "after the stroke the cast out lost the title bar";
    EXPECT_GT(share(second, strokeInPicture, [](QRgb c) { return strokeGreen(c, 60); }), 0.8)
        << "the stroke is not in the cast out";
    EXPECT_GT(alike(expected, second, inPicture(aboveStroke), 40), 0.85) << "the cast out lost the window";

    // 7 ends it: the overlay goes, the screen is as before.
    EXPECT_EQ(0, sender.command(own, 7, QJsonObject(), kSenderIp).value("code").toInt(-99));
    EXPECT_TRUE(pumpUntil([&] { return alike(before, grabScreen(), grabScreen().rect()) > 0.98; }, 5000));
    // A start without a new grant is refused.
    EXPECT_EQ(-1002, sender.command(own, 6, start6, kSenderIp).value("code").toInt(-99));
    sender.close();
    p->kill(SIGTERM);
    EXPECT_EQ(0, p->wait(20000));
}

}  // namespace
