// Toasts of the real Visorra read off the screen of a bare X server: two
// senders that join within two seconds get two "…已连接" toasts that are
// both shown whole, one beside the other, each reading its own text; the
// help toast of a wired network leaves the connection code readable, and
// its text breaks into lines without a character
// alone on one.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QJsonDocument>

#include <set>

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

// More joins at once than the window has room for: as many toasts as fit
// show at once, stacked from the first one down, 6 px apart, in the window;
// the others wait and show as those go, so that every joiner's toast is
// seen, none over another.
TEST_F(Toasts, ARoomJoiningAtOnceGetsEveryToastStackedInTheWindow)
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
    // The room answers a command only once it has joined its room: the
    // first connect is asked until it is answered; then all the others
    // leave at once, and every answer is awaited.
    ASSERT_EQ(0, firstAnswer([&] { return senders[0]->command(heard.id, 1, QJsonObject(), kSenderIp); })
                     .value("code")
                     .toInt(-1));
    for (int i = 1; i < kSenders; ++i) {
        const QJsonObject request{{"type", 1},
                                  {"userId", QString("joiner%1").arg(i)},
                                  {"nickName", QString("joiner%1-name").arg(i)},
                                  {"id", "connect"},
                                  {"ip", kSenderIp},
                                  {"data", QJsonObject()}};
        ASSERT_EQ(0, senders[i]->send(heard.id, 1005, QJsonDocument(request).toJson(QJsonDocument::Compact)));
    }
    for (int i = 1; i < kSenders; ++i)
        ASSERT_TRUE(senders[i]->waitFor(1006, [](const hubtest::Sender::Message&) { return true; }, 15000)) << i;

    // Watched until every toast has come and gone: where each is, and whose
    // it is by the text its label reads.
    constexpr int kHeight = 50, kGap = 6;
    std::set<QString> seen;
    int top = -1, left = -1;
    size_t most = 0;
    int capacity = 0;
    QImage fullest;
    const bool ended = pumpUntil(
        [&] {
            std::vector<QRect> toasts = shownToasts();
            const auto labels = m_a11y.elements("label", "*");
            for (const QRect& t : toasts) {
                EXPECT_TRUE(window.contains(t)) << "a toast at " << t.y() << " leaves the window";
                EXPECT_EQ(t.height(), kHeight);
                if (top < 0 || t.y() < top)
                    top = t.y();
                if (left < 0)
                    left = t.x();
                EXPECT_EQ(t.x(), left) << "a toast out of the column";
                for (const auto& l : labels)
                    if (!l.name.isEmpty() && t.contains(l.rect))
                        seen.insert(l.name);
            }
            for (size_t i = 0; i < toasts.size(); ++i)
                for (size_t j = 0; j < i; ++j)
                    EXPECT_FALSE(toasts[i].intersects(toasts[j].adjusted(0, -kGap + 1, 0, kGap - 1)))
                        << "toasts at " << toasts[i].y() << " and " << toasts[j].y() << " too close";
            if (toasts.size() > most) {
                most = toasts.size();
                fullest = grabScreen();
            }
            return seen.size() >= size_t(kSenders) && toasts.empty();
        },
        40000);
    keepShot(fullest, "toasts-many-joins");
    // Each in a place of the column below the first.
    ASSERT_GE(top, 0) << "no toast shown";
    capacity = (window.bottom() - top - kHeight + 1) / (kHeight + kGap) + 1;
    EXPECT_TRUE(ended) << seen.size() << " toasts seen";
    EXPECT_LT(capacity, kSenders) << "the window has room for every toast: the case does not test waiting";
    EXPECT_EQ(most, size_t(std::min(capacity, kSenders))) << "toasts shown at once";
    std::set<QString> expected;
    for (int i = 0; i < kSenders; ++i)
        expected.insert(QString("joiner%1-name已连接").arg(i));
    EXPECT_TRUE(seen == expected) << "seen: " << qPrintable(QStringList(seen.begin(), seen.end()).join(", "));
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
