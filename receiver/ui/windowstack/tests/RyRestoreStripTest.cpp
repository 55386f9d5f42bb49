// The restore strip on an Xvfb of the test's own (no window manager): it
// shows while a window with an entry is minimised, beside the anchor and
// above whatever is shown later, and one click on an entry brings that
// window back.
#include "RyRestoreStrip.h"
#include "RyWindowStack.h"
#include "XvfbTestApp.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QStringList>
#include <QWidget>

#include <X11/Xlib.h>

#include <cstdlib>
#include <string>

namespace {

constexpr int kWidth = 1024;
constexpr int kHeight = 768;
// Colours as screenAt reads them (no alpha): the strip's face, red.
constexpr QRgb kStripFace = 0x222222;
constexpr QRgb kRed = 0xFF0000;

QWidget* shownStrip()
{
    QWidget* strip = RyRestoreStrip::window();
    return strip && strip->isVisible() ? strip : nullptr;
}

QStringList entries()
{
    QStringList texts;
    if (QWidget* strip = shownStrip())
        for (QPushButton* b : strip->findChildren<QPushButton*>(QString::fromLatin1(RyRestoreStrip::kEntryName)))
            texts << b->text();
    return texts;
}

QPushButton* entry(const QString& text)
{
    if (QWidget* strip = shownStrip())
        for (QPushButton* b : strip->findChildren<QPushButton*>(QString::fromLatin1(RyRestoreStrip::kEntryName)))
            if (b->text() == text)
                return b;
    return nullptr;
}

// Where the X server stacks window a against window b: "above", "below",
// or why that cannot be told.
std::string stackedAgainst(const QWidget* a, const QWidget* b)
{
    Display* d = XOpenDisplay(std::getenv("DISPLAY"));
    if (!d)
        return "no display";
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned int n = 0;
    std::string where = "not both on the root";
    if (XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &n)) {
        int ia = -1, ib = -1;
        for (unsigned int i = 0; i < n; ++i) {  // bottom first
            if (children[i] == a->winId())
                ia = int(i);
            if (children[i] == b->winId())
                ib = int(i);
        }
        if (ia >= 0 && ib >= 0)
            where = ia > ib ? "above" : "below";
        XFree(children);
    }
    XCloseDisplay(d);
    return where;
}

class RyRestoreStripTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(xvfbtest::start(kWidth, kHeight, "RyRestoreStripTest")) << "Xvfb could not be started";
        RyWindowStack::install();
    }
    static void TearDownTestSuite() { xvfbtest::stop(); }
    void SetUp() override { ASSERT_NE(nullptr, xvfbtest::app()) << "no application on the test's X server"; }
};

TEST_F(RyRestoreStripTest, AMinimisedWindowIsOfferedBesideTheAnchorAndComesBackInOneClick)
{
    auto code = xvfbtest::colourWindow(Qt::green, QRect(kWidth - 300, 0, 260, 90),
                                       Qt::Tool | Qt::WindowStaysOnTopHint);
    code->show();
    RyRestoreStrip::setAnchor(code.get());
    auto main = xvfbtest::colourWindow(Qt::red, QRect(100, 200, 400, 300));
    auto wall = xvfbtest::colourWindow(Qt::blue, QRect(0, 0, kWidth, kHeight));
    bool wallBack = false;
    RyRestoreStrip::setEntry(main.get(), QStringLiteral("main"));
    RyRestoreStrip::setEntry(wall.get(), QStringLiteral("wall, 2 casts"), [&] {
        wallBack = true;
        RyWindowStack::showFullScreen(wall.get());

    });
    main->show();
    RyWindowStack::showFullScreen(wall.get());
    xvfbtest::waitFor([] { return false; }, 100);
    EXPECT_EQ(nullptr, shownStrip()) << "a strip with nothing minimised";

    // Minimised, each gets its button, in the order of the entries.
    // The strip grows by the second one and stays clear of the anchor.
    RyWindowStack::minimize(wall.get());
    ASSERT_TRUE(xvfbtest::waitFor([] { return entries().size() == 1; })) << qPrintable(entries().join(" | "));
    RyWindowStack::minimize(main.get());
    ASSERT_TRUE(xvfbtest::waitFor([] { return entries().size() == 2; })) << qPrintable(entries().join(" | "));
    xvfbtest::waitFor([] { return false; }, 200);
    EXPECT_EQ((QStringList{"main", "wall, 2 casts"}), entries());
    // Left of the code window, at its top, and seen there.
    QWidget* strip = shownStrip();
    EXPECT_EQ(0, strip->y());
    EXPECT_EQ(code->x() - RyRestoreStrip::kGap, strip->x() + strip->width());
    const QPoint inside = strip->mapToGlobal(QPoint(2, 2));
    EXPECT_TRUE(xvfbtest::waitFor([&] { return xvfbtest::screenAt(inside) == kStripFace; }));

    // The wall back through its own restore; the strip stays above it.
    entry(QStringLiteral("wall, 2 casts"))->click();
    EXPECT_TRUE(wallBack);
    ASSERT_TRUE(xvfbtest::waitFor([] { return entries() == QStringList{"main"}; }))
        << qPrintable(entries().join(" | "));
    EXPECT_TRUE(xvfbtest::waitFor([&] { return xvfbtest::screenAt(shownStrip()->mapToGlobal(QPoint(2, 2))) ==
                                               kStripFace; }))
        << "the strip went under the wall";

    // The main window back, normal and above the wall; no strip is left.
    entry(QStringLiteral("main"))->click();
    EXPECT_TRUE(xvfbtest::waitFor([&] { return main->isVisible() && !main->isMinimized(); }));
    // Mapped, raised and painted by the X server, which on a machine with
    // every core busy can take several seconds.
    EXPECT_TRUE(xvfbtest::waitFor([] { return xvfbtest::screenAt(QPoint(300, 350)) == kRed; }, 20000))
        << "the main window is not above the wall: the screen shows " << std::hex
        << xvfbtest::screenAt(QPoint(300, 350)) << std::dec << " there, the main window is at "
        << main->geometry().x() << "," << main->geometry().y() << " "
        << main->geometry().width() << "x" << main->geometry().height()
        << (main->isVisible() ? " shown" : " hidden") << (main->isMinimized() ? " minimised" : "")
        << ", the wall" << (wall->isVisible() ? " shown" : " hidden") << (wall->isMinimized() ? " minimised" : "")
        << "; the X server stacks the main window " << stackedAgainst(main.get(), wall.get()) << " the wall";
    EXPECT_TRUE(xvfbtest::waitFor([] { return shownStrip() == nullptr; }));

    // An entry taken away while its window is minimised leaves with it.
    RyWindowStack::minimize(main.get());
    ASSERT_TRUE(xvfbtest::waitFor([] { return entries() == QStringList{"main"}; }));
    RyRestoreStrip::setEntry(main.get(), QString());
    EXPECT_TRUE(xvfbtest::waitFor([] { return shownStrip() == nullptr; }));
    RyRestoreStrip::setEntry(main.get(), QStringLiteral("main"));
    EXPECT_TRUE(xvfbtest::waitFor([] { return entries() == QStringList{"main"}; }));

    // Without the anchor on the screen, at the top right.
    code->hide();
    EXPECT_TRUE(xvfbtest::waitFor(
        [] { return shownStrip() && shownStrip()->geometry().topRight() == QPoint(kWidth - 40 - 1, 0); }));
    // A window gone takes its entry along.
    main.reset();
    EXPECT_TRUE(xvfbtest::waitFor([] { return shownStrip() == nullptr; }));
}

TEST_F(RyRestoreStripTest, WhileAWindowIsMinimisedTheStripStaysOnTheScreenAboveEveryOtherWindow)
{
    auto main = xvfbtest::colourWindow(Qt::red, QRect(100, 200, 400, 300));
    RyRestoreStrip::setEntry(main.get(), QStringLiteral("main"));
    main->show();
    RyWindowStack::minimize(main.get());
    ASSERT_TRUE(xvfbtest::waitFor([] { return entries() == QStringList{"main"}; }));
    QWidget* strip = shownStrip();
    const QPoint inside = strip->mapToGlobal(QPoint(2, 2));

    // Windows that stay on top, shown after it over its place (an overlay
    // over the whole screen, a badge), or a full-screen one: it stays above.
    struct Case {
        const char* what;
        Qt::WindowFlags flags;
        QRect at;
    } cases[] = {
        {"an overlay that stays on top", Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint,
         QRect(0, 0, kWidth, kHeight)},
        {"a badge that stays on top", Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint,
         strip->geometry().adjusted(-5, -5, 5, 5)},
        {"a full-screen window", Qt::Window, QRect(0, 0, kWidth, kHeight)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto over = xvfbtest::colourWindow(Qt::blue, c.at, c.flags);
        over->show();
        // Once shown, raised again (as the receiver raises a window it
        // brings forward).
        xvfbtest::waitFor([] { return false; }, 100);
        RyWindowStack::raise(over.get());
        EXPECT_TRUE(xvfbtest::waitFor([&] { return xvfbtest::screenAt(inside) == kStripFace; }))
            << "the strip lies under it";
    }

    // Taken off the screen by someone else, it comes back while the window
    // is minimised.
    xvfbtest::waitFor([] { return false; }, 100);
    strip->hide();
    EXPECT_TRUE(xvfbtest::waitFor([&] { return shownStrip() && xvfbtest::screenAt(inside) == kStripFace; }))
        << "the strip stayed away";

    // Bringing another window back changes nothing; bringing back the
    // minimised one takes the strip away.
    auto other = xvfbtest::colourWindow(Qt::green, QRect(600, 300, 200, 200));
    other->show();
    other->showNormal();
    xvfbtest::waitFor([] { return false; }, 200);
    EXPECT_EQ(QStringList{"main"}, entries());
    entry(QStringLiteral("main"))->click();
    EXPECT_TRUE(xvfbtest::waitFor([] { return shownStrip() == nullptr; }));
}

}  // namespace
