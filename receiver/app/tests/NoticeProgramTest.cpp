// The join notices of the real Visorra, judged where the X server puts the
// main window: a room that joins at once, more than the window has places
// for, costs the receiver's GUI thread next to nothing while the notices
// wait their turn; and the notices keep clear of the home page's help "?"
// at every screen size, without a window manager, under openbox and under
// openbox with a compositor.
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>
#include <unistd.h>

#include "ProgramTestSender.h"
#include "RoomViewTestSupport.h"
#include "WindowsProgramX11.h"

namespace {

using namespace apptest;

// The CPU time (user and system) one thread of a process has used, in s.
double threadCpuSeconds(pid_t pid, pid_t tid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid) + "/stat");
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // After the name in brackets: state is field 3, utime 14, stime 15.
    const size_t close = all.rfind(')');
    if (close == std::string::npos)
        return -1;
    std::istringstream rest(all.substr(close + 2));
    std::string field;
    double ticks = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i)
        if (i >= 14)
            ticks += std::stod(field);
    return ticks / double(sysconf(_SC_CLK_TCK));
}

class Notices : public RoomViewTest {
protected:
    // Starts the receiver and hears it; the main window is where the X
    // server has it, with its red title bar seen there.
    void startAndHear(const QSize& screen)
    {
        ASSERT_TRUE(resizeScreen(screen.width(), screen.height()));
        hubtest::AnnounceListener announcements;
        ASSERT_TRUE(announcements.bound());
        const auto bus = m_a11y.programEnvironment();
        m_run = m_receiver->start({}, bus);
        ASSERT_TRUE(m_receiver->waitForLog(0, "splash ========== main window shown", 20000));
        int red = 0;
        if (!pumpUntil(
                [&] {
                    m_window = windowTitled(kMainWindowName.toStdString());
                    red = m_window.isEmpty() ? 0 : countPixels(grabScreen(), titleBarOf(m_window), titleRed);
                    return red > 20000;
                },
                20000)) {
            keepShot(grabScreen(), "notices-no-main-window");
            FAIL() << "no main window seen: " << red << " red pixels in the title bar at (" << m_window.x() << ", "
                   << m_window.y() << ")";
        }
        ASSERT_TRUE(m_receiver->waitForOutput(0, "Upload address: http"));
        m_heard = hearReceiver(announcements);
        ASSERT_TRUE(m_heard.heard());
    }

    // Where a widget of the main window lies on the screen: its place in
    // the window (as the window's widgets report it) from where the X
    // server has the window.
    std::vector<QRect> inWindow(const QString& role, const QString& name)
    {
        const std::vector<QRect> window = m_a11y.find(kWindowRole, kMainWindowName);
        std::vector<QRect> found;
        if (window.size() != 1)
            return found;
        for (const QRect& r : m_a11y.find(role, name))
            found.push_back(r.translated(m_window.topLeft() - window.front().topLeft()));
        return found;
    }

    // n senders in the room, the first connected; the others connect all
    // at once, answered before this returns.
    void joinAtOnce(int n, const std::string& prefix)
    {
        for (int i = 0; i < n; ++i) {
            m_senders.push_back(std::make_unique<hubtest::Sender>());
            ASSERT_TRUE(enterRoom(*m_senders.back(), m_heard, prefix + std::to_string(i)));
        }
        hubtest::Sender& first = *m_senders[m_senders.size() - n];
        ASSERT_EQ(0, firstAnswer([&] { return first.command(m_heard.id, 1, QJsonObject(), kSenderIp); })
                         .value("code")
                         .toInt(-1));
        for (int i = 1; i < n; ++i) {
            const QString user = QString::fromStdString(prefix + std::to_string(i));
            const QJsonObject request{{"type", 1},     {"userId", user},     {"nickName", user + "-name"},
                                      {"id", "connect"}, {"ip", kSenderIp}, {"data", QJsonObject()}};
            ASSERT_EQ(0, m_senders[m_senders.size() - n + i]->send(
                             m_heard.id, 1005, QJsonDocument(request).toJson(QJsonDocument::Compact)));
        }
        for (int i = 1; i < n; ++i)
            ASSERT_TRUE(m_senders[m_senders.size() - n + i]->waitFor(
                1006, [](const hubtest::Sender::Message&) { return true; }, 15000))
                << i;
    }

    // The texts of the notices shown now.
    std::set<QString> shownTexts()
    {
        std::set<QString> texts;
        const auto labels = m_a11y.elements("label", "*");
        for (const QRect& t : m_a11y.find(kToastRole, kToast))
            for (const auto& l : labels)
                if (!l.name.isEmpty() && t.contains(l.rect))
                    texts.insert(l.name);
        return texts;
    }

    static inline const QString kToastRole = QStringLiteral("filler");
    static inline const QString kToast = QStringLiteral("提示");

    HeardReceiver m_heard;
    std::vector<std::unique_ptr<hubtest::Sender>> m_senders;
};

// Fourteen joins at once: a few notices show, the others wait their turn.
// While they wait the GUI thread sleeps: a line that looked for a place
// again and again would spend the whole period.
TEST_F(Notices, NoticesWaitingTheirTurnCostTheGuiThreadNextToNothing)
{
    ASSERT_NO_FATAL_FAILURE(startAndHear(QSize(1280, 720)));
    ASSERT_NO_FATAL_FAILURE(joinAtOnce(14, "joiner"));
    std::set<QString> before;
    ASSERT_TRUE(pumpUntil([&] { return !(before = shownTexts()).empty(); }, 15000)) << "no notice shown";

    // Nothing of the test asks the receiver anything meanwhile.
    const pid_t pid = m_run->pid();
    const double cpuBefore = threadCpuSeconds(pid, pid);
    ASSERT_GE(cpuBefore, 0);
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    const double cpu = threadCpuSeconds(pid, pid) - cpuBefore;
    const double period = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    // Notices did wait: one that was not shown before comes later.
    std::set<QString> later;
    const bool cameLater = pumpUntil(
        [&] {
            for (const QString& t : shownTexts())
                if (!before.count(t))
                    later.insert(t);
            return !later.empty();
        },
        20000);
    std::printf("the GUI thread used %.2f s of CPU in %.2f s while notices waited\n", cpu, period);
    EXPECT_TRUE(cameLater) << "no notice waited: " << qPrintable(QStringList(before.begin(), before.end()).join(", "));
    EXPECT_LT(cpu, 0.3 * period) << "the GUI thread used " << cpu << " s of CPU in " << period << " s";
}

struct Case {
    Desktop desktop;
    QSize screen;
};

void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.desktop.name << " " << c.screen.width() << "x" << c.screen.height();
}

class NoticesUnder : public Notices, public ::testing::WithParamInterface<Case> {
protected:
    void SetUp() override
    {
        Notices::SetUp();
        if (setUpStopped())
            return;
        if (GetParam().desktop.managed) {
            // The screen's size first: openbox takes the work area from it.
            ASSERT_TRUE(resizeScreen(GetParam().screen.width(), GetParam().screen.height()));
        }
        ASSERT_NO_FATAL_FAILURE(startDesktop(GetParam().desktop, m_tmp, &m_desktop));
    }
    void TearDown() override
    {
        Notices::TearDown();
        m_desktop.reset();
    }

    QTemporaryDir m_logs;
    const QString m_tmp = m_logs.path();
    std::unique_ptr<ManagedDesktop> m_desktop;
};

// Joins told while the home page shows: no notice lies over the help "?",
// which keeps its look on the screen the whole time.
TEST_P(NoticesUnder, JoinNoticesLeaveTheHelpButtonFree)
{
    ASSERT_NO_FATAL_FAILURE(startAndHear(GetParam().screen));
    std::vector<QRect> help;
    ASSERT_TRUE(pumpUntil([&] { return (help = inWindow("push button", QStringLiteral("帮助"))).size() == 1; }, 10000))
        << "no help button:\n" << qPrintable(m_a11y.dump());
    const QRect helpRect = help.front();
    ASSERT_TRUE(m_window.contains(helpRect));
    const QImage before = settledScreen();

    // What the X server shows decides: a notice is a dark box where the
    // window was bright; the button's pixels must stay as they were. Where
    // the window's widgets say the notices are is asked now and then too
    // (it is slow on a busy machine, the screen is not).
    auto dark = [](QRgb c) { return qRed(c) < 100 && qGreen(c) < 100 && qBlue(c) < 100; };
    auto noticeShows = [&](const QImage& screen) {
        int n = 0;
        const QRect w = m_window.intersected(screen.rect());
        for (int y = w.top(); y <= w.bottom(); y += 2)
            for (int x = w.left(); x <= w.right(); x += 2)
                n += dark(screen.pixel(x, y)) && !dark(before.pixel(x, y));
        return n > 1000;  // a notice is 260 x 50, a quarter of its pixels looked at
    };
    int seen = 0, over = 0, changed = 0, placesRead = 0;
    QImage shot;
    auto look = [&] {
        const QImage screen = grabScreen();
        const QRect r = helpRect.intersected(screen.rect());
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                changed += screen.pixel(x, y) != before.pixel(x, y);
        const bool shows = noticeShows(screen);
        if (!shows)
            return false;
        if (seen++ % 3 == 0) {
            ++placesRead;
            for (const QRect& n : inWindow(kToastRole, kToast))
                over += n.intersects(helpRect) ? 1 : 0;
        }
        if (shot.isNull() || changed > 0)
            shot = screen;
        return true;
    };
    // One sender, then a few at once (the notices stack downwards).
    ASSERT_NO_FATAL_FAILURE(joinAtOnce(1, "single"));
    pumpUntil([&] { return !look() && seen > 0; }, 15000);
    ASSERT_GT(seen, 0) << "no join notice seen";
    ASSERT_NO_FATAL_FAILURE(joinAtOnce(4, "group"));
    const int seenBefore = seen;
    const bool cleared = pumpUntil([&] { return !look() && seen > seenBefore; }, 20000);
    keepShot(shot, QString("notices-help-%1-%2").arg(GetParam().desktop.name).arg(GetParam().screen.width()));
    EXPECT_GT(seen, seenBefore) << "no notice of the group seen";
    EXPECT_TRUE(cleared) << "notices still shown 20 s after the joins";
    EXPECT_GT(placesRead, 0);
    EXPECT_EQ(over, 0) << over << " sightings of a notice over the help button at (" << helpRect.x() << ", "
                       << helpRect.y() << ")";
    EXPECT_EQ(changed, 0) << changed << " pixels of the help button looked different while notices showed";
}

INSTANTIATE_TEST_SUITE_P(Desktops, NoticesUnder,
                         ::testing::Values(Case{kBare, QSize(1280, 720)}, Case{kBare, QSize(1920, 1080)},
                                           Case{kOpenbox, QSize(1280, 720)}, Case{kOpenbox, QSize(1920, 1080)},
                                           Case{kComposited, QSize(1280, 720)},
                                           Case{kComposited, QSize(1920, 1080)}),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return std::string(info.param.desktop.name) + "_" +
                                    std::to_string(info.param.screen.width()) + "x" +
                                    std::to_string(info.param.screen.height());
                         });

}  // namespace
