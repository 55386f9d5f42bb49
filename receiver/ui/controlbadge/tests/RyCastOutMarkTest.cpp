// The mark of the sender that receives this screen, on an Xvfb of the
// test's own: when it shows and what it says, that a sender's name stays
// one short line of plain text whatever it holds, and where it stands with
// the mouse-control badge at the room's screen sizes.
#include "MarkupTexts.h"
#include "RyCastOutMark.h"
#include "RyControlBadge.h"
#include "XvfbTestApp.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include <cstdlib>
#include <string>

namespace {

constexpr int kStartW = 1920;
constexpr int kStartH = 1080;
const QRgb kMarkColour = qRgb(0xc0, 0x39, 0x2b);

double coverage(const QRect& region, QRgb rgb)
{
    const QImage image = QGuiApplication::primaryScreen()
                             ->grabWindow(0, region.x(), region.y(), region.width(), region.height())
                             .toImage();
    if (image.isNull() || image.width() * image.height() == 0)
        return 0.0;
    long near = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            near += std::abs(qRed(p) - qRed(rgb)) < 24 && std::abs(qGreen(p) - qGreen(rgb)) < 24 &&
                    std::abs(qBlue(p) - qBlue(rgb)) < 24;
        }
    return double(near) / (double(image.width()) * image.height());
}

bool xrandr(const std::string& arguments)
{
    return std::system(("xrandr " + arguments + " >/dev/null 2>&1").c_str()) == 0;
}

// The X server's output in a mode of width x height (the Xvfb was started
// at its largest), as Qt sees it: a monitor of that size.
bool screenAt(int width, int height)
{
    const std::string name = "m" + std::to_string(width) + "x" + std::to_string(height);
    if (QGuiApplication::primaryScreen()->geometry() == QRect(0, 0, width, height))
        return true;
    // The mode may be known from an earlier case.
    xrandr("--newmode " + name + " 0 " + std::to_string(width) + " 0 0 0 " + std::to_string(height) + " 0 0 0");
    xrandr("--addmode screen " + name);
    return xrandr("--output screen --mode " + name) &&
           xvfbtest::waitFor(
               [&] { return QGuiApplication::primaryScreen()->geometry() == QRect(0, 0, width, height); }, 5000);
}

class RyCastOutMarkTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(xvfbtest::start(kStartW, kStartH, "RyCastOutMarkTest")) << "Xvfb could not be started";
    }
    static void TearDownTestSuite() { xvfbtest::stop(); }
    void SetUp() override
    {
        ASSERT_NE(xvfbtest::app(), nullptr);
        ASSERT_EQ(0, std::system("command -v xrandr >/dev/null 2>&1")) << "xrandr is missing";
        ASSERT_TRUE(screenAt(kStartW, kStartH));
    }
};

TEST_F(RyCastOutMarkTest, NamesTheReceiverWhileTheScreenGoesOutAndHidesWhenItEnds)
{
    RyCastOutMark mark;
    EXPECT_FALSE(mark.isVisible());
    const QString teacher = QString::fromUtf8("\xE7\x8E\x8B\xE8\x80\x81\xE5\xB8\x88\xE7\x9A\x84\xE6\x89\x8B\xE6\x9C\xBA");
    struct Case {
        QString userId, name;
        bool visible;
        QString named;
    };
    const Case cases[] = {
        {"u1", teacher, true, teacher},
        {"u2", "", true, "u2"},
        {"u3", " \n\t ", true, "u3"},
        {"", "Bob", false, ""},
        {"u4", "Alice", true, "Alice"},
        // An override left open goes; a name of zero-width characters only
        // shows nothing, so the id stands for it.
        {"u5", QString::fromUtf8("\xE6\x89\x8B\xE6\x9C\xBA" "A") + QChar(0x202E), true,
         QString::fromUtf8("\xE6\x89\x8B\xE6\x9C\xBA" "A")},
        {"u6", QString(QChar(0x200B)) + QChar(0x2060) + QChar(0x200E), true, "u6"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.userId.toStdString());
        mark.setReceiver(c.userId, c.name);
        EXPECT_EQ(mark.isVisible(), c.visible);
        if (c.visible) {
            // The name in a run of its own; the title without the marks.
            const QString isolated = QChar(0x2068) + c.named + QChar(0x2069);
            EXPECT_EQ(mark.text(), RyCastOutMark::tr("%1 is receiving this screen").arg(isolated));
            EXPECT_EQ(mark.windowTitle(), RyCastOutMark::tr("%1 is receiving this screen").arg(c.named));
        }
    }
    const Qt::WindowFlags flags = mark.windowFlags();
    EXPECT_TRUE(flags & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(flags & Qt::WindowTransparentForInput);
    EXPECT_TRUE(flags & Qt::WindowDoesNotAcceptFocus);

    // Drawn at the top centre in the badge's red, gone when it ends.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&mark));
    QTest::qWait(200);
    const QRect g = mark.frameGeometry();
    EXPECT_EQ(RyCastOutMark::TopMargin, g.top());
    EXPECT_LE(std::abs(g.center().x() - kStartW / 2), 1);
    EXPECT_GT(coverage(g.adjusted(2, 2, -2, -2), kMarkColour), 0.5);
    mark.setReceiver("", "");
    EXPECT_FALSE(mark.isVisible());
    QTest::qWait(200);
    EXPECT_LT(coverage(g, kMarkColour), 0.05);
}

// Markup, a huge name, NUL bytes, line and paragraph breaks: one line of
// the name as sent, as plain text, no wider than the mark may be.
TEST_F(RyCastOutMarkTest, ASendersNameStaysOneShortLineOfPlainText)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString picture = markup::redPicture(dir.path());
    std::vector<markup::Case> cases = markup::cases(picture);
    const QString huge = QString(100000, QChar('W'));
    const QString nul = QString::fromUtf8("Ann\0Bob", 7);
    cases.push_back({"huge", huge});
    cases.push_back({"NUL bytes", nul});
    cases.push_back({"line breaks", "first\nsecond\r\nthird"});
    cases.push_back({"paragraph break", QString("one") + QChar(0x2029) + "two" + QChar(0x2028) + "three"});
    cases.push_back({"huge and broken", QString(5000, QChar(0x738B)) + "\n" + huge});

    RyCastOutMark mark;
    for (const markup::Case& c : cases) {
        SCOPED_TRACE(c.what);
        mark.setReceiver("u1", c.text);
        const QString shown = mark.text();
        EXPECT_FALSE(shown.contains('\n') || shown.contains('\r') || shown.contains(QChar(0)) ||
                     shown.contains(QChar(0x2028)) || shown.contains(QChar(0x2029)))
            << shown.left(200).toStdString();
        EXPECT_TRUE(shown.endsWith(RyCastOutMark::tr("%1 is receiving this screen").arg(QString())))
            << shown.left(200).toStdString();
        EXPECT_EQ(markup::shownText(&mark), shown);
        EXPECT_EQ(markup::redPixels(&mark), 0) << "drew the picture the name names";
        EXPECT_LT(mark.height(), 60) << "the name was laid out on more than one line";
        EXPECT_LE(mark.width(), RyCastOutMark::MaxWidth);
        QString name = shown.left(shown.size() - RyCastOutMark::tr("%1 is receiving this screen").arg(QString()).size());
        EXPECT_TRUE(name.startsWith(QChar(0x2068)) && name.endsWith(QChar(0x2069))) << "the name is not isolated";
        name = name.mid(1, name.size() - 2);
        if (c.text.size() < 30 && !c.text.contains(QChar(0)) && !c.text.contains('\n') && !c.text.contains('\r') &&
            !c.text.contains(QChar(0x2028)) && !c.text.contains(QChar(0x2029))) {
            EXPECT_EQ(name, c.text) << "a short name is shown whole";
        }
    }
    mark.setReceiver("", "");
}

// A mouse holder's badge and the mark at once, at 1280 x 720 and 1920 x
// 1080: neither covers the other, the floating code window's corner or the
// title buttons of the main window in its place in the middle; when the
// badge goes the mark moves up, and when it comes back the mark moves down.
TEST_F(RyCastOutMarkTest, StandsClearOfTheBadgeTheCodeWindowAndTheTitleButtons)
{
    const QSize sizes[] = {{1280, 720}, {1920, 1080}};
    for (const QSize& size : sizes) {
        SCOPED_TRACE(std::to_string(size.width()) + "x" + std::to_string(size.height()));
        ASSERT_TRUE(screenAt(size.width(), size.height()));
        const QRect codeWindow(size.width() - 260 - 40, 0, 260, 90);
        const QPoint main((size.width() - 820) / 2, (size.height() - 620) / 2);
        const QRect titleButtons(main.x() + 10 + 800 - 4 * 21 - 3 * 6, main.y() + 11, 4 * 21 + 3 * 6, 40);

        RyControlBadge badge;
        RyCastOutMark mark;
        mark.stackBelow(&badge);
        const QString longName = QString(300, QChar(0x738B));
        mark.setReceiver("u1", longName);
        badge.setController("u2", "Teacher");
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&mark));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&badge));
        QTest::qWait(200);
        const QRect b = badge.frameGeometry();
        const QRect m = mark.frameGeometry();
        EXPECT_FALSE(b.intersects(m));
        EXPECT_GT(m.top(), b.bottom());
        for (const QRect& r : {b, m}) {
            EXPECT_TRUE(QRect(QPoint(0, 0), size).contains(r));
            EXPECT_FALSE(r.intersects(codeWindow));
            EXPECT_FALSE(r.intersects(titleButtons));
        }
        EXPECT_GT(coverage(m.adjusted(2, 2, -2, -2), kMarkColour), 0.5) << "the mark is not on the screen";
        EXPECT_GT(coverage(b.adjusted(2, 2, -2, -2), kMarkColour), 0.5) << "the badge is not on the screen";

        badge.setController("", "");
        EXPECT_TRUE(xvfbtest::waitFor([&] { return mark.frameGeometry().top() == RyCastOutMark::TopMargin; }, 3000));
        badge.setController("u2", "Teacher");
        EXPECT_TRUE(xvfbtest::waitFor(
            [&] { return mark.frameGeometry().top() > badge.frameGeometry().bottom(); }, 3000));
        mark.setReceiver("", "");
        badge.setController("", "");
    }
    ASSERT_TRUE(screenAt(kStartW, kStartH));
}

// Shown while the screen is 1920 wide, it follows the screen to 1280.
TEST_F(RyCastOutMarkTest, FollowsTheScreenWhenItChangesSize)
{
    RyCastOutMark mark;
    mark.setReceiver("u1", "Alice");
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&mark));
    EXPECT_LE(std::abs(mark.frameGeometry().center().x() - kStartW / 2), 1);
    ASSERT_TRUE(screenAt(1280, 720));
    EXPECT_TRUE(xvfbtest::waitFor([&] { return std::abs(mark.frameGeometry().center().x() - 640) <= 1; }, 3000))
        << mark.frameGeometry().center().x();
    ASSERT_TRUE(screenAt(kStartW, kStartH));
}

}  // namespace
