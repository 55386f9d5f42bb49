// The receiver's windows on the room's screen, through the real Visorra
// program: the wall of a cast lies above the main window and takes the
// room's clicks, the code window stays above it, a minimised window leaves
// the screen and comes back, and the slide show covers the screen. On a
// bare X server, as room PCs run, and under a window manager with a
// compositing manager (openbox and xcompmgr), as some have.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include "HubTestSupport.h"
#include "ProgramTestInput.h"
#include "ProgramTestSender.h"
#include "ProgramTestSupport.h"
#include "RequireTool.h"
#include "WindowsProgramLook.h"
#include "WindowsProgramX11.h"

namespace {

using namespace apptest;

const char* const kMainTitle = "Ryvane传屏";
// The floating code window: 260 x 90 at the top right, 40 px from the edge.
const QRect kCodeWindow(kScreenW - 260 - 40, 0, 260, 90);
// Centres of title-bar and page buttons within the main window.
const QPoint kMinButton(758, 30);
const QPoint kShowButton(411, 51 + 527);

QByteArray compact(const QJsonObject& o)
{
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// The code window shows white digits on its dark face.
bool codeWindowShown(const QImage& screen)
{
    return countPixels(screen, kCodeWindow, [](QRgb c) { return qRed(c) > 230 && qGreen(c) > 230 && qBlue(c) > 230; }) >
           300;
}

void saveShot(const QImage& image, const char* name)
{
    const QByteArray dir = qgetenv("VISORRA_TEST_SHOTS");
    if (!dir.isEmpty())
        image.save(QString::fromLocal8Bit(dir) + "/" + name + ".png");
}

struct Desktop {
    const char* name;
    bool managed;  // openbox and xcompmgr run
};

void PrintTo(const Desktop& d, std::ostream* os)
{
    *os << d.name;
}

class VisorraWindows : public CastProgramTest, public ::testing::WithParamInterface<Desktop> {
protected:
    void SetUp() override
    {
        CastProgramTest::SetUp();
        if (setUpStopped())
            return;
        m_tmp = makeTempDir("windows");
        if (GetParam().managed) {
            ASSERT_NO_FATAL_FAILURE(startManagers());
        }
    }
    void TearDown() override
    {
        for (auto& s : m_senders)
            s.reset();
        m_casts.clear();
        ProgramTest::TearDown();
        // The managers go after the receiver, by their pids.
        m_managers.clear();
        EXPECT_TRUE(pumpUntil([] { return !selectionOwned("WM_S0") && !selectionOwned("_NET_WM_CM_S0"); }, 5000))
            << "a window or compositing manager outlived the test";
        // What openbox wrote on the root window stays there when it ends:
        // its work area would shrink the screen's available area for every
        // later program on this display.
        if (GetParam().managed)
            for (const char* property : {"_NET_WORKAREA", "_NET_SUPPORTED", "_NET_SUPPORTING_WM_CHECK"})
                runProgram({"xprop", "-display", env().display, "-root", "-remove", property}, nullptr, 5000);
        QDir(m_tmp).removeRecursively();
    }

    void startManagers()
    {
        VISORRA_REQUIRE_TOOL(haveProgram("openbox") && haveProgram("xcompmgr"), "openbox and xcompmgr");
        m_managers.push_back(std::make_unique<Process>());
        ASSERT_TRUE(startManager(*m_managers.back(), {"openbox", "--sm-disable"}, "WM_S0", m_tmp + "/openbox.txt"))
            << "openbox did not start: " << qPrintable(readText(m_tmp + "/openbox.txt"));
        m_managers.push_back(std::make_unique<Process>());
        ASSERT_TRUE(startManager(*m_managers.back(), {"xcompmgr"}, "_NET_WM_CM_S0", m_tmp + "/xcompmgr.txt"))
            << "xcompmgr did not start: " << qPrintable(readText(m_tmp + "/xcompmgr.txt"));
    }

    // Starts the receiver and connects a sender to it; its main window is
    // on the screen then, where it returns.
    QRect startAndConnect()
    {
        m_heard = startAndHear(*m_receiver, &m_run);
        EXPECT_TRUE(m_heard.heard()) << "no announcement heard";
        if (!m_heard.heard())
            return QRect();
        m_own = m_heard.id;
        EXPECT_TRUE(addSender("senderA"));
        QRect window;
        EXPECT_TRUE(pumpUntil(
            [&] {
                window = windowTitled(kMainTitle);
                return window.width() == 820 &&
                       share(grabScreen(), titleBarOf(window), titleRed) > 0.9;
            },
            15000))
            << "the main window is not on the screen";
        return window;
    }

    bool addSender(const std::string& name)
    {
        auto s = std::make_unique<hubtest::Sender>();
        const QJsonObject connect = connectToReceiver(*s, m_heard, name);
        m_senders.push_back(std::move(s));
        return connect.value("code").toInt(-99) == 0;
    }

    hubtest::Sender& sender(size_t i = 0) { return *m_senders.at(i); }

    // A cast of the test pattern from sender i, as a PC (device 1).
    void cast(size_t i, double seconds)
    {
        const QJsonObject reply = askToCast(sender(i), m_own, 20000 + 10 * int(i));
        ASSERT_EQ(0, reply.value("code").toInt(-99)) << compact(reply).toStdString();
        auto ffmpeg = std::make_unique<Process>();
        ASSERT_TRUE(ffmpeg->start(videoCast(castBase(reply), seconds), {}, "/dev/null",
                                  (m_tmp + QString("/ffmpeg%1.txt").arg(i)).toStdString()));
        m_casts.push_back(std::move(ffmpeg));
    }

    // The picture's rectangle in the one cell, once frames are drawn.
    QRect pictureInCell(const QSize& screen)
    {
        const double width = screen.height() * 320.0 / 240.0;
        QRect video;
        pumpUntil(
            [&] {
                video = lastLoggedPicture(*m_receiver);
                return std::abs(video.width() - width) <= 2.0;
            },
            15000);
        return video;
    }

    // Sender 0 uploads a green picture of 400 x 300 and lists it (command 10).
    void sendGreenPicture()
    {
        QImage green(400, 300, QImage::Format_RGB32);
        green.fill(QColor(0, 200, 0));
        ASSERT_TRUE(green.save(m_tmp + "/green.png"));
        const QJsonObject up = uploadWithCurl("senderA", m_tmp + "/green.png");
        ASSERT_EQ(0, up.value("code").toInt(-99)) << compact(up).toStdString();
        const QJsonObject pics{{"pixs", QJsonArray{QJsonObject{{"url", uploadedUrl(up)}, {"name", "green.png"}}}}};
        ASSERT_EQ(0, sender().command(m_own, 10, pics, kSenderIp).value("code").toInt(-99));
    }

    std::vector<QJsonObject> inputSince(size_t from) { return apptest::inputSince(sender(), from); }
    QJsonObject waitForInput(size_t from, int type) { return apptest::waitForInput(sender(), from, type); }

    QString m_tmp;
    Process* m_run = nullptr;
    HeardReceiver m_heard;
    std::string m_own;
    std::vector<std::unique_ptr<hubtest::Sender>> m_senders;
    std::vector<std::unique_ptr<Process>> m_casts;
    std::vector<std::unique_ptr<Process>> m_managers;
};

TEST_P(VisorraWindows, TheWallOfOneCastLiesAboveTheMainWindowAndTakesTheClickAtTheCentre)
{
    const QRect stood = startAndConnect();
    ASSERT_FALSE(stood.isEmpty());
    ASSERT_TRUE(pumpUntil([] { return codeWindowShown(grabScreen()); }, 5000)) << "no code window";
    saveShot(grabScreen(), (std::string(GetParam().name) + "-1-before").c_str());

    ASSERT_NO_FATAL_FAILURE(cast(0, 8));
    const QRect video = pictureInCell(screenSize());
    ASSERT_NEAR(kScreenH, video.height(), 2) << "no picture in the cell";

    // Where the main window stood, the picture: the test pattern's colours
    // and none of the main window's red title bar.
    QImage shown;
    int colours = 0;
    pumpUntil(
        [&] {
            shown = grabScreen();
            colours = patternColours(shown, stood.intersected(video), 1000);
            return colours >= 4 && share(shown, titleBarOf(stood), titleRed) < 0.05;
        },
        10000);
    saveShot(shown, (std::string(GetParam().name) + "-2-cast").c_str());
    EXPECT_GE(colours, 4) << "the picture is not shown where the main window stood";
    EXPECT_LT(share(shown, titleBarOf(stood), titleRed), 0.05) << "the main window lies above the wall";
    // The code window stays above the wall.
    EXPECT_TRUE(codeWindowShown(shown)) << "the wall covers the code window";

    // A click at the centre of the screen reaches the sender as its input,
    // at that point of its picture.
    const QPoint at(kScreenW / 2, kScreenH / 2);
    ASSERT_TRUE(video.contains(at));
    const QJsonObject expected{{"x", at.x() - video.left()}, {"y", at.y() - video.top()},
                               {"width", video.width()}, {"height", video.height()}};
    size_t mark = sender().count(1001);
    pointerTo(at.x() - 5, at.y());
    pumpFor(100);
    pointerTo(at.x(), at.y());
    ASSERT_FALSE(waitForInput(mark, 2).isEmpty()) << "no pointer move reached the sender";
    mark = sender().count(1001);
    pressButton(1, true);
    pumpFor(50);
    pressButton(1, false);
    const QJsonObject press = waitForInput(mark, 1);
    const QJsonObject release = waitForInput(mark, 3);
    ASSERT_FALSE(press.isEmpty()) << "the click at the centre did not reach the sender";
    ASSERT_FALSE(release.isEmpty()) << "the release at the centre did not reach the sender";
    for (const QJsonObject& m : {press, release}) {
        const QJsonObject data = m.value("data").toObject();
        EXPECT_EQ(expected, pointerPosition(data)) << compact(m).toStdString();
        EXPECT_EQ(1, data.value("button").toInt()) << compact(m).toStdString();
    }

    // And the keys, once the click is in the wall.
    mark = sender().count(1001);
    pressKey("a", true);
    pumpFor(30);
    pressKey("a", false);
    EXPECT_FALSE(waitForInput(mark, 6).isEmpty()) << "the key press did not reach the sender";
}

TEST_P(VisorraWindows, TheMainWindowMinimisesAndADoubleClickOnTheCodeWindowBringsItBack)
{
    const QRect stood = startAndConnect();
    ASSERT_FALSE(stood.isEmpty());
    ASSERT_TRUE(pumpUntil([] { return codeWindowShown(grabScreen()); }, 5000)) << "no code window";

    // The title bar's minimise button.
    click(stood.x() + kMinButton.x(), stood.y() + kMinButton.y());
    EXPECT_TRUE(pumpUntil([&] { return share(grabScreen(), titleBarOf(stood), titleRed) < 0.05; }, 5000))
        << "the main window is still on the screen";
    saveShot(grabScreen(), (std::string(GetParam().name) + "-3-minimised").c_str());
    EXPECT_TRUE(codeWindowShown(grabScreen()));

    // A double click on the code window brings it back.
    click(kCodeWindow.center().x(), kCodeWindow.center().y());
    click(kCodeWindow.center().x(), kCodeWindow.center().y());
    EXPECT_TRUE(pumpUntil([&] { return share(grabScreen(), titleBarOf(windowTitled(kMainTitle)), titleRed) > 0.9; },
                          5000))
        << "the main window did not come back";
}

TEST_P(VisorraWindows, AMinimisedMainWindowComesBackFromTheStripBesideTheCodeWindow)
{
    const QRect stood = startAndConnect();
    ASSERT_FALSE(stood.isEmpty());
    ASSERT_TRUE(pumpUntil([] { return codeWindowShown(grabScreen()); }, 5000)) << "no code window";
    click(stood.x() + kMinButton.x(), stood.y() + kMinButton.y());
    ASSERT_TRUE(pumpUntil([&] { return share(grabScreen(), titleBarOf(stood), titleRed) < 0.05; }, 5000))
        << "the main window is still on the screen";

    // Left of the code window, at its top: the strip's red button. One
    // click on it, and the window is back.
    const QRect band(0, 0, kCodeWindow.left(), 50);
    QRect button;
    ASSERT_TRUE(pumpUntil(
        [&] {
            const QImage screen = grabScreen();
            button = QRect();
            for (int y = band.top(); y <= band.bottom(); ++y)
                for (int x = band.left(); x <= band.right(); ++x)
                    if (titleRed(screen.pixel(x, y)))
                        button |= QRect(x, y, 1, 1);
            return button.width() > 40 && button.height() > 15;
        },
        5000))
        << "nothing beside the code window brings the main window back";
    saveShot(grabScreen(), (std::string(GetParam().name) + "-3b-strip").c_str());
    EXPECT_GT(button.left(), kCodeWindow.left() - 300) << "the strip is not beside the code window";
    click(button.center().x(), button.center().y());
    EXPECT_TRUE(pumpUntil([&] { return share(grabScreen(), titleBarOf(windowTitled(kMainTitle)), titleRed) > 0.9; },
                          5000))
        << "the main window did not come back";
    EXPECT_TRUE(pumpUntil([&] { return countPixels(grabScreen(), band, titleRed) == 0; }, 5000))
        << "the strip stayed";
}

TEST_P(VisorraWindows, TheWallsMinimumTakesItOffTheScreenUntilTheNextCast)
{
    const QRect stood = startAndConnect();
    ASSERT_FALSE(stood.isEmpty());
    ASSERT_NO_FATAL_FAILURE(cast(0, 30));
    // Beside the main window, left of it.
    const QRect beside(20, 200, stood.x() - 40, 300);
    auto wallShown = [&] {
        const QImage screen = grabScreen();
        return patternColours(screen, stood, 1000) >= 4 && share(screen, titleBarOf(stood), titleRed) < 0.05;
    };
    ASSERT_TRUE(pumpUntil(wallShown, 15000)) << "the wall did not come";

    // The menu button at the bottom right, then the menu's first entry.
    click(kScreenW - 27 - 14, kScreenH - 61 + 14);
    const QRect menu(kScreenW - 106 - 27, kScreenH - 75 - 66, 106, 75);
    ASSERT_TRUE(pumpUntil(
        [&] {
            return countPixels(grabScreen(), menu, [](QRgb c) { return qRed(c) > 200 && qGreen(c) > 200; }) > 30;
        },
        5000))
        << "the wall menu did not open";
    saveShot(grabScreen(), (std::string(GetParam().name) + "-4-menu").c_str());
    click(menu.center().x(), menu.top() + 20);
    EXPECT_TRUE(pumpUntil(
        [&] {
            const QImage screen = grabScreen();
            return share(screen, titleBarOf(stood), titleRed) > 0.9 && patternColours(screen, beside, 200) == 0;
        },
        5000))
        << "the wall is still on the screen";
    saveShot(grabScreen(), (std::string(GetParam().name) + "-5-wall-minimised").c_str());

    // The next cast brings it back.
    ASSERT_TRUE(addSender("senderB"));
    ASSERT_NO_FATAL_FAILURE(cast(1, 10));
    EXPECT_TRUE(pumpUntil([&] { return patternColours(grabScreen(), beside, 200) >= 2 &&
                                       share(grabScreen(), titleBarOf(stood), titleRed) < 0.05; },
                          15000))
        << "the wall did not come back with the next cast";
    saveShot(grabScreen(), (std::string(GetParam().name) + "-6-wall-back").c_str());
}

TEST_P(VisorraWindows, TheSlideShowCoversTheScreen)
{
    const QRect stood = startAndConnect();
    ASSERT_FALSE(stood.isEmpty());
    ASSERT_NO_FATAL_FAILURE(sendGreenPicture());

    // The pictures page with the picture's tile: a click on it checks it,
    // then the show button.
    auto isGreen = [](QRgb c) { return near(c, 0, 200, 0, 30); };
    QRect tile;
    ASSERT_TRUE(pumpUntil(
        [&] {
            const QImage screen = grabScreen();
            tile = QRect();
            for (int y = stood.top(); y <= stood.bottom(); y += 2)
                for (int x = stood.left(); x <= stood.right(); x += 2)
                    if (isGreen(screen.pixel(x, y)))
                        tile |= QRect(x, y, 1, 1);
            return tile.width() > 60 && tile.height() > 40;
        },
        10000))
        << "no picture tile";
    click(tile.center().x(), tile.center().y());
    // The checked tile turns the show button on: its border goes red.
    const QRect showButton(stood.x() + kShowButton.x() - 65, stood.y() + kShowButton.y() - 20, 130, 40);
    EXPECT_TRUE(pumpUntil(
        [&] { return countPixels(grabScreen(), showButton, [](QRgb c) { return near(c, 0xDE, 0x6F, 0x6F, 20); }) > 100; },
        5000))
        << "the tile's check did not turn the show button on";
    saveShot(grabScreen(), (std::string(GetParam().name) + "-7-pictures").c_str());
    click(stood.x() + kShowButton.x(), stood.y() + kShowButton.y());

    // The slide show covers the whole screen: its grey beside the picture
    // at both edges, its page label ("1/1") in the bar along the bottom,
    // and nothing of the main window.
    auto slideGrey = [](QRgb c) { return near(c, 51, 51, 51, 6); };
    auto white = [](QRgb c) { return qRed(c) > 220 && qGreen(c) > 220 && qBlue(c) > 220; };
    QImage shown;
    const bool covered = pumpUntil(
        [&] {
            shown = grabScreen();
            return countPixels(shown, QRect(4, kScreenH / 2 + 100, 8, 8), slideGrey) == 64 &&
                   countPixels(shown, QRect(kScreenW - 12, kScreenH / 2 + 100, 8, 8), slideGrey) == 64 &&
                   countPixels(shown, QRect(kScreenW / 2 - 40, kScreenH - 60, 80, 50), white) > 50 &&
                   share(shown, titleBarOf(stood), titleRed) < 0.05;
        },
        8000);
    saveShot(shown, (std::string(GetParam().name) + "-8-slideshow").c_str());
    EXPECT_TRUE(covered) << "the slide show does not cover the screen";
    EXPECT_GT(countPixels(shown, QRect(kScreenW / 2 - 50, kScreenH / 2 - 50, 100, 100), isGreen), 9000)
        << "the picture is not in the middle";
}

TEST_P(VisorraWindows, APictureBringsTheMainWindowForwardOverTheWall)
{
    const QRect stood = startAndConnect();
    ASSERT_FALSE(stood.isEmpty());
    ASSERT_NO_FATAL_FAILURE(cast(0, 30));
    ASSERT_TRUE(pumpUntil(
        [&] {
            const QImage screen = grabScreen();
            return patternColours(screen, stood, 1000) >= 4 && share(screen, titleBarOf(stood), titleRed) < 0.05;
        },
        15000))
        << "the wall did not come";

    // Pictures make the main window come forward on its pictures page.
    ASSERT_NO_FATAL_FAILURE(sendGreenPicture());
    QImage shown;
    const bool forward = pumpUntil(
        [&] {
            shown = grabScreen();
            return share(shown, titleBarOf(stood), titleRed) > 0.9;
        },
        8000);
    saveShot(shown, (std::string(GetParam().name) + "-9-picture-over-wall").c_str());
    EXPECT_TRUE(forward) << "the main window stayed under the wall";
    // The wall goes on around it, the code window above both.
    EXPECT_GE(patternColours(shown, QRect(0, 0, stood.left(), kScreenH), 200) +
                  patternColours(shown, QRect(stood.right() + 1, 100, kScreenW - stood.right() - 1, kScreenH - 100), 200),
              2);
    EXPECT_TRUE(codeWindowShown(shown)) << "the main window covers the code window";
}

TEST_P(VisorraWindows, OnAShorterScreenTheMainWindowsTitleBarLiesClearOfTheCodeWindow)
{
    // At 1280 x 720 the middle of the screen would put the title bar's
    // buttons under the code window, which stays above everything.
    ASSERT_TRUE(resizeScreen(1280, 720));
    struct Restore {
        ~Restore() { EXPECT_TRUE(resizeScreen(kScreenW, kScreenH)); }
    } restore;
    const QRect stood = startAndConnect();
    ASSERT_FALSE(stood.isEmpty());
    EXPECT_FALSE(titleBarOf(stood).intersects(kCodeWindow))
        << "the title bar at " << stood.x() << "," << stood.y() + 11 << " lies under the code window";
    EXPECT_TRUE(QRect(0, 0, 1280, 720).contains(stood)) << "the main window reaches off the screen";
    QImage shown;
    const bool clear = pumpUntil(
        [&] {
            shown = grabScreen();
            return share(shown, titleBarOf(stood), titleRed) > 0.9 && codeWindowShown(shown);
        },
        5000);
    saveShot(shown, (std::string(GetParam().name) + "-10-shorter").c_str());
    EXPECT_TRUE(clear) << "the title bar or the code window is not all on the screen";
}

TEST_P(VisorraWindows, ASecondStartBringsTheMainWindowForwardOverTheWall)
{
    const QRect stood = startAndConnect();
    ASSERT_FALSE(stood.isEmpty());
    ASSERT_NO_FATAL_FAILURE(cast(0, 30));
    ASSERT_TRUE(pumpUntil([&] { return share(grabScreen(), titleBarOf(stood), titleRed) < 0.05; }, 15000))
        << "the wall did not come over the main window";

    Process* second = m_receiver->start();
    EXPECT_EQ(0, second->wait(15000)) << "the second start did not end with 0";
    EXPECT_TRUE(pumpUntil([&] { return share(grabScreen(), titleBarOf(stood), titleRed) > 0.9; }, 8000))
        << "the main window stayed under the wall";
    EXPECT_TRUE(codeWindowShown(grabScreen())) << "the main window covers the code window";
}

INSTANTIATE_TEST_SUITE_P(Desktops, VisorraWindows,
                         ::testing::Values(Desktop{"bare", false}, Desktop{"openbox_xcompmgr", true}),
                         [](const ::testing::TestParamInfo<Desktop>& info) { return std::string(info.param.name); });

}  // namespace
