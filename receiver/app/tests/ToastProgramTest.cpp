// Toasts of the real Visorra read off the screen of a bare X server: two
// senders that join within two seconds get two "…已连接" toasts that are
// both shown whole, one beside the other, each reading its own text; the
// help toast of a wired network leaves the connection code readable, and
// its text breaks into lines without a character
// alone on one.
#include <gtest/gtest.h>

#include <QElapsedTimer>

#include "ProgramTestSender.h"
#include "RoomViewTestSupport.h"

namespace {

using namespace apptest;

class Toasts : public RoomViewTest {
protected:
    bool needsInterfaceFont() const override { return true; }
    std::vector<QRect> shownToasts() const { return m_a11y.find(kToastRole, kToast); }
    // The label that shows the device's name: the one right of "设备名称:"
    // on its line.
    QRect deviceName()
    {
        const QRect caption = element("label", QStringLiteral("设备名称:"));
        QRect name;
        for (const AccessibilityBus::Element& e : m_a11y.elements("label", "*"))
            if (e.rect.left() > caption.right() && std::abs(e.rect.center().y() - caption.center().y()) <= 2 &&
                (name.isEmpty() || e.rect.left() < name.left()))
                name = e.rect;
        return name;
    }
    // Starts the receiver and hears its announcement, once it is up.
    void startAndHearIt(HeardReceiver& heard)
    {
        hubtest::AnnounceListener announcements;
        ASSERT_TRUE(announcements.bound());
        startReceiver();
        ASSERT_TRUE(m_receiver->waitForOutput(0, "Upload address: http"));
        heard = hearReceiver(announcements);
        ASSERT_TRUE(heard.heard());
    }
    static inline const QString kToastRole = QStringLiteral("filler");
    static inline const QString kToast = QStringLiteral("提示");
};

TEST_F(Toasts, TwoSendersJoiningTogetherGetTwoToastsThatStayReadable)
{
    HeardReceiver heard;
    ASSERT_NO_FATAL_FAILURE(startAndHearIt(heard));

    // Both in the room first, then the two connects one right after the other.
    hubtest::Sender a, b;
    ASSERT_TRUE(enterRoom(a, heard, "senderA"));
    ASSERT_TRUE(enterRoom(b, heard, "senderB"));
    QElapsedTimer between;
    between.start();
    ASSERT_EQ(0, firstAnswer([&] { return a.command(heard.id, 1, QJsonObject(), kSenderIp); }).value("code").toInt(-1));
    ASSERT_EQ(0, firstAnswer([&] { return b.command(heard.id, 1, QJsonObject(), kSenderIp); }).value("code").toInt(-1));
    ASSERT_LT(between.elapsed(), 1500) << "the two connects took too long to be shown together";

    std::vector<QRect> toasts;
    ASSERT_TRUE(pumpUntil([&] { return (toasts = shownToasts()).size() == 2; }, 3000))
        << toasts.size() << " toasts shown";
    const QImage screen = settledScreen(500);
    keepShot(screen, "toasts-two-joins");
    EXPECT_FALSE(toasts[0].intersects(toasts[1]))
        << "toasts at " << toasts[0].y() << " and " << toasts[1].y() << " overlap";
    // Each is on the screen whole and reads one of the two texts.
    const QString texts[] = {QString::fromUtf8("senderA-name已连接"), QString::fromUtf8("senderB-name已连接")};
    bool read[2] = {false, false};
    for (const QRect& t : toasts) {
        EXPECT_TRUE(screen.rect().contains(t));
        const QImage ink = inkMask(screen, t, whiteInk);
        double best = 0;
        int which = -1;
        for (int i = 0; i < 2; ++i) {
            const double agreement = inkAgreement(ink, referenceInk(texts[i], 14, kToastFamily));
            if (agreement > best) {
                best = agreement;
                which = i;
            }
        }
        EXPECT_GT(best, 0.85) << "the toast at " << t.y() << " is not readable";
        if (which >= 0)
            read[which] = true;
    }
    EXPECT_TRUE(read[0] && read[1]) << "both toasts read the same text";
}

// More joins at once than the window has room for: the toasts shown never
// cover each other and stay on the window; the oldest make way.
TEST_F(Toasts, ARoomJoiningAtOnceNeverGetsToastsOverEachOther)
{
    HeardReceiver heard;
    ASSERT_NO_FATAL_FAILURE(startAndHearIt(heard));
    const QRect window = m_window;

    constexpr int kSenders = 14;
    std::vector<std::unique_ptr<hubtest::Sender>> senders;
    for (int i = 0; i < kSenders; ++i) {
        senders.push_back(std::make_unique<hubtest::Sender>());
        ASSERT_TRUE(enterRoom(*senders.back(), heard, "joiner" + std::to_string(i)));
    }
    for (auto& s : senders)
        ASSERT_EQ(0, firstAnswer([&] { return s->command(heard.id, 1, QJsonObject(), kSenderIp); })
                         .value("code")
                         .toInt(-1));
    std::vector<QRect> toasts = shownToasts();
    const QImage screen = settledScreen(300);
    keepShot(screen, "toasts-many-joins");
    EXPECT_GE(toasts.size(), 5u);
    EXPECT_LT(toasts.size(), size_t(kSenders)) << "more toasts than the window has room for";
    for (size_t i = 0; i < toasts.size(); ++i) {
        EXPECT_TRUE(window.contains(toasts[i])) << "a toast at " << toasts[i].y() << " leaves the window";
        for (size_t j = 0; j < i; ++j)
            EXPECT_FALSE(toasts[i].intersects(toasts[j]))
                << "toasts at " << toasts[i].y() << " and " << toasts[j].y() << " overlap";
    }
}

TEST_F(Toasts, TheHelpToastLeavesTheCodeReadableAndBreaksItsTextEvenly)
{
    startReceiver();
    ASSERT_TRUE(m_receiver->waitForOutput(0, "Upload address: http"));
    const QRect code = element("filler", QStringLiteral("连接码"));
    ASSERT_FALSE(code.isEmpty());
    const QRect deviceNameShown = deviceName();
    ASSERT_FALSE(deviceNameShown.isEmpty()) << "no device name:\n" << qPrintable(m_a11y.dump());
    // The badges with the digits, as the screen shows them before.
    const QImage before = settledScreen();
    ASSERT_FALSE(press("push button", QStringLiteral("帮助")).isEmpty());
    std::vector<QRect> toasts;
    ASSERT_TRUE(pumpUntil([&] { return (toasts = shownToasts()).size() == 1; }, 5000)) << "no help toast";
    const QRect tip = toasts.front();
    const QImage shown = settledScreen(1000);
    keepShot(shown, "toast-help");

    EXPECT_FALSE(tip.intersects(code)) << "the help toast covers the code";
    int changed = 0;
    const QRect badges = code.intersected(shown.rect());
    for (int y = badges.top(); y <= badges.bottom(); ++y)
        for (int x = badges.left(); x <= badges.right(); ++x)
            changed += shown.pixel(x, y) != before.pixel(x, y);
    EXPECT_EQ(changed, 0) << "the code looks different while the help toast is shown";
    EXPECT_FALSE(tip.intersects(deviceNameShown)) << "the help toast covers the device name";

    // Two or more lines, none with a character alone: the last line's ink is
    // at least three characters wide.
    // (Inside the rounded corners, where the page shows through.)
    const auto lines = inkRuns(shown, tip.adjusted(6, 0, -6, 0), whiteInk);
    ASSERT_GE(lines.size(), 2u);
    const auto& last = lines.back();
    const QImage lastLine = inkMask(shown, QRect(tip.left(), last.first, tip.width(), last.second - last.first + 1),
                                    whiteInk);
    EXPECT_GE(lastLine.width(), 3 * 14) << "the last of " << lines.size() << " lines is " << lastLine.width()
                                        << " px wide";
}

}  // namespace
