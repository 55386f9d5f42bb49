// The mouse-control badge on an Xvfb of the test's own: when it shows,
// where it is drawn, that clicks and focus go past it, and that it follows
// the mouse control recorded in remote input.
#include "MarkupTexts.h"
#include "RemoteInput.h"
#include "RyAirInput.h"
#include "RyControlBadge.h"
#include "X11RemoteInput.h"
#include "XvfbTestApp.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

// Share of the pixels of the screen region whose colour is near rgb.
double coverage(const QRect& region, QRgb rgb)
{
    const QImage image = QGuiApplication::primaryScreen()
                             ->grabWindow(0, region.x(), region.y(), region.width(), region.height())
                             .toImage();
    if (image.isNull())
        return 0.0;
    long near = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            if (std::abs(qRed(p) - qRed(rgb)) < 24 && std::abs(qGreen(p) - qGreen(rgb)) < 24 &&
                std::abs(qBlue(p) - qBlue(rgb)) < 24)
                ++near;
        }
    }
    return static_cast<double>(near) / (static_cast<double>(image.width()) * image.height());
}

const QRgb kBadgeColour = qRgb(0xc0, 0x39, 0x2b);

class RyControlBadgeTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(xvfbtest::start(kWidth, kHeight, "RyControlBadgeTest")) << "Xvfb could not be started";
    }
    static void TearDownTestSuite() { xvfbtest::stop(); }
    void SetUp() override { ASSERT_NE(xvfbtest::app(), nullptr); }
};

TEST_F(RyControlBadgeTest, ShowsWhoHoldsControlAndHidesWhenNobodyDoes)
{
    RyControlBadge badge;
    EXPECT_FALSE(badge.isVisible());
    struct Case {
        QString userId, name;
        bool visible;
        QString named;
    };
    const Case cases[] = {
        {"u1", "Alice", true, "Alice"},
        {"u2", "", true, "u2"},
        {"", "Bob", false, ""},
        {"u3", QString::fromUtf8("\xE5\xBC\xA0\xE8\x80\x81\xE5\xB8\x88"), true,
         QString::fromUtf8("\xE5\xBC\xA0\xE8\x80\x81\xE5\xB8\x88")},
        {"u4", QString("Eve") + QChar(0x202E), true, QString(QChar(0x2068)) + "Eve" + QChar(0x2069)},
        {"u5", QString(QChar(0x200B)) + QChar(0x2060), true, QString(QChar(0x2068)) + "u5" + QChar(0x2069)},
    };
    for (const Case& c : cases) {
        badge.setController(c.userId, c.name);
        EXPECT_EQ(badge.isVisible(), c.visible) << c.userId.toStdString();
        if (c.visible) {
            EXPECT_TRUE(badge.text().contains(c.named)) << badge.text().toStdString();
            EXPECT_FALSE(badge.text().contains(QChar(0x202E))) << "an override left in the badge";
        }
    }
    const Qt::WindowFlags flags = badge.windowFlags();
    EXPECT_TRUE(flags & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(flags & Qt::WindowTransparentForInput);
    EXPECT_TRUE(flags & Qt::WindowDoesNotAcceptFocus);
}

TEST_F(RyControlBadgeTest, IsDrawnAtTheTopCentreAboveOtherWindows)
{
    // A window over the whole screen, shown before the badge.
    QWidget cover;
    cover.setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    cover.setStyleSheet("background-color: #2060ff;");
    cover.setGeometry(0, 0, kWidth, kHeight);
    cover.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&cover));

    RyControlBadge badge;
    badge.setController("u1", "Alice");
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&badge));
    QTest::qWait(200);

    const QRect g = badge.frameGeometry();
    EXPECT_EQ(g.top(), RyControlBadge::TopMargin);
    EXPECT_LE(std::abs(g.center().x() - kWidth / 2), 1);
    EXPECT_GT(g.width(), 40);
    EXPECT_LT(g.width(), kWidth / 2);
    EXPECT_LT(g.height(), 80);

    EXPECT_GT(coverage(g.adjusted(2, 2, -2, -2), kBadgeColour), 0.5);
    EXPECT_GT(coverage(QRect(g.left(), g.bottom() + 20, g.width(), 30), qRgb(0x20, 0x60, 0xff)), 0.95);

    badge.setController("", "");
    QTest::qWait(200);
    EXPECT_LT(coverage(g, kBadgeColour), 0.05);
}

TEST_F(RyControlBadgeTest, ClicksAndFocusGoPastIt)
{
    QWidget window;
    window.setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    window.setGeometry(0, 0, kWidth, 400);
    auto* edit = new QLineEdit(&window);
    edit->setGeometry(20, 300, 300, 30);
    auto* button = new QPushButton("under the badge", &window);
    button->setGeometry(kWidth / 2 - 300, 0, 600, 120);
    int clicks = 0;
    QObject::connect(button, &QPushButton::clicked, [&] { ++clicks; });
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    edit->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return edit->hasFocus(); }));

    RyControlBadge badge;
    badge.setController("u1", "Alice");
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&badge));
    QTest::qWait(100);
    EXPECT_TRUE(edit->hasFocus());
    EXPECT_EQ(QApplication::activeWindow(), &window);

    X11RemoteInput x;
    ASSERT_TRUE(x.isAvailable());
    const QPoint c = badge.frameGeometry().center();
    RemoteInput::MouseInput move;
    move.flags = RemoteInput::MouseMove | RemoteInput::MoveAbsolute;
    move.dx = static_cast<int>(c.x() * 65535.0f / (kWidth - 1) + 0.5f);
    move.dy = static_cast<int>(c.y() * 65535.0f / (kHeight - 1) + 0.5f);
    x.sendMouse(move);
    RemoteInput::MouseInput press;
    press.flags = RemoteInput::LeftDown;
    x.sendMouse(press);
    press.flags = RemoteInput::LeftUp;
    x.sendMouse(press);
    EXPECT_TRUE(QTest::qWaitFor([&] { return clicks == 1; }, 3000));
}

TEST_F(RyControlBadgeTest, FollowsTheMouseControlOfRemoteInput)
{
    RyAirInput input(std::make_unique<X11RemoteInput>());
    RyControlBadge badge;
    QObject::connect(&input, &RyAirInput::mouseControllerChanged, &badge, &RyControlBadge::setController);

    // The worker decides and tells; the badge follows on this thread.
    input.queueGrantQuestion("ctl");
    ASSERT_NE(input.handQuestion("ctl", "Teacher", true), 0u);
    EXPECT_TRUE(QTest::qWaitFor([&] { return badge.isVisible(); }, 5000));
    EXPECT_TRUE(badge.text().contains("Teacher"));
    input.queueRelease("ctl");
    EXPECT_TRUE(QTest::qWaitFor([&] { return !badge.isVisible(); }, 5000));
}

// The badge names the sender holding the mouse with the name it sent:
// shown literally, never as markup.
TEST_F(RyControlBadgeTest, ASendersNameShowsAsPlainText)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString picture = markup::redPicture(dir.path());
    RyControlBadge badge;
    for (const markup::Case& c : markup::cases(picture)) {
        SCOPED_TRACE(c.what);
        badge.setController("u1", c.text);
        // The name as sent, or its start and an ellipsis where it is long.
        const QString text = badge.text();
        const int from = text.indexOf(QChar(0x2068)), to = text.indexOf(QChar(0x2069));
        ASSERT_TRUE(from >= 0 && to > from) << text.toStdString();
        const QString name = text.mid(from + 1, to - from - 1);
        EXPECT_TRUE(name == c.text || (name.endsWith(QChar(0x2026)) && c.text.startsWith(name.chopped(1))))
            << name.toStdString();
        EXPECT_EQ(markup::shownText(&badge), badge.text());
        EXPECT_EQ(markup::redPixels(&badge), 0) << "drew the picture the name names";
        EXPECT_LT(badge.height(), 60) << "the name was laid out as markup";
    }
    // A huge name: cut with an ellipsis, one line.
    badge.setController("u1", QString(100000, QChar('W')));
    EXPECT_TRUE(badge.text().contains(QChar(0x2026)));
    EXPECT_LT(badge.width(), RyControlBadge::kNameWidth + 400);
    EXPECT_LT(badge.height(), 60);
    badge.setController("", "");
}

}  // namespace
