// The mark that names the sender this screen goes out to, in the real
// Visorra program: a sender asks for the screen (15) and starts it (6);
// while the pictures go out to it the mark lies on top at the top of the
// screen, naming it, clear of the code window and the main window's title
// buttons; it goes when the sending ends: command 7, the sender's leave,
// its dropped connection (once the server noticed and the grace ended),
// and the end of the seat of a sender that left the room. At 1280 x 720
// and 1920 x 1080, on a bare X server, under openbox and under openbox with
// xcompmgr; where windows lie is read from the X server.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QFile>
#include <QJsonObject>

#include <algorithm>
#include <optional>

#include <QFontDatabase>
#include <QPainter>

#include "HubTestSupport.h"
#include "ProgramTestInk.h"
#include "ProgramTestInput.h"
#include "ProgramTestSender.h"
#include "ProgramTestSupport.h"
#include "RequireTool.h"
#include "WindowsProgramLook.h"
#include "WindowsProgramX11.h"

namespace {

using namespace apptest;

// The size the test's X server was started with (ProgramTestMain.cpp).
constexpr int kStartW = 3840;
constexpr int kStartH = 2160;
constexpr int kViewerPort = 22400;

const char* const kMainTitle = "Ryvane传屏";
const QString kTeacher = QString::fromUtf8("王老师的手机");
const QString kReceiving = QString::fromUtf8(" 正在接收本机画面");
const QString kControlling = QString::fromUtf8(" 正在控制本机");

bool markRed(QRgb c)
{
    return near(c, 0xc0, 0x39, 0x2b, 16);
}

bool markInk(QRgb c)
{
    return qRed(c) > 200 && qGreen(c) > 200 && qBlue(c) > 200;
}

// The cast out as it reaches the sender: datagrams counted at its port.
class PortCounter {
public:
    explicit PortCounter(int port)
    {
        m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(uint16_t(port));
        a.sin_addr.s_addr = htonl(INADDR_ANY);
        m_bound = m_fd >= 0 && ::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    ~PortCounter()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool bound() const { return m_bound; }
    // Datagrams that arrived so far.
    long count()
    {
        char buffer[2048];
        while (m_fd >= 0 && ::recv(m_fd, buffer, sizeof buffer, 0) >= 0)
            ++m_count;
        return m_count;
    }

private:
    int m_fd = -1;
    bool m_bound = false;
    long m_count = 0;
};

// The viewable top-level window whose title begins with text (Qt adds the
// program's name after it), from the X server.
std::optional<StackedWindow> windowStartingWith(const QString& text)
{
    const std::string prefix = text.toStdString();
    for (const StackedWindow& w : stackedTopLevels())
        if (w.title.compare(0, prefix.size(), prefix) == 0)
            return w;
    return std::nullopt;
}

struct Variant {
    const char* name;
    QSize screen;
    Desktop desktop;
};

void PrintTo(const Variant& v, std::ostream* os)
{
    *os << v.name;
}

class CastOutMark : public ProgramTest, public ::testing::WithParamInterface<Variant> {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        if (setUpStopped())
            return;
        m_tmp = makeTempDir("castout");
        ASSERT_FALSE(m_tmp.isEmpty());
        m_modeChanged = true;
        ASSERT_TRUE(switchOutputMode(GetParam().screen.width(), GetParam().screen.height()));
        ASSERT_NO_FATAL_FAILURE(apptest::startDesktop(GetParam().desktop, m_tmp, &m_desktop));
        if (setUpStopped())
            return;
        m_heard = startAndHear(*m_receiver, &m_run);
        ASSERT_TRUE(m_heard.heard()) << "no announcement heard";
        ASSERT_TRUE(pumpUntil(
            [&] {
                m_window = windowTitled(kMainTitle);
                return !m_window.isEmpty() && share(grabScreen(), titleBarOf(m_window), titleRed) > 0.9;
            },
            20000))
            << "no main window on the screen";
    }
    void TearDown() override
    {
        m_senders.clear();
        if (m_run) {
            m_run->kill(SIGTERM);
            m_run->wait(20000);
        }
        ProgramTest::TearDown();
        m_desktop.reset();
        if (m_modeChanged) {
            EXPECT_TRUE(restoreOutput(kStartW, kStartH, kScreenW, kScreenH)) << "the screen was not restored";
        }
        QDir(m_tmp).removeRecursively();
    }

    hubtest::Sender& addSender(const std::string& id, const QString& nickName)
    {
        m_senders.push_back(std::make_unique<hubtest::Sender>());
        m_senders.back()->setNickName(nickName);
        const QJsonObject reply = connectToReceiver(*m_senders.back(), m_heard, id);
        EXPECT_EQ(0, reply.value("code").toInt(-99)) << text(reply);
        return *m_senders.back();
    }

    // Commands 15 and 6 of sender; the code of 6.
    int startDesktop(hubtest::Sender& sender)
    {
        const QJsonObject granted =
            sender.command(m_heard.id, 15, QJsonObject{{"ip", kSenderIp}, {"airPort", kViewerPort}}, kSenderIp);
        if (granted.value("code").toInt(-99) != 0) {
            ADD_FAILURE() << "command 15: " << text(granted);
            return -99;
        }
        const int localPort = granted.value("data").toObject().value("airPort").toInt();
        return sender
            .command(m_heard.id, 6, QJsonObject{{"ip", kSenderIp}, {"airPort", kViewerPort}, {"port", localPort}},
                     kSenderIp)
            .value("code")
            .toInt(-99);
    }

    // The mark naming nickName, once it lies on the screen (the X server
    // has it viewable, nothing above it, its red box drawn with text in it).
    QRect waitForMark(const QString& nickName, int ms = 10000)
    {
        const QString title = nickName + kReceiving;
        QRect at;
        std::string why;
        pumpUntil(
            [&] {
                const auto w = windowStartingWith(title);
                if (!w)
                    return false;
                at = w->rect;
                const QImage screen = grabScreen();
                return onTopOfItsPlace(title.toStdString(), &why) && share(screen, at.adjusted(2, 2, -2, -2), markRed) > 0.5 &&
                       countPixels(screen, at, markInk) > 30;
            },
            ms);
        if (!windowStartingWith(title)) {
            ADD_FAILURE() << "no mark \"" << title.toStdString() << "\" on the screen";
            return QRect();
        }
        EXPECT_TRUE(why.empty()) << why;
        return at;
    }

    // Whether the mark's window is gone and its place no longer red.
    bool markGone(const QRect& at)
    {
        return !anyMark() &&
               share(grabScreen(), at.adjusted(2, 2, -2, -2), markRed) < 0.05;
    }
    static bool anyMark()
    {
        const std::string tail = kReceiving.toStdString();
        for (const StackedWindow& w : stackedTopLevels())
            if (w.title.find(tail) != std::string::npos)
                return true;
        return false;
    }

    // Where the floating code window lies (the one window of its sizes).
    QRect codeWindow()
    {
        for (const QRect& r : viewableTopLevels())
            if (r.size() == QSize(260, 90) || r.size() == QSize(200, 70))
                return r;
        return QRect();
    }

    QString m_tmp;
    bool m_modeChanged = false;
    std::unique_ptr<ManagedDesktop> m_desktop;
    HeardReceiver m_heard;
    Process* m_run = nullptr;
    QRect m_window;
    std::vector<std::unique_ptr<hubtest::Sender>> m_senders;
};

// 15 and 6: the mark names the teacher's phone while the pictures go out,
// where it belongs; a second sender gets no mouse meanwhile; 7 ends it,
// and the sender's leave ends the next one.
TEST_P(CastOutMark, NamesTheReceiverWhileThePicturesGoOutAndGoesWithTheirEnd)
{
    const QSize screen = GetParam().screen;
    hubtest::Sender& teacher = addSender("senderA", kTeacher);
    hubtest::Sender& other = addSender("senderB", "Bob");
    PortCounter packets(kViewerPort);
    ASSERT_TRUE(packets.bound());
    EXPECT_FALSE(anyMark()) << "a mark before anything goes out";

    ASSERT_EQ(0, startDesktop(teacher));
    const QRect mark = waitForMark(kTeacher);
    ASSERT_FALSE(mark.isEmpty());
    EXPECT_LE(std::abs(mark.center().x() - screen.width() / 2), 2) << mark.x() << " wide " << mark.width();
    EXPECT_GE(mark.top(), 0);
    EXPECT_LT(mark.bottom(), 90);
    EXPECT_TRUE(QRect(QPoint(0, 0), screen).contains(mark));
    const QRect code = codeWindow();
    EXPECT_FALSE(code.isEmpty()) << "no code window";
    EXPECT_FALSE(mark.intersects(code)) << "the mark covers the code window";
    m_window = windowTitled(kMainTitle);
    const QRect bar = titleBarOf(m_window);
    const QRect buttons(bar.right() - 110, bar.top(), 111, bar.height());
    EXPECT_FALSE(mark.intersects(buttons)) << "the mark covers the title buttons";

    // It stays while the pictures go out to the sender.
    const long before = packets.count();
    EXPECT_TRUE(holdsOverConsecutiveGrabs(
        [&](const QImage& s) {
            packets.count();
            return windowStartingWith(kTeacher + kReceiving).has_value() && share(s, mark.adjusted(2, 2, -2, -2), markRed) > 0.5;
        },
        8))
        << "the mark left while the screen went out";
    EXPECT_GT(packets.count() - before, 20) << "the pictures do not go out";

    // Nobody else gets the mouse meanwhile, and no control badge shows.
    EXPECT_EQ(-1003, other.command(m_heard.id, 8, QJsonObject(), kSenderIp).value("code").toInt(-99));
    pumpFor(300);
    EXPECT_FALSE(windowStartingWith("Bob" + kControlling).has_value());
    EXPECT_TRUE(windowStartingWith(kTeacher + kReceiving).has_value());

    // 7: the sending ends, and the mark with it.
    EXPECT_EQ(0, teacher.command(m_heard.id, 7, QJsonObject(), kSenderIp).value("code").toInt(-99));
    EXPECT_TRUE(pumpUntil([&] { return markGone(mark); }, 5000)) << "the mark stays after command 7";
    pumpFor(500);
    const long stopped = packets.count();
    pumpFor(1000);
    EXPECT_LE(packets.count() - stopped, 2) << "the pictures still go out";

    // Again, then the sender leaves the room.
    ASSERT_EQ(0, startDesktop(teacher));
    const QRect again = waitForMark(kTeacher);
    ASSERT_FALSE(again.isEmpty());
    ASSERT_TRUE(teacher.leaveAndLogOut(m_heard.room.toStdString()));
    EXPECT_TRUE(pumpUntil([&] { return markGone(again); }, 5000)) << "the mark stays after the sender left";
    EXPECT_TRUE(m_run->running());
}

INSTANTIATE_TEST_SUITE_P(Screens, CastOutMark,
                         ::testing::Values(Variant{"bare_1280x720", {1280, 720}, kBare},
                                           Variant{"bare_1920x1080", {1920, 1080}, kBare},
                                           Variant{"openbox_1280x720", {1280, 720}, kOpenbox},
                                           Variant{"openbox_1920x1080", {1920, 1080}, kOpenbox},
                                           Variant{"openbox_xcompmgr_1280x720", {1280, 720}, kComposited},
                                           Variant{"openbox_xcompmgr_1920x1080", {1920, 1080}, kComposited}),
                         [](const ::testing::TestParamInfo<Variant>& info) { return std::string(info.param.name); });

class CastOutMarkEnds : public CastOutMark {};

// A sender whose connection drops: the mark stays through the grace and
// goes once it ended. A sender that left the room and still asks within its
// seat's grace: the screen goes out to it, named, until the seat frees.
TEST_P(CastOutMarkEnds, ADroppedSenderAndTheEndOfALeftSendersSeatEndIt)
{
    hubtest::Sender& dropping = addSender("dropper", "Dropper");
    PortCounter packets(kViewerPort);
    ASSERT_TRUE(packets.bound());
    ASSERT_EQ(0, startDesktop(dropping));
    const QRect dropped = waitForMark("Dropper");
    ASSERT_FALSE(dropped.isEmpty());
    dropping.close();
    // The server notices the silence, then the receiver holds the seat
    // for its grace.
    EXPECT_TRUE(pumpUntil([&] { return markGone(dropped); }, 90000)) << "the mark stays after the drop";
    pumpFor(500);
    long stopped = packets.count();
    pumpFor(1000);
    EXPECT_LE(packets.count() - stopped, 2) << "the pictures still go out after the drop";

    hubtest::Sender& leaving = addSender("leaver", "Leaver");
    ASSERT_TRUE(leaving.leaveGroup(m_heard.room.toStdString()));
    ASSERT_TRUE(m_receiver->waitForLog(0, "\"leaver\" disconnect", 5000));
    ASSERT_EQ(0, startDesktop(leaving));
    const QRect left = waitForMark("Leaver");
    ASSERT_FALSE(left.isEmpty());
    EXPECT_TRUE(pumpUntil([&] { return markGone(left); }, 20000)) << "the mark stays after the seat freed";
    pumpFor(500);
    stopped = packets.count();
    pumpFor(1000);
    EXPECT_LE(packets.count() - stopped, 2) << "the pictures still go out after the seat freed";
    EXPECT_TRUE(m_run->running());
}

INSTANTIATE_TEST_SUITE_P(Screens, CastOutMarkEnds, ::testing::Values(Variant{"bare_1280x720", {1280, 720}, kBare}),
                         [](const ::testing::TestParamInfo<Variant>& info) { return std::string(info.param.name); });

// The mark's words as the screen shows them: its white ink, against text
// drawn here in the interface font as the mark draws it (14 px, bold).
class CastOutMarkNames : public CastOutMark {
protected:
    static QImage markInkOf(const QImage& screen, const QRect& mark)
    {
        return inkMask(screen, mark.adjusted(2, 2, -2, -2), markInk);
    }
    static QImage drawnInk(const QString& text)
    {
        static const QString family = QFontDatabase::applicationFontFamilies(
            QFontDatabase::addApplicationFont("/usr/share/fonts/truetype/wqy/wqy-microhei.ttc")).value(0);
        QFont font(family);
        font.setPixelSize(14);
        font.setBold(true);
        QImage image(QFontMetrics(font).horizontalAdvance(text) + 20, 40, QImage::Format_RGB32);
        image.fill(QColor(0xc0, 0x39, 0x2b));
        QPainter p(&image);
        p.setFont(font);
        p.setPen(Qt::white);
        p.drawText(image.rect(), Qt::AlignCenter, text);
        p.end();
        return inkMask(image, image.rect(), markInk);
    }
    // Ink in both masks against ink in either, pixel for pixel, the best
    // over shifts of one pixel of the whole mask: the same glyphs in another
    // order differ here, where a tolerance per pixel would blur them.
    static double sameInk(const QImage& a, const QImage& b)
    {
        auto inkAt = [](const QImage& m, int x, int y) {
            return x >= 0 && y >= 0 && x < m.width() && y < m.height() && qGray(m.pixel(x, y)) > 0;
        };
        double best = 0;
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                int both = 0, either = 0;
                for (int y = -1; y <= std::max(a.height(), b.height()); ++y)
                    for (int x = -1; x <= std::max(a.width(), b.width()); ++x) {
                        const bool inA = inkAt(a, x, y), inB = inkAt(b, x - dx, y - dy);
                        both += inA && inB;
                        either += inA || inB;
                    }
                if (either)
                    best = std::max(best, double(both) / either);
            }
        return best;
    }
    // How well the mark at reads text, and how well it reads what it would
    // show with its words turned around: the first must read (every pixel
    // of ink within one of the other's), and match pixel for pixel far
    // better than the second.
    void expectReads(const QRect& at, const QString& text, const QString& turned, const char* what)
    {
        const QImage screen = grabScreen();
        const QImage ink = markInkOf(screen, at);
        const double reads = inkAgreement(ink, drawnInk(text));
        const double right = sameInk(ink, drawnInk(text));
        const double wrong = sameInk(ink, drawnInk(turned));
        EXPECT_GT(reads, 0.95) << what << ": the mark does not read \"" << text.toStdString() << "\" (" << reads << ")";
        EXPECT_GT(right, wrong + 0.25) << what << ": the mark reads \"" << turned.toStdString() << "\" about as well ("
                                       << wrong << " against " << right << ")";
    }
};

// A name with a right-to-left override left open: the mark's own words
// after it stay in their order; a name of zero-width characters only: the
// mark names the sender by its id. The two in turn, through commands 15,
// 6 and 7, read off the screen.
TEST_P(CastOutMarkNames, ASendersNameNeitherTurnsTheMarksWordsAroundNorHidesWhoReceives)
{
    VISORRA_REQUIRE_TOOL(QFile::exists("/usr/share/fonts/truetype/wqy/wqy-microhei.ttc"),
                         "the interface font (Debian package fonts-wqy-microhei)");
    const QString phone = QString::fromUtf8("手机A");
    const QString words = QString::fromUtf8("正在接收本机画面");
    QString backwards = words;
    std::reverse(backwards.begin(), backwards.end());

    hubtest::Sender& turning = addSender("senderR", phone + QChar(0x202E));
    ASSERT_EQ(0, startDesktop(turning));
    const QRect mark = waitForMark(phone);
    ASSERT_FALSE(mark.isEmpty());
    expectReads(mark, phone + " " + words, phone + backwards + " ", "an override left open");
    EXPECT_EQ(0, turning.command(m_heard.id, 7, QJsonObject(), kSenderIp).value("code").toInt(-99));
    ASSERT_TRUE(pumpUntil([&] { return markGone(mark); }, 5000)) << "the mark stays after command 7";

    const QString blank = QString(QChar(0x200B)) + QChar(0x2060) + QChar(0x200E);
    hubtest::Sender& unseen = addSender("senderZ", blank);
    ASSERT_EQ(0, startDesktop(unseen));
    const QRect named = waitForMark("senderZ");
    ASSERT_FALSE(named.isEmpty()) << "the mark does not name the sender whose name shows nothing by its id";
    expectReads(named, "senderZ " + words, " " + words, "a name of zero-width characters");
    EXPECT_TRUE(m_run->running());
}

INSTANTIATE_TEST_SUITE_P(Screens, CastOutMarkNames,
                         ::testing::Values(Variant{"bare_1280x720", {1280, 720}, kBare},
                                           Variant{"openbox_1920x1080", {1920, 1080}, kOpenbox}),
                         [](const ::testing::TestParamInfo<Variant>& info) { return std::string(info.param.name); });

}  // namespace
