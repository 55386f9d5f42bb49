// Toasts of the real Visorra read off the screen of a bare X server: two
// senders that join within two seconds get two "…已连接" toasts that are
// both shown whole, one beside the other, each reading its own text; a room
// that joins at once, and a flood of joins, leaves and renewed connects,
// is told clear of the code, its line and the QR code, and the room is
// clear soon after; the help toast of a wired network leaves the
// connection code readable, and its text breaks into lines without a
// character alone on one.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QRegularExpression>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <set>
#include <thread>

#include "ProgramTestFlood.h"
#include "ProgramTestSender.h"
#include "ProgramTestReadText.h"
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
    // The toasts' boxes within area of screen: bands of rows, 40 to 60
    // high, with a run of dark pixels at least 150 wide (the toast's
    // shade over the page), as wide as the widest run.
    static std::vector<QRect> darkBoxes(const QImage& screen, const QRect& area)
    {
        const QRect r = area.intersected(screen.rect());
        auto dark = [](QRgb c) { return std::max({qRed(c), qGreen(c), qBlue(c)}) < 75; };
        std::vector<QRect> boxes;
        QRect band;
        for (int y = r.top(); y <= r.bottom() + 1; ++y) {
            // Runs of dark pixels, gaps of up to 40 (the strokes of the
            // text in the box) bridged.
            QRect row;
            int from = -1, last = -1;
            for (int x = r.left(); y <= r.bottom() && x <= r.right() + 1; ++x) {
                const bool d = x <= r.right() && dark(screen.pixel(x, y));
                if (d) {
                    if (from < 0)
                        from = x;
                    last = x;
                    continue;
                }
                if (from >= 0 && (x - last > 40 || x > r.right())) {
                    if (last + 1 - from >= 150 && last + 1 - from > row.width())
                        row = QRect(from, y, last + 1 - from, 1);
                    from = -1;
                }
            }
            if (!row.isEmpty()) {
                band = band.isEmpty() ? row : band.united(row);
                continue;
            }
            if (band.height() >= 40 && band.height() <= 60)
                boxes.push_back(band);
            band = QRect();
        }
        return boxes;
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
        // Inside the rounded corners, where the page shows through.
        const QImage ink = inkMask(screen, t.adjusted(6, 0, -6, 0), whiteInk);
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

// A sender whose name leaves a right-to-left override open and one whose
// name is zero-width characters only: the first toast reads the name and
// then "已连接" in its order, the second names the sender by its id.
TEST_F(Toasts, ASendersNameNeitherTurnsTheJoinToastAroundNorLeavesItUnnamed)
{
    HeardReceiver heard;
    ASSERT_NO_FATAL_FAILURE(startAndHearIt(heard));
    hubtest::Sender a, b;
    a.setNickName(QString::fromUtf8("手机A") + QChar(0x202E));
    b.setNickName(QString(QChar(0x200B)) + QChar(0x2060) + QChar(0x200E));
    ASSERT_TRUE(enterRoom(a, heard, "senderR"));
    ASSERT_TRUE(enterRoom(b, heard, "senderZ"));
    ASSERT_EQ(0, firstAnswer([&] { return a.command(heard.id, 1, QJsonObject(), kSenderIp); }).value("code").toInt(-1));
    ASSERT_EQ(0, firstAnswer([&] { return b.command(heard.id, 1, QJsonObject(), kSenderIp); }).value("code").toInt(-1));

    // Each toast as it shows (on a loaded machine the second may come after
    // the first is gone), against what it should read and what it would
    // read turned around or unnamed, ink pixel for pixel.
    const QString joined = QString::fromUtf8("已连接");
    QString turned = joined;
    std::reverse(turned.begin(), turned.end());
    const struct {
        QString right, wrong;
    } texts[] = {{QString::fromUtf8("手机A") + joined, QString::fromUtf8("手机A") + turned},
                 {"senderZ" + joined, joined}};
    bool read[2] = {false, false};
    // Found on the screen by their dark boxes, grab after grab: the
    // accessibility bus can answer slower than a toast stays.
    pumpUntil(
        [&] {
            const QImage screen = grabScreen();
            // Inside the window's frame, clear of the screen's black beside it.
            for (const QRect& t : darkBoxes(screen, m_window.adjusted(12, 12, -12, -12))) {
                const QImage ink = inkMask(screen, t.adjusted(6, 0, -6, 0), whiteInk);
                for (int i = 0; i < 2; ++i) {
                    if (read[i] || inkAgreement(ink, referenceInk(texts[i].right, 14, kToastFamily)) < 0.85)
                        continue;
                    read[i] = true;
                    keepShot(screen, QString("toasts-hostile-name-%1").arg(i));
                    const double right = overlap(ink, referenceInk(texts[i].right, 14, kToastFamily));
                    const double wrong = overlap(ink, referenceInk(texts[i].wrong, 14, kToastFamily));
                    EXPECT_GT(right, wrong + 0.2)
                        << "the toast at " << t.y() << " reads \"" << qPrintable(texts[i].wrong)
                        << "\" about as well (" << wrong << " against " << right << ")";
                }
            }
            return read[0] && read[1];
        },
        15000);
    EXPECT_TRUE(read[0]) << "no toast reads \"" << qPrintable(texts[0].right) << "\"";
    EXPECT_TRUE(read[1]) << "no toast names the sender whose name shows nothing by its id";
}

// Where the room reads the code: the digits, the line that asks for them
// and the QR code, as the screen shows them.
struct CodeParts {
    QRect digits, line, qr;
    std::vector<QRect> all() const { return {digits, line, qr}; }
};

// Every toast a run of joins and leaves showed, by its text, and whether
// any lay over the code, its line or the QR code.
struct ToastWatch {
    std::set<QString> texts;
    int joinsTold = 0;           // joins a toast told, singly or counted
    int overCode = 0;            // sightings of a toast over a part
    int partPixelsChanged = 0;   // pixels of the parts that looked different
    size_t most = 0;             // toasts shown at once
    QImage fullest;
};

class ToastFloods : public Toasts, public ::testing::WithParamInterface<QSize> {
protected:
    void SetUp() override
    {
        Toasts::SetUp();
        if (setUpStopped())
            return;
        ASSERT_TRUE(resizeScreen(GetParam().width(), GetParam().height()));
    }
    CodeParts codeParts()
    {
        return {element("filler", QStringLiteral("连接码")), element("label", QStringLiteral("请在发送端输入连接码")),
                element("push button", QStringLiteral("全屏显示二维码"))};
    }
    // Looks once: the toasts shown, their texts, whether any lies over a
    // part, and whether the parts look as they did before.
    void look(const CodeParts& parts, const QImage& before, ToastWatch& w)
    {
        const std::vector<QRect> toasts = shownToasts();
        const auto labels = m_a11y.elements("label", "*");
        const QImage screen = grabScreen();
        for (const QRect& t : toasts) {
            for (const QRect& p : parts.all())
                w.overCode += t.intersects(p) ? 1 : 0;
            for (const auto& l : labels)
                if (!l.name.isEmpty() && t.contains(l.rect))
                    w.texts.insert(l.name);
        }
        for (const QRect& p : parts.all()) {
            const QRect r = p.intersected(screen.rect());
            for (int y = r.top(); y <= r.bottom(); ++y)
                for (int x = r.left(); x <= r.right(); ++x)
                    w.partPixelsChanged += screen.pixel(x, y) != before.pixel(x, y);
        }
        if (toasts.size() > w.most) {
            w.most = toasts.size();
            w.fullest = screen;
        }
    }
    // What each text read says: joins told (a sender's own toast, or the
    // count of one that stands for a run); false for a text that is none of
    // the toasts of joining and leaving.
    static bool tally(const std::set<QString>& texts, int* joins)
    {
        static const QRegularExpression own(QStringLiteral("^(.+)(已连接|已离开)$"));
        static const QRegularExpression run(QStringLiteral("^(?:(\\d+) 台设备已连接)?(?:，)?(?:(\\d+) 台设备已离开)?$"));
        *joins = 0;
        for (const QString& t : texts) {
            const auto r = run.match(t);
            if (r.hasMatch() && !t.isEmpty()) {
                *joins += r.captured(1).toInt();
                continue;
            }
            const auto o = own.match(t);
            if (!o.hasMatch())
                return false;
            *joins += o.captured(2) == QStringLiteral("已连接") ? 1 : 0;
        }
        return true;
    }
};

// More joins at once than the window has places for: the toasts stack
// where the page has room, never over the code, its line or the QR code,
// and those that do not fit are told in one that counts them; every join
// is told, and the room is clear a few seconds after the last.
TEST_P(ToastFloods, ARoomJoiningAtOnceIsToldClearOfTheCode)
{
    HeardReceiver heard;
    ASSERT_NO_FATAL_FAILURE(startAndHearIt(heard));
    const CodeParts parts = codeParts();
    ASSERT_FALSE(parts.digits.isEmpty() || parts.line.isEmpty() || parts.qr.isEmpty());
    const QImage before = settledScreen();

    constexpr int kSenders = 14;
    std::vector<std::unique_ptr<hubtest::Sender>> senders;
    for (int i = 0; i < kSenders; ++i) {
        senders.push_back(std::make_unique<hubtest::Sender>());
        ASSERT_TRUE(enterRoom(*senders.back(), heard, "joiner" + std::to_string(i)));
    }
    // The room answers a command only once it has joined its room: the
    // first connect is asked until it is answered; then all the others at once.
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
    QElapsedTimer sinceLast;
    sinceLast.start();

    ToastWatch w;
    const bool cleared = pumpUntil(
        [&] {
            look(parts, before, w);
            return !w.texts.empty() && shownToasts().empty();
        },
        20000);
    const qint64 clearMs = sinceLast.elapsed();
    keepShot(w.fullest, QString("toasts-many-joins-%1").arg(GetParam().width()));
    EXPECT_EQ(w.overCode, 0) << "toasts seen over the code, its line or the QR code";
    EXPECT_EQ(w.partPixelsChanged, 0) << "the code, its line or the QR code looked different";
    EXPECT_GE(w.most, 2u) << "joins at once shown one at a time";
    int joins = 0;
    EXPECT_TRUE(tally(w.texts, &joins)) << qPrintable(QStringList(w.texts.begin(), w.texts.end()).join(", "));
    EXPECT_EQ(joins, kSenders) << "joins told: " << qPrintable(QStringList(w.texts.begin(), w.texts.end()).join(", "));
    ASSERT_TRUE(cleared) << "toasts still shown 20 s after the last join";
    EXPECT_LT(clearMs, 9000) << "the room was clear only " << clearMs << " ms after the last join";
}

// A flood as a careless or hostile room makes it: senders that log in,
// connect and leave ten times a second, and a connected sender that sends
// command 1 again and again, while a second sender keeps alive. The
// renewed sender is never announced again, and later neither it nor a
// command 2 of a sender that left already bring a toast; no toast lies over the code,
// its line or the QR code; the room is clear a few seconds after the last
// event; the receiver's memory stays flat; the keep-alives are answered.
TEST_P(ToastFloods, AFloodOfJoinsLeavesAndRenewalsLeavesTheRoomClearSoonAfter)
{
    HeardReceiver heard;
    ASSERT_NO_FATAL_FAILURE(startAndHearIt(heard));
    const CodeParts parts = codeParts();
    ASSERT_FALSE(parts.digits.isEmpty() || parts.line.isEmpty() || parts.qr.isEmpty());

    TimedSender renewer, bystander;
    ASSERT_EQ(0, connectToReceiver(renewer, heard, "renewer").value("code").toInt(-99));
    ASSERT_EQ(0, connectToReceiver(bystander, heard, "bystander").value("code").toInt(-99));
    // Their own toasts come and go before the flood.
    ASSERT_TRUE(pumpUntil([&] { return shownToasts().empty(); }, 15000));
    const QImage before = settledScreen();
    const double rssBefore = rssMiB(m_run->pid());
    ASSERT_GT(rssBefore, 0);

    KeepAliveWatcher keeper(bystander, heard.id, 100);
    constexpr int kJoiners = 80, kRenewals = 3000;
    std::atomic<int> joinersDone{0}, renewalsSent{0};
    std::atomic<bool> floodFailed{false};
    std::thread joiners([&] {
        const auto start = SteadyClock::now();
        for (int i = 0; i < kJoiners; ++i) {
            std::this_thread::sleep_until(start + std::chrono::milliseconds(100 * i));
            hubtest::Sender s;
            const std::string name = "flood" + std::to_string(i);
            if (!enterRoom(s, heard, name) ||
                s.send(heard.id, 1005,
                       QJsonDocument(QJsonObject{{"type", 1},
                                                 {"userId", QString::fromStdString(name)},
                                                 {"nickName", QString::fromStdString(name)},
                                                 {"id", "c"},
                                                 {"ip", kSenderIp},
                                                 {"data", QJsonObject()}})
                           .toJson(QJsonDocument::Compact)) != 0 ||
                !s.waitFor(1006, [](const hubtest::Sender::Message&) { return true; }, 10000) ||
                !s.leaveAndLogOut(heard.room.toStdString()))
                floodFailed = true;
            ++joinersDone;
        }
    });
    std::thread renewals([&] {
        const auto start = SteadyClock::now();
        for (int i = 0; i < kRenewals; ++i) {
            std::this_thread::sleep_until(start + std::chrono::microseconds(2500 * i));
            if (renewer.sendCommand(heard.id, 1, QString("renew-%1").arg(i), QJsonObject()))
                ++renewalsSent;
        }
    });

    ToastWatch w;
    pumpUntil(
        [&] {
            look(parts, before, w);
            return joinersDone == kJoiners && renewer.arrived("renew-") >= size_t(renewalsSent.load()) &&
                   renewalsSent == kRenewals;
        },
        90000);
    joiners.join();
    renewals.join();
    ASSERT_FALSE(floodFailed) << "a flooding sender could not log in, connect or leave";
    ASSERT_EQ(renewer.arrived("renew-"), size_t(kRenewals)) << "renewals unanswered";
    QElapsedTimer sinceLast;
    sinceLast.start();
    const bool cleared = pumpUntil(
        [&] {
            look(parts, before, w);
            return shownToasts().empty();
        },
        60000);
    const qint64 clearMs = sinceLast.elapsed();
    // Nothing shows up later either (nothing waited); nor for a few more
    // renewals and disconnects in the names of senders never seen.
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(renewer.sendCommand(heard.id, 1, QString("quiet-%1").arg(i), QJsonObject()));
    {
        // The last flooder left already: its command 2 afterwards (it still
        // holds its seat) does not tell the room once more.
        hubtest::Sender late;
        ASSERT_TRUE(enterRoom(late, heard, "flood" + std::to_string(kJoiners - 1)));
        EXPECT_EQ(0, late.command(heard.id, 2, QJsonObject()).value("code").toInt(-99));
    }
    ASSERT_TRUE(pumpUntil([&] { return renewer.arrived("quiet-") == 5; }, 10000));
    const bool stayedClear = !pumpUntil(
        [&] {
            look(parts, before, w);
            return !shownToasts().empty();
        },
        2500);
    const double rssAfter = rssMiB(m_run->pid());
    keeper.stop();
    pumpUntil([&] { return keeper.allAnswered(); }, 10000);
    KeepAliveFigures f;
    keeper.tally(f);
    keepShot(w.fullest, QString("toasts-flood-%1").arg(GetParam().width()));
    std::printf("%dx%d: %zu toasts at most, clear %lld ms after the last event, RSS %.0f -> %.0f MiB, "
                "keep-alive max %.0f ms\n",
                GetParam().width(), GetParam().height(), w.most, static_cast<long long>(clearMs), rssBefore,
                rssAfter, f.keepAliveMax());

    EXPECT_EQ(w.overCode, 0) << "toasts seen over the code, its line or the QR code";
    EXPECT_EQ(w.partPixelsChanged, 0) << "the code, its line or the QR code looked different";
    for (const QString& t : w.texts)
        EXPECT_FALSE(t.startsWith(QStringLiteral("renewer"))) << "the renewed sender was announced: "
                                                              << qPrintable(t);
    int joins = 0;
    EXPECT_TRUE(tally(w.texts, &joins)) << qPrintable(QStringList(w.texts.begin(), w.texts.end()).join(", "));
    EXPECT_TRUE(cleared) << "toasts still shown a minute after the last event";
    EXPECT_LT(clearMs, 9000) << "the room was clear only " << clearMs << " ms after the last event";
    EXPECT_TRUE(stayedClear) << "a toast came after the room was clear: "
                             << qPrintable(QStringList(w.texts.begin(), w.texts.end()).join(", "));
    EXPECT_LT(rssAfter - rssBefore, 40.0) << "the receiver grew by " << rssAfter - rssBefore << " MiB";
    EXPECT_EQ(f.keepAlivesAnswered, f.keepAlivesSent) << "keep-alives unanswered";
    EXPECT_LT(f.keepAliveMax(), 2000) << "a keep-alive waited " << f.keepAliveMax() << " ms";
}

INSTANTIATE_TEST_SUITE_P(Screens, ToastFloods, ::testing::Values(QSize(1280, 720), QSize(1920, 1080)),
                         [](const ::testing::TestParamInfo<QSize>& info) {
                             return std::to_string(info.param.width()) + "x" + std::to_string(info.param.height());
                         });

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
