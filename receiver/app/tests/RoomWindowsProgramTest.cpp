// What a teacher meets of the real Visorra's windows on a bare X server (no
// window manager, no compositor), at the screen sizes rooms have: the main
// window's title-bar buttons are never under the floating code window and
// answer a click; every minimised window comes back from the restore strip
// in one click, and the strip tells that casts go on behind a hidden wall;
// the wall's menu button shows over a bright picture; the slide show's
// buttons lie beside the pictures; the pages sit edge to edge in the
// window. Widgets are found on the accessibility bus by role and name.
#include <gtest/gtest.h>

#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>

#include "ProgramTestInput.h"
#include "RoomCastTestSupport.h"
#include "WindowsProgramLook.h"
#include "WindowsProgramX11.h"

namespace {

using namespace apptest;

const QString kMinimise = QStringLiteral("最小化");
const QString kClose = QStringLiteral("关闭");
const QString kCancel = QStringLiteral("取消");
const QString kShowMain = QStringLiteral("显示主窗口");
const QString kStripWindow = QStringLiteral("最小化的窗口");

QString castsEntry(int n)
{
    return QStringLiteral("显示投屏（%1路进行中）").arg(n);
}

// The wall's window is viewable on the X server (under a window manager
// too, which unmaps what it minimises).
bool wallOnScreen()
{
    static const std::string title = "Ryvane无线传屏接收端";
    // Qt adds the application's name to a window's title after a dash.
    static const std::string titled = title + " \u2014 ";
    for (const StackedWindow& w : stackedTopLevels())
        if (w.title == title || w.title.compare(0, titled.size(), titled) == 0)
            return true;
    return false;
}

// The share of the screen that is not black: what the room sees of its
// windows over the black root.
double seenShare(const QImage& screen)
{
    return share(screen, screen.rect(), [](QRgb c) { return qRed(c) > 16 || qGreen(c) > 16 || qBlue(c) > 16; });
}

QString sizeName(const QSize& s)
{
    return QString("%1x%2").arg(s.width()).arg(s.height());
}

// A receiver on the accessibility bus that a sender can reach.
class RoomWindows : public RoomCastTest {
protected:
    // The wall's menu, its first entry: minimise. The button is pressed
    // once it stands at the wall's bottom right.
    void minimiseTheWall(const QSize& screen)
    {
        const QRect placed(screen.width() - 28 - 27, screen.height() - 61, 28, 28);
        QRect menuButton;
        EXPECT_TRUE(pumpUntil(
            [&] {
                const auto found = m_a11y.find("push button", QStringLiteral("投屏菜单"));
                menuButton = found.size() == 1 ? found.front() : QRect();
                return menuButton == placed;
            },
            10000))
            << "the menu button is at " << menuButton.x() << "," << menuButton.y();
        click(centreOf(placed).x(), centreOf(placed).y());
        // The menu is a window of its own, 106 x 75, wherever Qt fitted it on
        // the screen it knows.
        QRect menu;
        const bool opened = pumpUntil(
            [&] {
                for (const QRect& w : viewableTopLevels())
                    if (w.size() == QSize(106, 75))
                        menu = w;
                return !menu.isEmpty();
            },
            5000);
        if (!opened)
            keepShot(grabScreen(), QString("room-wall-menu-missing-%1").arg(sizeName(screen)));
        ASSERT_TRUE(opened) << "the wall menu did not open";
        pumpFor(200);
        click(menu.center().x(), menu.top() + 20);
    }
};

// ---- the pages in the window ----

TEST_F(RoomWindows, ThePagesLieEdgeToEdgeInTheWindow)
{
    ASSERT_NO_FATAL_FAILURE(startOn(QSize(1280, 720)));
    const QRect w = m_window;
    // The window's face runs from 9 to 810 within it; the pages' white
    // reaches both edges, where no red of the frame may show beside it.
    auto sidesRed = [&](const QImage& screen) {
        int red = 0;
        for (int x : {w.x() + 9, w.x() + 10, w.x() + 809, w.x() + 810})
            red += countPixels(screen, QRect(x, w.y() + 80, 1, 250), titleRed);
        return red;
    };
    // The about page from the settings popup's last line.
    QImage popupShown;
    const QRect popup = settingsPopup(&popupShown);
    ASSERT_FALSE(popup.isEmpty());
    click(popup.right() - 40, lineOf(popupShown, popup, 3));
    ASSERT_FALSE(element("label", QStringLiteral("关于我们")).isEmpty()) << "the about page did not open";
    QImage about = settledScreen();
    keepShot(about, "room-about");
    EXPECT_EQ(0, sidesRed(about)) << "red stripes beside the about page";

    // The feedback box's right border runs unbroken from its top to the
    // counter in its bottom right corner: it is found right of the counter
    // and followed up the box.
    const QRect counter = element("label", QStringLiteral("0/120"));
    ASSERT_FALSE(counter.isEmpty());
    auto border = [](QRgb c) { return qGray(c) >= 170 && qGray(c) <= 235; };
    const int row = centreOf(counter).y();
    int edge = -1;
    for (int x = counter.right() + 1; x < counter.right() + 30 && edge < 0; ++x)
        if (border(about.pixel(x, row)))
            edge = x;
    ASSERT_GE(edge, 0) << "no border right of the counter";
    const QRect column(edge, row - 90, 1, 91);
    EXPECT_EQ(column.height(), countPixels(about, column, border))
        << "the feedback box's right border is broken at x " << edge;

    ASSERT_FALSE(press("push button", QStringLiteral("接收文件")).isEmpty());
    ASSERT_TRUE(m_a11y.waitGone("label", QStringLiteral("关于我们"), 5000));
    const QImage files = settledScreen();
    keepShot(files, "room-files");
    EXPECT_EQ(0, sidesRed(files)) << "red stripes beside the files page";
}

// ---- the title bar beside the code window ----

class RoomWindowsOnScreen : public RoomWindows, public ::testing::WithParamInterface<QSize> {};

TEST_P(RoomWindowsOnScreen, TheTitleBarsButtonsAreClearOfTheCodeWindowAndAnswerAClick)
{
    const QSize screen = GetParam();
    struct Case {
        const char* setting;
        QSize code;
    } cases[] = {{"big", {260, 90}}, {"small", {200, 70}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting);
        ASSERT_NO_FATAL_FAILURE(startOn(screen, QByteArray("codeWidget=") + c.setting + "\n"));
        const QRect code = codeWindow();
        ASSERT_EQ(c.code, code.size()) << "not the code window of this size";
        const QRect window = element(kWindowRole, kMainWindowName);
        const QRect minimise = element("push button", kMinimise, 10000, kMainWindowName);
        const QRect close = element("push button", kClose, 10000, kMainWindowName);
        ASSERT_FALSE(minimise.isEmpty() || close.isEmpty());

        // Nothing of the title bar lies under the code window, and the
        // whole window is on the screen.
        EXPECT_FALSE(titleBarOf(window).intersects(code))
            << "title bar at " << window.x() << "," << window.y() + 11 << " under the code window";
        EXPECT_FALSE(minimise.intersects(code) || close.intersects(code));
        EXPECT_TRUE(QRect(QPoint(0, 0), screen).contains(window))
            << "the window reaches off the screen at " << window.x() << "," << window.y();
        QImage shown;
        EXPECT_TRUE(holdsOverConsecutiveGrabs(
            [&](const QImage& s) { return share(s, titleBarOf(window), titleRed) > 0.85; }, 4, &shown))
            << "the title bar is not all on the screen";
        keepShot(shown, QString("room-titlebar-%1-%2").arg(sizeName(screen), c.setting));

        // The close button asks; cancelled, everything stays.
        ASSERT_FALSE(press("push button", kClose, 10000, kMainWindowName).isEmpty());
        ASSERT_FALSE(press("push button", kCancel).isEmpty()) << "the close button did not ask";
        EXPECT_TRUE(m_a11y.waitGone("push button", kCancel, 5000));

        // The minimise button takes the window off the screen; the strip
        // beside the code window brings it back in one click.
        ASSERT_FALSE(press("push button", kMinimise, 10000, kMainWindowName).isEmpty());
        EXPECT_TRUE(pumpUntil([&] { return share(grabScreen(), titleBarOf(window), titleRed) < 0.05; }, 5000))
            << "the main window did not leave the screen";
        const QRect back = element("push button", kShowMain, 10000, kStripWindow);
        ASSERT_FALSE(back.isEmpty()) << "nothing on the screen brings the main window back";
        EXPECT_FALSE(back.intersects(code)) << "the strip lies under the code window";
        EXPECT_TRUE(QRect(QPoint(0, 0), screen).contains(back));
        EXPECT_TRUE(pumpUntil([&] { return share(grabScreen(), back, titleRed) > 0.5; }, 5000))
            << "the strip's button is not seen on the screen";
        keepShot(settledScreen(), QString("room-minimised-%1-%2").arg(sizeName(screen), c.setting));
        click(centreOf(back).x(), centreOf(back).y());
        EXPECT_TRUE(pumpUntil([&] { return share(grabScreen(), titleBarOf(window), titleRed) > 0.85; }, 5000))
            << "the main window did not come back";
        EXPECT_TRUE(m_a11y.waitGone("push button", kShowMain, 5000, kStripWindow)) << "the strip stayed";
    }
}

// ---- the hidden wall ----

TEST_P(RoomWindowsOnScreen, AHiddenWallAndTheMainWindowComeBackFromTheStripWhichTellsOfTheCasts)
{
    const QSize screen = GetParam();
    ASSERT_NO_FATAL_FAILURE(startOn(screen));
    ASSERT_NO_FATAL_FAILURE(hearIt());
    ASSERT_NO_FATAL_FAILURE(addSender("senderA"));
    ASSERT_NO_FATAL_FAILURE(cast(0, "testsrc2=size=320x240:rate=30", 60));
    const QRect window = m_window;
    const QRect code = codeWindow();
    const QRect middle(screen.width() / 2 - 100, screen.height() / 2 - 100, 200, 200);
    auto wallShown = [&](const QImage& s) {
        return patternColours(s, middle, 500) >= 3 && share(s, titleBarOf(window), titleRed) < 0.05;
    };
    ASSERT_TRUE(pumpUntil([&] { return wallShown(grabScreen()); }, 20000)) << "the wall did not come";

    ASSERT_NO_FATAL_FAILURE(minimiseTheWall(screen));
    EXPECT_TRUE(pumpUntil([&] { return share(grabScreen(), titleBarOf(window), titleRed) > 0.85; }, 5000))
        << "the wall stayed on the screen";

    // The strip tells of the one cast and stands clear of the code window
    // and of the main window's title bar.
    const QRect casts = element("push button", castsEntry(1), 10000, kStripWindow);
    ASSERT_FALSE(casts.isEmpty()) << "nothing on the screen tells of the hidden casts";
    EXPECT_FALSE(casts.intersects(code));
    EXPECT_FALSE(casts.intersects(titleBarOf(window)));
    EXPECT_TRUE(pumpUntil([&] { return share(grabScreen(), casts, titleRed) > 0.5; }, 5000))
        << "the strip's button is not seen on the screen";
    keepShot(settledScreen(), QString("room-wall-hidden-%1").arg(sizeName(screen)));

    // The main window minimised too: only the code window and the strip,
    // with both entries, are left.
    ASSERT_FALSE(press("push button", kMinimise, 10000, kMainWindowName).isEmpty());
    EXPECT_TRUE(pumpUntil([&] { return share(grabScreen(), titleBarOf(window), titleRed) < 0.05; }, 5000));
    QStringList entries;
    EXPECT_TRUE(pumpUntil(
        [&] {
            entries.clear();
            for (const auto& e : m_a11y.elements("push button", "*", kStripWindow))
                entries << e.name;
            return entries == QStringList{kShowMain, castsEntry(1)};
        },
        5000))
        << qPrintable(entries.join(" | "));
    // Grown by the second entry, the strip still stands clear of the code.
    for (const auto& e : m_a11y.elements("push button", "*", kStripWindow))
        EXPECT_FALSE(e.rect.intersects(code)) << qPrintable(e.name) << " lies under the code window";
    keepShot(settledScreen(), QString("room-both-hidden-%1").arg(sizeName(screen)));

    // One click each brings them back: the wall first, over which the strip
    // still offers the main window.
    ASSERT_FALSE(press("push button", castsEntry(1), 10000, kStripWindow).isEmpty());
    EXPECT_TRUE(pumpUntil([&] { return patternColours(grabScreen(), middle, 500) >= 3; }, 8000))
        << "the wall did not come back";
    const QRect main = element("push button", kShowMain, 10000, kStripWindow);
    ASSERT_FALSE(main.isEmpty());
    EXPECT_TRUE(m_a11y.waitGone("push button", castsEntry(1), 5000, kStripWindow));
    EXPECT_TRUE(pumpUntil([&] { return share(grabScreen(), main, titleRed) > 0.5; }, 5000))
        << "the strip went under the wall";
    keepShot(settledScreen(), QString("room-wall-back-%1").arg(sizeName(screen)));
    click(centreOf(main).x(), centreOf(main).y());
    EXPECT_TRUE(pumpUntil([&] { return share(grabScreen(), titleBarOf(window), titleRed) > 0.85; }, 8000))
        << "the main window did not come back over the wall";
    EXPECT_TRUE(m_a11y.waitGone("push button", kShowMain, 5000, kStripWindow));
}

// ---- the code window's size ----

// The code window on the root window: the one viewable top-level of size.
QRect codeWindowOfSize(const QSize& size)
{
    QRect found;
    for (const QRect& w : viewableTopLevels())
        if (w.size() == size)
            found = found.isEmpty() ? w : QRect(-1, -1, 1, 1);
    return found;
}

TEST_P(RoomWindowsOnScreen, TheSmallCodeWindowKeepsTheBigOnesPlaceAtTheRightEdge)
{
    const QSize screen = GetParam();
    ASSERT_NO_FATAL_FAILURE(startOn(screen));
    const QSize big(260, 90), small(200, 70);
    QRect shown;
    ASSERT_TRUE(pumpUntil([&] { return (shown = codeWindowOfSize(big)).width() == big.width(); }, 10000))
        << "no big code window";
    EXPECT_EQ(QRect(QPoint(screen.width() - 40 - big.width(), 0), big), shown);

    // The settings popup's third line, the code window's size: its list
    // opened by a click on its face, the next entry ("小") taken there.
    QImage popupShown;
    const QRect popup = settingsPopup(&popupShown);
    ASSERT_FALSE(popup.isEmpty());
    click(popup.right() - 40, lineOf(popupShown, popup, 2));
    pumpFor(400);
    for (const char* key : {"Down", "Return"}) {
        pressKey(key, true);
        pumpFor(30);
        pressKey(key, false);
        pumpFor(150);
    }
    ASSERT_TRUE(pumpUntil([&] { return readText(m_receiver->settingsFile()).contains("codeWidget=small"); }, 5000))
        << "\"小\" was not chosen: " << qPrintable(readText(m_receiver->settingsFile()));

    // Small, it stands where the big one stood: 40 px off the right edge, at the top.
    EXPECT_TRUE(pumpUntil([&] { return (shown = codeWindowOfSize(small)).width() == small.width(); }, 5000))
        << "no small code window";
    EXPECT_EQ(QRect(QPoint(screen.width() - 40 - small.width(), 0), small), shown)
        << "the small code window stands " << screen.width() - 1 - shown.right() << " px off the right edge";
    EXPECT_EQ(QRect(), codeWindowOfSize(big)) << "the big one is still there";
    keepShot(settledScreen(), QString("room-code-small-%1").arg(sizeName(screen)));
}

INSTANTIATE_TEST_SUITE_P(Screens, RoomWindowsOnScreen,
                         ::testing::Values(QSize(1280, 720), QSize(1366, 768), QSize(1920, 1080)),
                         [](const ::testing::TestParamInfo<QSize>& info) {
                             return std::to_string(info.param.width()) + "x" + std::to_string(info.param.height());
                         });

// ---- the wall's menu button over any picture ----

TEST_F(RoomWindows, TheWallsMenuButtonShowsOverABrightPictureAndADarkOne)
{
    // At 1280 x 720 a 16:9 picture fills the one cell to its corners.
    ASSERT_NO_FATAL_FAILURE(startOn(QSize(1280, 720)));
    ASSERT_NO_FATAL_FAILURE(hearIt());
    ASSERT_NO_FATAL_FAILURE(addSender("senderA"));
    ASSERT_NO_FATAL_FAILURE(addSender("senderB"));
    auto bright = [](QRgb c) { return qGray(c) > 200; };
    auto dark = [](QRgb c) { return qGray(c) < 120; };
    struct Case {
        const char* what;
        std::string source;
        QPoint probe;  // a point of the picture near the button
    } cases[] = {
        {"a white picture", "color=c=white:size=640x360:rate=30", {1280 - 100, 720 - 20}},
        // The second cast's cell is the right one; its black picture, or
        // the black beside it, lies under the button.
        {"a black picture", "color=c=black:size=640x360:rate=30", {1280 - 100, 720 - 20}},
    };
    size_t i = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(cast(i, c.source, 40));
        const QRgb expected = i == 0 ? qRgb(255, 255, 255) : qRgb(0, 0, 0);
        ASSERT_TRUE(pumpUntil([&] { return near(grabScreen().pixel(c.probe), qRed(expected), qGreen(expected),
                                                qBlue(expected), 30); },
                              20000))
            << "the picture is not under the button";
        const QRect button = element("push button", QStringLiteral("投屏菜单"));
        ASSERT_EQ(QSize(28, 28), button.size());
        const QImage shown = settledScreen();
        keepShot(shown, QString("room-menu-button-%1").arg(i));
        // Light strokes on a dark face: both, each in a good part of it.
        EXPECT_GT(countPixels(shown, button, bright), 40) << "no light part";
        EXPECT_GT(countPixels(shown, button, dark), 200) << "no dark part";
        ++i;
    }
}

// ---- a menu over the code window ----

TEST_F(RoomWindows, TheWallsMenuOpensAboveTheCodeWindowWhereTheyMeet)
{
    ASSERT_NO_FATAL_FAILURE(startOn(QSize(1280, 720)));
    ASSERT_NO_FATAL_FAILURE(hearIt());
    ASSERT_NO_FATAL_FAILURE(addSender("senderA"));
    ASSERT_NO_FATAL_FAILURE(cast(0, "testsrc2=size=320x240:rate=30", 40));
    const QRect placed(1280 - 28 - 27, 720 - 61, 28, 28);
    ASSERT_TRUE(pumpUntil(
        [&] {
            const auto found = m_a11y.find("push button", QStringLiteral("投屏菜单"));
            return found.size() == 1 && found.front() == placed;
        },
        20000))
        << "no wall with its menu button";

    // The code window dragged down to the right edge, near the bottom: it
    // docks there, over the place where the wall's menu opens.
    const QRect code = codeWindow();
    ASSERT_FALSE(code.isEmpty());
    const QPoint from = centreOf(code);
    const QPoint to(1150, 615);
    pointerTo(from.x(), from.y());
    pumpFor(100);
    pressButton(1, true);
    for (int i = 1; i <= 10; ++i) {
        pumpFor(30);
        pointerTo(from.x() + (to.x() - from.x()) * i / 10, from.y() + (to.y() - from.y()) * i / 10);
    }
    pumpFor(100);
    pressButton(1, false);
    QRect docked;
    ASSERT_TRUE(pumpUntil(
        [&] {
            const auto found = m_a11y.find("label", m_code);
            docked = found.size() == 1 ? found.front() : QRect();
            return docked.right() == 1279 && docked.top() > 500;
        },
        5000))
        << "the code window is at " << docked.x() << "," << docked.y();

    click(centreOf(placed).x(), centreOf(placed).y());
    int menuAt = -1, codeAt = -1;
    std::vector<QRect> stack;
    ASSERT_TRUE(pumpUntil(
        [&] {
            stack = viewableTopLevels();
            menuAt = codeAt = -1;
            for (int i = 0; i < int(stack.size()); ++i) {
                if (stack[i].size() == QSize(106, 75))
                    menuAt = i;
                if (stack[i] == docked)
                    codeAt = i;
            }
            return menuAt >= 0 && codeAt >= 0;
        },
        5000))
        << "menu " << menuAt << ", code window " << codeAt;
    keepShot(settledScreen(), "room-menu-over-code");
    ASSERT_TRUE(stack[menuAt].intersects(docked)) << "the menu and the code window do not meet";
    EXPECT_GT(menuAt, codeAt) << "the menu opened under the code window";
    // And it stays above while it is open.
    EXPECT_TRUE(holdsOverConsecutiveGrabs(
        [&](const QImage&) {
            const std::vector<QRect> now = viewableTopLevels();
            int m = -1, c = -1;
            for (int i = 0; i < int(now.size()); ++i) {
                if (now[i].size() == QSize(106, 75))
                    m = i;
                if (now[i] == docked)
                    c = i;
            }
            return m > c;
        },
        4));
}

// ---- the slide show of four ----

TEST_P(RoomWindowsOnScreen, InTheSlideShowOfFourTheButtonsLieBesideThePictures)
{
    const QSize screen = GetParam();
    ASSERT_NO_FATAL_FAILURE(startOn(screen));
    ASSERT_NO_FATAL_FAILURE(hearIt());
    ASSERT_NO_FATAL_FAILURE(addSender("senderA"));
    const QColor colours[] = {QColor(220, 0, 0), QColor(0, 200, 0), QColor(0, 0, 220), QColor(230, 230, 0)};
    QJsonArray pixs;
    for (int i = 0; i < 4; ++i) {
        QImage picture(400, 300, QImage::Format_RGB32);
        picture.fill(colours[i]);
        const QString file = m_tmp + QString("/picture%1.png").arg(i);
        ASSERT_TRUE(picture.save(file));
        const QJsonObject up = uploadWithCurl("senderA", file);
        ASSERT_EQ(0, up.value("code").toInt(-99)) << text(up);
        pixs.append(QJsonObject{{"url", uploadedUrl(up)}, {"name", QString("picture%1.png").arg(i)}});
    }
    ASSERT_EQ(0, m_senders[0]->command(m_heard.id, 10, QJsonObject{{"pixs", pixs}}, kSenderIp).value("code").toInt(-99));

    // The pictures page, edge to edge in the window; each tile is checked
    // by a click.
    const QRect window = element(kWindowRole, kMainWindowName);
    for (const QColor& colour : colours) {
        QRect tile;
        ASSERT_TRUE(pumpUntil(
            [&] {
                const QImage s = grabScreen();
                tile = QRect();
                for (int y = window.top(); y <= window.bottom(); y += 2)
                    for (int x = window.left(); x <= window.right(); x += 2)
                        if (near(s.pixel(x, y), colour.red(), colour.green(), colour.blue(), 30))
                            tile |= QRect(x, y, 1, 1);
                return tile.width() > 40 && tile.height() > 40;
            },
            10000))
            << "no tile of " << qPrintable(colour.name());
        click(centreOf(tile).x(), centreOf(tile).y());
    }
    const QImage pictures = settledScreen();
    keepShot(pictures, QString("room-pictures-%1").arg(sizeName(screen)));
    int red = 0;
    for (int x : {window.x() + 9, window.x() + 10, window.x() + 809, window.x() + 810})
        red += countPixels(pictures, QRect(x, window.y() + 80, 1, 250), titleRed);
    EXPECT_EQ(0, red) << "red stripes beside the pictures page";
    ASSERT_FALSE(press("push button", QStringLiteral("放映(4)")).isEmpty()) << "the four were not all checked";

    // Four per page: the mode menu's last entry, by the keyboard.
    ASSERT_FALSE(press("push button", QStringLiteral("每页张数")).isEmpty()) << "no slide show";
    pumpFor(300);
    for (const char* key : {"Up", "Return"}) {
        pressKey(key, true);
        pumpFor(30);
        pressKey(key, false);
        pumpFor(100);
    }
    std::vector<AccessibilityBus::Element> names;
    ASSERT_TRUE(pumpUntil(
        [&] {
            names = m_a11y.elements("label", "senderA-name");
            return names.size() == 4;
        },
        8000))
        << "not four pictures on the page:\n" << qPrintable(m_a11y.dump());
    const QRect previous = element("push button", QStringLiteral("上一页"));
    const QRect next = element("push button", QStringLiteral("下一页"));
    ASSERT_FALSE(previous.isEmpty() || next.isEmpty());
    for (const auto& n : names) {
        EXPECT_FALSE(previous.intersects(n.rect)) << "\"<\" lies on the name at " << n.rect.x() << "," << n.rect.y();
        EXPECT_FALSE(next.intersects(n.rect)) << "\">\" lies on the name at " << n.rect.x() << "," << n.rect.y();
    }
    // Nothing of a picture under either button: the show's grey and the
    // buttons' own strokes only.
    const QImage show = settledScreen();
    keepShot(show, QString("room-slideshow-four-%1").arg(sizeName(screen)));
    for (const QRect& b : {previous, next})
        for (const QColor& colour : colours)
            EXPECT_EQ(0, countPixels(show, b, [&](QRgb c) {
                          return near(c, colour.red(), colour.green(), colour.blue(), 40);
                      })) << "a picture lies under the button at " << b.x() << "," << b.y();
    // Each picture keeps most of its cell: the four colours all show.
    for (const QColor& colour : colours)
        EXPECT_GT(countPixels(show, QRect(QPoint(0, 0), screen),
                              [&](QRgb c) { return near(c, colour.red(), colour.green(), colour.blue(), 40); }),
                  screen.width() * screen.height() / 40)
            << qPrintable(colour.name());
}

// ---- the strip stays reachable, with a window manager or without ----

using DesktopAndScreen = std::tuple<Desktop, QSize>;

std::string desktopAndScreenName(const ::testing::TestParamInfo<DesktopAndScreen>& info)
{
    return std::string(std::get<0>(info.param).name) + "_" + sizeName(std::get<1>(info.param)).toStdString();
}

// A receiver on a desktop of its own: bare, or with the managers of d.
class RoomWindowsOnDesktop : public RoomWindows {
protected:
    // The screen at its size first, which openbox takes its work area from.
    void startDesktop(const Desktop& d, const QSize& screen)
    {
        ASSERT_TRUE(resizeScreen(screen.width(), screen.height()));
        ASSERT_NO_FATAL_FAILURE(apptest::startDesktop(d, m_tmp, &m_desktop));
    }
    void TearDown() override
    {
        RoomWindows::TearDown();
        m_desktop.reset();
    }

    // Sender 0 sends a picture of 400 x 300 (command 10).
    void sendPicture()
    {
        QImage picture(400, 300, QImage::Format_RGB32);
        picture.fill(QColor(0, 200, 0));
        const QString file = m_tmp + "/picture.png";
        ASSERT_TRUE(picture.save(file));
        const QJsonObject up = uploadWithCurl("senderA", file);
        ASSERT_EQ(0, up.value("code").toInt(-99)) << text(up);
        const QJsonObject pics{{"pixs", QJsonArray{QJsonObject{{"url", uploadedUrl(up)}, {"name", "picture.png"}}}}};
        ASSERT_EQ(0, m_senders[0]->command(m_heard.id, 10, pics, kSenderIp).value("code").toInt(-99));
    }

    std::unique_ptr<ManagedDesktop> m_desktop;
};

// The same on the desktop and at the screen size of the test's parameter.
class RoomWindowsOnEachDesktop : public RoomWindowsOnDesktop, public ::testing::WithParamInterface<DesktopAndScreen> {
protected:
    void SetUp() override
    {
        RoomWindowsOnDesktop::SetUp();
        if (setUpStopped())
            return;
        ASSERT_NO_FATAL_FAILURE(startDesktop(std::get<0>(GetParam()), screenSize()));
    }
    QSize screenSize() const { return std::get<1>(GetParam()); }
};

class RoomWindowsUnder : public RoomWindowsOnEachDesktop {
protected:
    // The strip's entry of name: where it is, once it is on the screen,
    // above every window of the receiver, and its face is seen there.
    QRect stripEntry(const QString& name, const char* shot)
    {
        const QRect entry = element("push button", name, 10000, kStripWindow);
        if (entry.isEmpty())
            return entry;
        std::string why;
        const bool onTop = pumpUntil([&] { return onTopOfItsPlace(kStripWindow.toStdString(), &why); }, 5000);
        EXPECT_TRUE(onTop) << why;
        const bool seen = pumpUntil([&] { return share(grabScreen(), entry, titleRed) > 0.5; }, 5000);
        keepShot(settledScreen(),
                 QString("room-strip-%1-%2-%3").arg(std::get<0>(GetParam()).name, sizeName(screenSize()), shot));
        EXPECT_TRUE(seen) << "the strip's button \"" << qPrintable(name) << "\" is not seen on the screen";
        return onTop && seen ? entry : QRect();
    }

    // The receiver on a screen of that size, heard, with senderA casting a
    // moving test pattern for a minute.
    void startWithOneCast(const QSize& screen)
    {
        ASSERT_NO_FATAL_FAILURE(startOn(screen));
        ASSERT_NO_FATAL_FAILURE(hearIt());
        ASSERT_NO_FATAL_FAILURE(addSender("senderA"));
        ASSERT_NO_FATAL_FAILURE(cast(0, "testsrc2=size=320x240:rate=30", 60));
    }
};

TEST_P(RoomWindowsUnder, TheMainWindowMinimisedOverTheWallComesBackFromTheStripAboveTheWall)
{
    const QSize screen = screenSize();
    ASSERT_NO_FATAL_FAILURE(startWithOneCast(screen));
    const QRect window = m_window;
    const QRect middle(screen.width() / 2 - 100, screen.height() / 2 - 100, 200, 200);
    ASSERT_TRUE(pumpUntil(
        [&] {
            const QImage s = grabScreen();
            return patternColours(s, middle, 500) >= 3 && share(s, titleBarOf(window), titleRed) < 0.05;
        },
        20000))
        << "the wall did not come";

    // A picture brings the main window over the wall; minimised, it is
    // offered on the strip, which lies above the full-screen wall.
    ASSERT_NO_FATAL_FAILURE(sendPicture());
    ASSERT_TRUE(pumpUntil([&] { return share(grabScreen(), titleBarOf(window), titleRed) > 0.85; }, 8000))
        << "the picture did not bring the main window over the wall";
    ASSERT_FALSE(press("push button", kMinimise, 10000, kMainWindowName).isEmpty());
    ASSERT_TRUE(pumpUntil([&] { return share(grabScreen(), titleBarOf(window), titleRed) < 0.05; }, 5000))
        << "the main window did not leave the screen";
    const QRect back = stripEntry(kShowMain, "main-over-wall");
    ASSERT_FALSE(back.isEmpty());
    // It stays there while the cast goes on.
    EXPECT_TRUE(holdsOverConsecutiveGrabs(
        [&](const QImage& s) { return onTopOfItsPlace(kStripWindow.toStdString()) && share(s, back, titleRed) > 0.5; },
        6));

    // A click at its button's point reaches it: the main window is back.
    click(centreOf(back).x(), centreOf(back).y());
    EXPECT_TRUE(pumpUntil([&] { return share(grabScreen(), titleBarOf(window), titleRed) > 0.85; }, 8000))
        << "a click on the strip did not bring the main window back";
    EXPECT_TRUE(m_a11y.waitGone("push button", kShowMain, 5000, kStripWindow));
}

TEST_P(RoomWindowsUnder, ADoubleClickOnTheCodeWindowLeavesTheHiddenWallOnTheStrip)
{
    const QSize screen = screenSize();
    ASSERT_NO_FATAL_FAILURE(startWithOneCast(screen));
    const QRect window = m_window;
    const QRect code = codeWindow();
    ASSERT_FALSE(code.isEmpty());
    const QRect middle(screen.width() / 2 - 100, screen.height() / 2 - 100, 200, 200);
    ASSERT_TRUE(pumpUntil([&] { return patternColours(grabScreen(), middle, 500) >= 3; }, 20000))
        << "the wall did not come";
    ASSERT_NO_FATAL_FAILURE(minimiseTheWall(screen));
    ASSERT_TRUE(pumpUntil([&] { return share(grabScreen(), titleBarOf(window), titleRed) > 0.85; }, 5000))
        << "the wall stayed on the screen";
    ASSERT_FALSE(stripEntry(castsEntry(1), "wall-hidden").isEmpty());

    // The code window's double click brings the main window forward; the
    // hidden wall stays on the strip, above the main window.
    click(centreOf(code).x(), centreOf(code).y());
    click(centreOf(code).x(), centreOf(code).y());
    ASSERT_TRUE(m_receiver->waitForLog(0, "code window ========== double click", 5000));
    EXPECT_TRUE(pumpUntil([&] { return share(grabScreen(), titleBarOf(window), titleRed) > 0.85; }, 5000))
        << "the main window is not on the screen";
    EXPECT_LT(patternColours(grabScreen(), middle, 500), 3) << "the wall came back by itself";
    const QRect casts = stripEntry(castsEntry(1), "after-double-click");
    ASSERT_FALSE(casts.isEmpty()) << "the hidden wall is no longer offered";
    EXPECT_TRUE(holdsOverConsecutiveGrabs(
        [&](const QImage& s) { return onTopOfItsPlace(kStripWindow.toStdString()) && share(s, casts, titleRed) > 0.5; },
        6))
        << "the strip left the screen";

    // A click at its point brings the wall back.
    click(centreOf(casts).x(), centreOf(casts).y());
    EXPECT_TRUE(pumpUntil([&] { return patternColours(grabScreen(), middle, 500) >= 3; }, 8000))
        << "a click on the strip did not bring the wall back";
    EXPECT_TRUE(m_a11y.waitGone("push button", castsEntry(1), 5000, kStripWindow));
}

INSTANTIATE_TEST_SUITE_P(Desktops, RoomWindowsUnder,
                         ::testing::Combine(::testing::Values(kBare, kOpenbox, kComposited),
                                            ::testing::Values(QSize(1280, 720), QSize(1920, 1080))),
                         desktopAndScreenName);

// ---- the wall's minimise, whatever came before ----

class RoomWallMinimise : public RoomWindowsUnder {
protected:
    // The settings popup closes the code window (its third line, the
    // last entry of its list), and the main window is dragged by its title
    // bar (away from the title bar's buttons) 100 px left and 50 down.
    void closeCodeWindowAndDrag()
    {
        QImage shown;
        const QRect popup = settingsPopup(&shown);
        ASSERT_FALSE(popup.isEmpty());
        click(popup.right() - 40, lineOf(shown, popup, 2));
        pumpFor(400);
        for (const char* key : {"Down", "Down", "Return"}) {
            pressKey(key, true);
            pumpFor(30);
            pressKey(key, false);
            pumpFor(150);
        }
        ASSERT_TRUE(pumpUntil([&] { return readText(m_receiver->settingsFile()).contains("codeWidget=close"); }, 5000))
            << "the code window was not closed: " << qPrintable(readText(m_receiver->settingsFile()));
        pressKey("Escape", true);
        pressKey("Escape", false);
        ASSERT_TRUE(m_a11y.waitGone("label", m_code, 5000)) << "the code window is still there";

        const QRect w = windowTitled(kMainWindowName.toStdString());
        ASSERT_FALSE(w.isEmpty());
        const QPoint from(w.x() + 300, w.y() + 30);
        const QPoint to = from + QPoint(-100, 50);
        pointerTo(from.x(), from.y());
        pumpFor(100);
        pressButton(1, true);
        for (int i = 1; i <= 10; ++i) {
            pumpFor(30);
            pointerTo(from.x() + (to.x() - from.x()) * i / 10, from.y() + (to.y() - from.y()) * i / 10);
        }
        pumpFor(100);
        pressButton(1, false);
        ASSERT_TRUE(pumpUntil([&] { return windowTitled(kMainWindowName.toStdString()) != w; }, 5000))
            << "the drag did not move the main window";
        m_window = windowTitled(kMainWindowName.toStdString());
    }

    // Senders A and B cast (their join notices shown), the wall on the screen.
    void twoCasts()
    {
        ASSERT_NO_FATAL_FAILURE(hearIt());
        ASSERT_NO_FATAL_FAILURE(addSender("senderA"));
        ASSERT_NO_FATAL_FAILURE(addSender("senderB"));
        ASSERT_NO_FATAL_FAILURE(cast(0, "testsrc2=size=320x240:rate=30", 60));
        ASSERT_NO_FATAL_FAILURE(cast(1, "testsrc2=size=320x240:rate=30", 60));
        ASSERT_TRUE(m_receiver->waitForLog(0, "updateForScreenCount ====================== 2", 20000));
        ASSERT_TRUE(pumpUntil([&] { return wallOnScreen(); }, 20000)) << "the wall did not come";
    }

    // The wall's 最小化 takes it off the screen and the strip offers it
    // back, telling of casts casts.
    void expectMinimised(int casts, const char* shot)
    {
        ASSERT_NO_FATAL_FAILURE(minimiseTheWall(screenSize()));
        const bool gone = pumpUntil([] { return !wallOnScreen(); }, 5000);
        keepShot(settledScreen(), QString("room-wall-minimise-%1-%2-%3")
                                      .arg(std::get<0>(GetParam()).name, sizeName(screenSize()), shot));
        ASSERT_TRUE(gone) << "the wall stays on the screen after 最小化 (" << shot << ")";
        EXPECT_FALSE(stripEntry(castsEntry(casts), shot).isEmpty()) << "the strip does not offer the wall back";
        // It stays away while its casts go on.
        EXPECT_TRUE(holdsOverConsecutiveGrabs([](const QImage&) { return !wallOnScreen(); }, 6))
            << "the wall came back by itself (" << shot << ")";
    }
};

// After the code window was closed, the window dragged and notices shown:
// minimised, the wall comes back by itself when a sender stops its cast,
// and its 最小化 then hides it again, as often as it is asked.
TEST_P(RoomWallMinimise, AfterTheWallCameBackByItself)
{
    ASSERT_NO_FATAL_FAILURE(startOn(screenSize()));
    ASSERT_NO_FATAL_FAILURE(closeCodeWindowAndDrag());
    ASSERT_NO_FATAL_FAILURE(twoCasts());
    ASSERT_NO_FATAL_FAILURE(expectMinimised(2, "two-casts"));

    // B stops its cast: the wall comes back over everything.
    ASSERT_EQ(0, m_senders[1]->command(m_heard.id, 5, QJsonObject(), kSenderIp).value("code").toInt(-99));
    ASSERT_TRUE(pumpUntil([] { return wallOnScreen(); }, 8000)) << "the wall did not come back when a cast ended";
    ASSERT_TRUE(m_a11y.waitGone("push button", castsEntry(2), 5000, kStripWindow));
    ASSERT_NO_FATAL_FAILURE(expectMinimised(1, "came-back"));

    // Back from the strip and minimised once more.
    const QRect casts = element("push button", castsEntry(1), 10000, kStripWindow);
    ASSERT_FALSE(casts.isEmpty());
    click(centreOf(casts).x(), centreOf(casts).y());
    ASSERT_TRUE(pumpUntil([] { return wallOnScreen(); }, 8000)) << "the strip did not bring the wall back";
    ASSERT_NO_FATAL_FAILURE(expectMinimised(1, "from-the-strip"));
}

// A picture brings the main window over the wall, whose "—" minimises it;
// the wall's 最小化 then hides the wall too, and the strip offers both.
TEST_P(RoomWallMinimise, AfterTheMainWindowWasMinimised)
{
    ASSERT_NO_FATAL_FAILURE(startOn(screenSize()));
    ASSERT_NO_FATAL_FAILURE(twoCasts());
    const QRect window = m_window;
    ASSERT_NO_FATAL_FAILURE(sendPicture());
    ASSERT_TRUE(pumpUntil([&] { return share(grabScreen(), titleBarOf(window), titleRed) > 0.85; }, 8000))
        << "the picture did not bring the main window over the wall";
    ASSERT_FALSE(press("push button", kMinimise, 10000, kMainWindowName).isEmpty());
    ASSERT_TRUE(pumpUntil([&] { return share(grabScreen(), titleBarOf(window), titleRed) < 0.05; }, 5000))
        << "the main window did not leave the screen";
    ASSERT_FALSE(stripEntry(kShowMain, "main-minimised").isEmpty());
    ASSERT_NO_FATAL_FAILURE(expectMinimised(2, "after-main"));
    QStringList entries;
    EXPECT_TRUE(pumpUntil(
        [&] {
            entries.clear();
            for (const auto& e : m_a11y.elements("push button", "*", kStripWindow))
                entries << e.name;
            return entries == QStringList{kShowMain, castsEntry(2)};
        },
        5000))
        << qPrintable(entries.join(" | "));
}

INSTANTIATE_TEST_SUITE_P(Desktops, RoomWallMinimise,
                         ::testing::Combine(::testing::Values(kBare, kOpenbox, kComposited),
                                            ::testing::Values(QSize(1280, 720), QSize(1920, 1080))),
                         desktopAndScreenName);

// ---- desktop mode amid notices ----

class RoomDesktopModeUnder : public RoomWindowsUnder {};

// Two senders join, and while their notices are up the first asks for this
// screen (15) and starts it (6): the whiteboard overlay lies over the
// screen, and the room still sees everything under it, also once the main
// window's shape has changed (its guide opened and closed, a notice come
// and gone).
TEST_P(RoomDesktopModeUnder, AmidJoinNoticesTheScreenStaysSeen)
{
    const QSize screen = screenSize();
    ASSERT_NO_FATAL_FAILURE(startOn(screen));
    ASSERT_NO_FATAL_FAILURE(hearIt());
    pumpFor(500);
    const QImage before = settledScreen();
    const double seen = seenShare(before);
    ASSERT_GT(seen, 0.15) << "the main window is not on the screen";

    ASSERT_NO_FATAL_FAILURE(addSender("senderA"));
    ASSERT_NO_FATAL_FAILURE(addSender("senderB"));
    hubtest::Sender& a = *m_senders[0];
    const QJsonObject granted = a.command(m_heard.id, 15, QJsonObject{{"ip", kSenderIp}, {"airPort", 22000}}, kSenderIp);
    ASSERT_EQ(0, granted.value("code").toInt(-99)) << text(granted);
    const int localPort = granted.value("data").toObject().value("airPort").toInt();
    const QJsonObject start6{{"ip", kSenderIp}, {"airPort", 22000}, {"port", localPort}};
    ASSERT_EQ(0, a.command(m_heard.id, 6, start6, kSenderIp).value("code").toInt(-99));
    ASSERT_TRUE(m_receiver->waitForLog(0, "start desktop:", 5000));
    // The overlay: a window over the whole screen, above the main window.
    ASSERT_TRUE(pumpUntil(
        [&] {
            for (const QRect& w : viewableTopLevels())
                if (w == QRect(QPoint(0, 0), screen))
                    return true;
            return false;
        },
        5000))
        << "no overlay over the screen";

    const QString desktop = std::get<0>(GetParam()).name;
    auto stillSeen = [&](const char* when) {
        QImage shown;
        const bool held = holdsOverConsecutiveGrabs(
            [&](const QImage& s) {
                return seenShare(s) > seen * 0.8 && share(s, titleBarOf(m_window), titleRed) > 0.85;
            },
            8, &shown);
        keepShot(shown, QString("room-desktop-mode-%1-%2-%3").arg(desktop, sizeName(screen), when));
        EXPECT_TRUE(held) << when << ": " << seenShare(shown) << " of the screen seen, " << seen
                          << " before; the title bar " << share(shown, titleBarOf(m_window), titleRed) << " red";
    };
    pumpFor(2500);
    stillSeen("started");

    // A notice comes and goes: the window's cut follows its toasts.
    {
        hubtest::Sender c;
        ASSERT_EQ(0, connectToReceiver(c, m_heard, "senderC").value("code").toInt(-99));
        pumpFor(3000);
        stillSeen("notice");
    }
    // Without a compositor the overlay lets clicks through to the window
    // under it; the guide changes the window's face, and with it its cut.
    if (!std::get<0>(GetParam()).compositor) {
        ASSERT_FALSE(press("push button", QStringLiteral("操作指南")).isEmpty());
        pumpFor(1500);
        stillSeen("guide");
    }

    // 7 ends it: no window covers the screen any more.
    EXPECT_EQ(0, a.command(m_heard.id, 7, QJsonObject(), kSenderIp).value("code").toInt(-99));
    EXPECT_TRUE(pumpUntil(
        [&] {
            for (const QRect& w : viewableTopLevels())
                if (w == QRect(QPoint(0, 0), screen))
                    return false;
            return true;
        },
        5000))
        << "the overlay stayed";
}

INSTANTIATE_TEST_SUITE_P(Desktops, RoomDesktopModeUnder,
                         ::testing::Combine(::testing::Values(kBare, kOpenbox, kComposited),
                                            ::testing::Values(QSize(1280, 720), QSize(1920, 1080))),
                         desktopAndScreenName);


}  // namespace

namespace {

// ---- the settings popup and the code window on every desktop ----

class RoomPopupUnder : public RoomWindowsOnEachDesktop {
protected:
    // The white box that stands below the settings button, its right edge
    // near the close button's, when one does (as openSettingsPopup finds
    // it, without a click); empty when none.
    static QRect popupBelow(const QImage& screen, const QRect& settings, const QRect& close)
    {
        const int x = close.center().x() - 40;
        int y = settings.bottom() + 1;
        while (y < settings.bottom() + 80 && !(screen.rect().contains(x, y) && qGray(screen.pixel(x, y)) > 225))
            ++y;
        const QRect box = whiteBoxAround(screen, QPoint(x, y + 1));
        return box.width() > 150 && box.height() > 80 ? box : QRect();
    }

    // The popup's place against the buttons it belongs to, as on a bare X
    // server: its right edge under the close button's and its top below
    // the settings button's bottom, each drawn in by the 10 px that the
    // title bar stands in from the window's corner.
    static void expectUnderTheGear(const QRect& popup, const QRect& settings, const QRect& close)
    {
        EXPECT_NEAR(close.right() - 11, popup.right(), 3)
            << "the popup's right edge at " << popup.right() << ", the close button's at " << close.right();
        EXPECT_NEAR(settings.bottom() + 10, popup.top(), 3)
            << "the popup's top at " << popup.top() << ", the settings button's bottom at " << settings.bottom();
    }
};

// The popup opens under its gear wherever the window manager put the
// window, and when a bigger code window makes the window step down, it
// goes along or closes: it never stays over the title bar's buttons.
TEST_P(RoomPopupUnder, TheSettingsPopupOpensUnderItsGearAndNeverCoversTheTitleBar)
{
    ASSERT_NO_FATAL_FAILURE(startOn(screenSize(), "codeWidget=small\n"));
    const QRect settings = element("push button", QStringLiteral("设置"));
    const QRect close = element("push button", kClose);
    ASSERT_FALSE(settings.isEmpty() || close.isEmpty());
    // The buttons lie in the title bar of the window where the X server has it.
    ASSERT_TRUE(titleBarOf(m_window).contains(settings) && titleBarOf(m_window).contains(close))
        << "the buttons at " << settings.x() << "," << settings.y() << " and " << close.x() << "," << close.y()
        << ", the window at " << m_window.x() << "," << m_window.y();

    QImage shown;
    const QRect popup = settingsPopup(&shown);
    keepShot(popup.isEmpty() ? grabScreen() : shown,
             QString("room-popup-%1-%2").arg(std::get<0>(GetParam()).name, sizeName(screenSize())));
    ASSERT_FALSE(popup.isEmpty());
    expectUnderTheGear(popup, settings, close);

    // 大 in the size list, which opens below the face on the popup's third line.
    const int line = lineOf(shown, popup, 2);
    ASSERT_GT(line, 0);
    click(popup.right() - 40, line);
    const QRect below(popup.right() - 120, line + 8, 140, 120);
    QRect list;
    ASSERT_TRUE(pumpUntil(
        [&] {
            const QImage now = grabScreen();
            list = QRect();
            for (int y = below.top(); y <= below.bottom(); ++y)
                for (int x = below.left(); x <= below.right(); ++x)
                    if (now.rect().contains(x, y) && now.pixel(x, y) != shown.pixel(x, y))
                        list |= QRect(x, y, 1, 1);
            return list.width() > 40 && list.height() > 30;
        },
        5000))
        << "the size list did not open";
    pumpFor(300);
    click(list.center().x(), list.top() + list.height() / 6);
    ASSERT_TRUE(pumpUntil([&] { return readText(m_receiver->settingsFile()).contains("codeWidget=big"); }, 5000))
        << "大 was not chosen: " << qPrintable(readText(m_receiver->settingsFile()));

    // Wherever the window comes to rest, the popup is under the gear there
    // or gone, and the title bar's buttons show.
    const QRect before = m_window;
    QRect window, nowSettings, nowClose;
    QImage screen;
    ASSERT_TRUE(pumpUntil(
        [&] {
            pumpFor(300);
            const QRect w = windowTitled(kMainWindowName.toStdString());
            if (w.isEmpty() || w != window) {
                window = w;
                return false;
            }
            return true;
        },
        5000));
    nowSettings = element("push button", QStringLiteral("设置"));
    nowClose = element("push button", kClose);
    ASSERT_FALSE(nowSettings.isEmpty() || nowClose.isEmpty());
    screen = settledScreen();
    keepShot(screen, QString("room-popup-big-%1-%2").arg(std::get<0>(GetParam()).name, sizeName(screenSize())));
    if (screenSize() == QSize(1280, 720)) {
        EXPECT_GT(window.y(), before.y()) << "the window did not step down for the big code window";
    }
    const QRect buttons(nowSettings.left(), nowSettings.top(), nowClose.right() - nowSettings.left() + 1,
                        nowSettings.height());
    EXPECT_GT(share(screen, buttons.adjusted(-4, -6, 4, 6), titleRed), 0.4)
        << "something lies over the title bar's buttons at " << buttons.x() << "," << buttons.y();
    const QRect moved = popupBelow(screen, nowSettings, nowClose);
    if (!moved.isEmpty())
        expectUnderTheGear(moved, nowSettings, nowClose);
}

// White digits on a faint box would vanish over a white slide: the box is
// dark enough behind them whatever lies under it, with a compositor or
// without.
TEST_P(RoomPopupUnder, TheCodeWindowReadsOverAWhiteCast)
{
    const QSize screen = screenSize();
    ASSERT_NO_FATAL_FAILURE(startOn(screen));
    ASSERT_NO_FATAL_FAILURE(hearIt());
    ASSERT_NO_FATAL_FAILURE(addSender("senderA"));
    ASSERT_NO_FATAL_FAILURE(cast(0, "color=c=white:size=640x360:rate=30", 60));
    const QRect middle(screen.width() / 2 - 100, screen.height() / 2 - 100, 200, 200);
    auto bright = [](QRgb c) { return qGray(c) > 235; };
    ASSERT_TRUE(pumpUntil([&] { return share(grabScreen(), middle, bright) > 0.95; }, 20000))
        << "the white wall did not come";
    const QRect code = codeWindow();
    ASSERT_FALSE(code.isEmpty());
    const QImage shot = settledScreen();
    keepShot(shot, QString("room-code-white-%1-%2").arg(std::get<0>(GetParam()).name, sizeName(screen)));
    // White all round it.
    EXPECT_GT(share(shot, QRect(code.left(), code.bottom() + 4, code.width(), 12), bright), 0.95)
        << "the code window does not stand over the white wall";
    // Inside its rounded corners: the digits' white ink and a box dark
    // enough that white on it has a contrast of at least 4.5 to 1.
    const QRect inside = code.adjusted(12, 12, -12, -12);
    const double ink = share(shot, inside, bright);
    const double dark = share(shot, inside, [](QRgb c) { return qGray(c) <= 118; });
    EXPECT_GT(ink, 0.05) << "no white digits";
    EXPECT_GT(dark, 0.5) << "the box behind the digits is too pale: " << dark << " of it dark";
}

// Over a white cast the main window shows its rounded face and its soft
// shadow, with a window manager as without one: no dark band runs round
// its edges.
TEST_P(RoomPopupUnder, TheMainWindowOverAWhiteCastHasNoDarkEdge)
{
    const QSize screen = screenSize();
    ASSERT_NO_FATAL_FAILURE(startOn(screen));
    const QRect window = m_window;
    ASSERT_NO_FATAL_FAILURE(hearIt());
    ASSERT_NO_FATAL_FAILURE(addSender("senderA"));
    ASSERT_NO_FATAL_FAILURE(cast(0, "color=c=white:size=640x360:rate=30", 60));
    auto bright = [](QRgb c) { return qGray(c) > 235; };
    const QRect middle(screen.width() / 2 - 100, screen.height() / 2 - 100, 200, 200);
    ASSERT_TRUE(pumpUntil([&] { return share(grabScreen(), middle, bright) > 0.95; }, 20000))
        << "the white wall did not come";
    // A picture brings the main window over the wall.
    ASSERT_NO_FATAL_FAILURE(sendPicture());
    ASSERT_TRUE(pumpUntil([&] { return share(grabScreen(), titleBarOf(window), titleRed) > 0.85; }, 8000))
        << "the main window did not come over the wall";
    const QImage shot = settledScreen();
    keepShot(shot, QString("room-edge-%1-%2").arg(std::get<0>(GetParam()).name, sizeName(screen)));
    // The bands of the window's 10 px margin beside its face, away from
    // the corners: left, right and bottom.
    struct Band {
        const char* side;
        QRect rect;
    } bands[] = {
        {"left", QRect(window.left(), window.top() + 40, 10, window.height() - 80)},
        {"right", QRect(window.right() - 9, window.top() + 40, 10, window.height() - 80)},
        {"bottom", QRect(window.left() + 40, window.bottom() - 9, window.width() - 80, 10)},
    };
    auto dark = [](QRgb c) { return qGray(c) < 60; };
    for (const Band& b : bands)
        EXPECT_EQ(0, countPixels(shot, b.rect, dark)) << "a dark band at the window's " << b.side << " edge";
}

INSTANTIATE_TEST_SUITE_P(Desktops, RoomPopupUnder,
                         ::testing::Combine(::testing::Values(kBare, kOpenbox, kComposited),
                                            ::testing::Values(QSize(1280, 720), QSize(1920, 1080))),
                         desktopAndScreenName);

}  // namespace
