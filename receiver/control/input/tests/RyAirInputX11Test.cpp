// Remote input end to end on an X desktop: an Xvfb of the test's own at
// 2560x1440, a Qt window on it, the real X11 injection layer, and input
// messages of a 1920x1080 sender handed in on a thread of their own as the
// signalling library would.
#include "InputTestWindow.h"
#include "RecordingChannel.h"
#include "RyAirInput.h"
#include "X11RemoteInput.h"
#include "XStateProbe.h"
#include "XvfbTestApp.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QScrollBar>
#include <QWheelEvent>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <thread>

namespace {

constexpr int kScreenWidth = 2560;
constexpr int kScreenHeight = 1440;

QByteArray message(int type, const QJsonValue& data)
{
    return QJsonDocument(QJsonObject{{"type", type}, {"data", data}, {"id", "receiver"}, {"senderId", "ctl"}})
        .toJson(QJsonDocument::Compact);
}

// A position on the 1920x1080 picture of the sender.
QJsonObject at(int x, int y, int button = 0, int width = 1920, int height = 1080)
{
    return QJsonObject{{"x", x}, {"y", y}, {"width", width}, {"height", height}, {"button", button}};
}

// The sender position that lands on screen pixel (x, y); x and y are
// multiples of 4, so the scale 2560/1920 gives them back exactly.
QJsonObject onScreen(int x, int y, int button = 0)
{
    return at(x * 3 / 4, y * 3 / 4, button);
}

bool waitUntil(const std::function<bool()>& done, int ms = 3000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

class RyAirInputX11Test : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Qt names its cursors after a theme's files; XFixes reports the names.
        qputenv("XCURSOR_THEME", "Adwaita");
        qputenv("XCURSOR_PATH", "/usr/share/icons");
        ASSERT_TRUE(xvfbtest::start(kScreenWidth, kScreenHeight, "RyAirInputX11Test")) << "Xvfb could not be started";
    }
    static void TearDownTestSuite() { xvfbtest::stop(); }

    void SetUp() override
    {
        ASSERT_NE(xvfbtest::app(), nullptr);
        input = std::make_unique<RyAirInput>(std::make_unique<X11RemoteInput>());
        input->setScreenWidth(kScreenWidth);
        input->setScreenHeight(kScreenHeight);
        input->setSelfId("receiver");
        input->setSignalChannel(&channel);
        input->queueGrantQuestion("ctl");
        ASSERT_NE(input->handQuestion("ctl", "Teacher", true), 0u);
        ASSERT_TRUE(input->waitForQueueIdle(10000));
        ASSERT_EQ(input->controlHolder(), "ctl");

        window = std::make_unique<InputTestWindow>();
        window->show();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        ASSERT_EQ(window->mapToGlobal(QPoint(0, 0)), QPoint(InputTestWindow::Left, InputTestWindow::Top));
        ASSERT_TRUE(probe.isOpen());
    }

    void TearDown() override
    {
        // Leave nothing held for the next test.
        deliver(message(10, QJsonObject()));
    }

    // Hands the message in on another thread while the GUI thread runs.
    void deliver(const QByteArray& bytes, const QString& from = "ctl")
    {
        std::atomic<bool> done{false};
        std::thread t([&] {
            input->handleInput(bytes, from);
            done = true;
        });
        while (!done)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        t.join();
        QTest::qWait(30);
    }

    void click(const QJsonObject& where, int button = 1)
    {
        QJsonObject d = where;
        d["button"] = button;
        deliver(message(1, d));
        deliver(message(3, d));
    }

    // The cursor shapes told so far, each checked to be a cursor report to
    // the controller.
    std::vector<int> cursorReports() const
    {
        std::vector<int> out;
        for (const auto& s : channel.sent) {
            EXPECT_EQ(s.to, "ctl");
            EXPECT_EQ(s.json().value("type").toInt(), 14);
            out.push_back(s.json().value("data").toObject().value("cursor").toInt());
        }
        return out;
    }

    std::unique_ptr<RyAirInput> input;
    RecordingChannel channel;
    std::unique_ptr<InputTestWindow> window;
    XStateProbe probe;
};

TEST_F(RyAirInputX11Test, ScaledClicksLandOnTheExpectedPixelWithEachButton)
{
    struct Case {
        int button;
        Qt::MouseButton expected;
    };
    const Case cases[] = {{1, Qt::LeftButton}, {2, Qt::RightButton}, {4, Qt::MiddleButton}};
    for (const Case& c : cases) {
        window->pad->presses.clear();
        window->pad->releases.clear();
        click(at(960, 540), c.button);
        ASSERT_TRUE(waitUntil([&] { return !window->pad->releases.isEmpty(); })) << c.button;
        ASSERT_EQ(window->pad->presses.size(), 1);
        EXPECT_EQ(window->pad->presses[0].button, c.expected);
        EXPECT_EQ(window->pad->presses[0].global, QPoint(1280, 720));
        EXPECT_EQ(window->pad->releases[0], c.expected);
    }
}

TEST_F(RyAirInputX11Test, APressOffThePictureClicksWhereThePointerIs)
{
    deliver(message(2, onScreen(1300, 700)));
    ASSERT_EQ(probe.pointer(), QPoint(1300, 700));
    click(at(-1, -1));
    ASSERT_TRUE(waitUntil([&] { return !window->pad->releases.isEmpty(); }));
    EXPECT_EQ(window->pad->presses[0].global, QPoint(1300, 700));
    EXPECT_EQ(probe.pointer(), QPoint(1300, 700));
}

TEST_F(RyAirInputX11Test, WheelReachesTheWindowAsTheSenderTurnedIt)
{
    // The sender's Qt angle delta comes out as the same angle delta here.
    deliver(message(2, onScreen(1280, 720)));  // over the pad
    struct Case {
        int x, y;
        QPoint expected;
    };
    const Case cases[] = {
        {0, -120, QPoint(0, -120)},
        {0, 240, QPoint(0, 120)},  // two notches, one event each
        {120, 0, QPoint(120, 0)},
        {-120, 0, QPoint(-120, 0)},
        {-120, -120, QPoint(-120, 0)},  // x goes first, y is not used
    };
    for (const Case& c : cases) {
        window->pad->wheels.clear();
        deliver(message(4, QJsonObject{{"x", c.x}, {"y", c.y}, {"width", 1920}, {"height", 1080}}));
        ASSERT_TRUE(waitUntil([&] { return !window->pad->wheels.isEmpty(); })) << c.x << "," << c.y;
        QTest::qWait(50);
        for (const QPoint& got : window->pad->wheels)
            EXPECT_EQ(got, c.expected) << c.x << "," << c.y;
        EXPECT_EQ(window->pad->wheels.size(), std::abs(c.y && !c.x ? c.y : c.x) / 120);
    }
}

TEST_F(RyAirInputX11Test, WheelScrollsTheScrollAreaTheRightWay)
{
    QScrollBar* v = window->scroll->verticalScrollBar();
    QScrollBar* h = window->scroll->horizontalScrollBar();
    deliver(message(2, onScreen(1200, 940)));  // over the scroll area
    auto centre = [&] {
        v->setValue(v->maximum() / 2);
        h->setValue(h->maximum() / 2);
    };
    auto sign = [](int d) { return (d > 0) - (d < 0); };

    // Which way a local turn of the same wheel moves the bars.
    auto localTurn = [&](QPoint delta) {
        centre();
        const int v0 = v->value(), h0 = h->value();
        const QPoint local(180, 120);
        QWheelEvent e(local, window->scroll->viewport()->mapToGlobal(local), QPoint(), delta, Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(window->scroll->viewport(), &e);
        return QPoint(sign(h->value() - h0), sign(v->value() - v0));
    };

    struct Case {
        int x, y;
        QPoint turn;  // the delta that should arrive
    };
    const Case cases[] = {
        {0, -120, QPoint(0, -120)},
        {0, 120, QPoint(0, 120)},
        {120, 0, QPoint(120, 0)},
        {-120, 0, QPoint(-120, 0)},
        {-120, -120, QPoint(-120, 0)},
    };
    for (const Case& c : cases) {
        const QPoint expected = localTurn(c.turn);
        centre();
        const int v0 = v->value(), h0 = h->value();
        deliver(message(4, QJsonObject{{"x", c.x}, {"y", c.y}, {"width", 1920}, {"height", 1080}}));
        ASSERT_TRUE(waitUntil([&] { return v->value() != v0 || h->value() != h0; })) << c.x << "," << c.y;
        QTest::qWait(50);
        EXPECT_EQ(QPoint(sign(h->value() - h0), sign(v->value() - v0)), expected) << c.x << "," << c.y;
    }
    // Down means down.
    EXPECT_EQ(localTurn(QPoint(0, -120)), QPoint(0, 1));
}

TEST_F(RyAirInputX11Test, TextAndKeysArriveInTheLineEdit)
{
    click(onScreen(1100, 532));
    ASSERT_TRUE(waitUntil([&] { return window->edit->hasFocus(); }));

    deliver(message(12, QJsonObject{{"text", QString::fromUtf8("a\xC3\xA9\xE4\xB8\xAD")}}));
    ASSERT_TRUE(waitUntil([&] { return window->edit->text() == QString::fromUtf8("a\xC3\xA9\xE4\xB8\xAD"); }))
        << window->edit->text().toStdString();
    // A character beyond the basic plane travels as two code units.
    deliver(message(12, QJsonObject{{"text", QString::fromUtf8("\xF0\x9D\x84\x9E")}}));
    ASSERT_TRUE(waitUntil([&] { return window->edit->text().endsWith(QString::fromUtf8("\xF0\x9D\x84\x9E")); }))
        << window->edit->text().toStdString();
    window->edit->setText(QString::fromUtf8("a\xC3\xA9\xE4\xB8\xAD"));

    // '!' needs Shift on this layout; its key goes in unshifted.
    deliver(message(6, QJsonObject{{"key", 0x21}, {"modifiers", 0}}));
    deliver(message(5, QJsonObject{{"key", 0x21}, {"modifiers", 0}}));
    // Shift held by the sender applies to the keys that follow.
    deliver(message(6, QJsonObject{{"key", 0x01000020}}));
    deliver(message(6, QJsonObject{{"key", 0x42}}));
    deliver(message(5, QJsonObject{{"key", 0x42}}));
    deliver(message(5, QJsonObject{{"key", 0x01000020}}));
    deliver(message(6, QJsonObject{{"key", 0x01000003}}));  // Backspace
    deliver(message(5, QJsonObject{{"key", 0x01000003}}));
    deliver(message(6, QJsonObject{{"key", 0x43}}));
    deliver(message(5, QJsonObject{{"key", 0x43}}));
    EXPECT_TRUE(waitUntil([&] { return window->edit->text() == QString::fromUtf8("a\xC3\xA9\xE4\xB8\xAD" "1c"); }))
        << window->edit->text().toStdString();
}

TEST_F(RyAirInputX11Test, ReleaseAllLiftsAHeldShiftAndButton)
{
    deliver(message(2, onScreen(1280, 720)));
    deliver(message(6, QJsonObject{{"key", 0x01000020}}));
    deliver(message(1, onScreen(1280, 720, 1)));
    ASSERT_TRUE(probe.keyDown(XStateProbe::ShiftL));
    ASSERT_TRUE(probe.buttonDown(1));

    deliver(message(10, QJsonObject()));
    EXPECT_FALSE(probe.keyDown(XStateProbe::ShiftL));
    EXPECT_FALSE(probe.buttonDown(1));
    EXPECT_TRUE(waitUntil([&] { return window->pad->releases.size() == 1; }));
}

// On the queued path one move is enough: the look that follows the move a
// moment later sees the shape Qt set once it saw the motion.
TEST_F(RyAirInputX11Test, OnTheQueuedPathTheShapeShownAfterASingleMoveIsReported)
{
    const struct {
        QJsonObject where;
        std::vector<int> reported;
    } cases[] = {
        {onScreen(1100, 532), {4}},
        {onScreen(1460, 540), {4, 13}},
        {onScreen(1700, 1000), {4, 13, 0}},
    };
    for (const auto& c : cases) {
        input->queueInput(message(2, c.where), "ctl");
        EXPECT_TRUE(waitUntil([&] { return cursorReports() == c.reported; }))
            << "reported " << cursorReports().size() << " shapes, the last "
            << (cursorReports().empty() ? -1 : cursorReports().back());
    }
}

TEST_F(RyAirInputX11Test, NobodyButTheControllerChangesAnything)
{
    click(onScreen(1100, 532));
    ASSERT_TRUE(waitUntil([&] { return window->edit->hasFocus(); }));
    const QPoint before = probe.pointer();
    QCoreApplication::processEvents();
    channel.sent.clear();

    const QByteArray attempts[] = {
        message(2, onScreen(1460, 540)),
        message(1, onScreen(1460, 540, 1)),
        message(3, onScreen(1460, 540, 1)),
        message(12, QJsonObject{{"text", "intruder"}}),
        message(6, QJsonObject{{"key", 0x01000020}}),
        message(13, at(100, 100)),
        message(4, QJsonObject{{"y", -120}}),
    };
    for (const QByteArray& a : attempts)
        deliver(a, "intruder");
    QTest::qWait(100);
    EXPECT_EQ(probe.pointer(), before);
    EXPECT_EQ(window->buttonClicks, 0);
    EXPECT_TRUE(window->edit->text().isEmpty());
    EXPECT_FALSE(probe.keyDown(XStateProbe::ShiftL));
    QCoreApplication::processEvents();
    for (const auto& sent : channel.sent)
        EXPECT_NE(sent.to, "intruder") << "the intruder was told a cursor shape";

    // The same click from the controller does land.
    click(onScreen(1460, 540));
    EXPECT_TRUE(waitUntil([&] { return window->buttonClicks == 1; }));
}

TEST_F(RyAirInputX11Test, DegenerateMessagesAreHarmless)
{
    deliver(message(2, onScreen(1280, 720)));
    const QPoint before = probe.pointer();
    deliver(message(2, at(100, 100, 0, 0, 1080)));
    deliver(message(2, at(100, 100, 0, 1920, 0)));
    deliver(message(1, at(100, 100, 1, 0, 0)));
    QJsonArray many;
    for (int i = 0; i < 25; ++i)
        many.append(QJsonObject{{"pointId", i}, {"x", i}, {"y", i}, {"width", i % 2 ? 0 : 1920}, {"height", 1080}});
    deliver(message(7, many));
    deliver(message(9, many));
    EXPECT_EQ(probe.pointer(), before);
    EXPECT_FALSE(probe.buttonDown(1));
    EXPECT_TRUE(window->pad->presses.isEmpty());
}

TEST_F(RyAirInputX11Test, TheProcessWideInstanceLivesOnTheGuiThread)
{
    RyAirInput* first = nullptr;
    std::thread t([&] { first = RyAirInput::instance(); });
    t.join();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, RyAirInput::instance());
    EXPECT_EQ(first->thread(), xvfbtest::app()->thread());
}

}  // namespace
