// A sender's request to open a document it uploaded (command 17) in the
// real Visorra when the desktop cannot open it: the sender's answer stays
// code 0, and the room sees a notice, read off the screen clear of the
// code, that no program opens that kind of file or that the file could not
// be opened; a document the desktop opens brings no notice. Requests again
// and again open the file once and tell the room once, and the opener
// runs a few at a time. The desktop's opener is a stand-in xdg-open on the
// receiver's PATH that answers as the real one does on a machine without a
// PDF viewer.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QUrl>

#include <set>
#include <thread>

#include "ProgramTestFlood.h"
#include "ProgramTestSender.h"
#include "RoomViewTestSupport.h"
#include "WindowsProgramX11.h"

namespace {

using namespace apptest;

class OpenDocument : public RoomViewTest {
protected:
    void SetUp() override
    {
        RoomViewTest::SetUp();
        if (setUpStopped())
            return;
        VISORRA_REQUIRE_TOOL(haveProgram("curl"), "curl");
    }
    bool needsInterfaceFont() const override { return true; }

    // The desktop's opener: records what it was asked, prints what it
    // prints, and ends with code.
    void desktopOpener(const QByteArray& prints, int code)
    {
        const QString opener = m_receiver->root() + "/tools/xdg-open";
        writeText(opener, "#!/bin/sh\nprintf '%s\\n' \"$*\" >> \"" + m_receiver->opened().toUtf8() + "\"\n" +
                              (prints.isEmpty() ? QByteArray() : "echo \"" + prints + "\" >&2\n") +
                              "exit " + QByteArray::number(code) + "\n");
        ::chmod(opener.toLocal8Bit().constData(), 0755);
    }
    // The digits, the line that asks for them and the QR code.
    std::vector<QRect> codeParts()
    {
        return {element("filler", QStringLiteral("连接码")), element("label", QStringLiteral("请在发送端输入连接码")),
                element("push button", QStringLiteral("全屏显示二维码"))};
    }
    // The toasts that speak of opening a file (the sender's connect has
    // one of its own), with their texts.
    std::vector<AccessibilityBus::Element> noticesShown() const
    {
        std::vector<AccessibilityBus::Element> texts;
        const auto toasts = m_a11y.find("filler", QStringLiteral("提示"));
        for (const auto& l : m_a11y.elements("label", "*"))
            for (const QRect& t : toasts)
                if (l.name.contains(QStringLiteral("打开")) && t.contains(l.rect))
                    texts.push_back({l.name, t});
        return texts;
    }
};

TEST_F(OpenDocument, ADocumentTheDesktopCannotOpenBringsANoticeAndTheSenderCodeZero)
{
    const QString name = QString::fromUtf8("作业.pdf");
    const QString noProgram = QString::fromUtf8("没有可以打开此类文件的程序：作业.pdf");
    const QString notOpened = QString::fromUtf8("无法打开文件：作业.pdf");
    struct Case {
        const char* what;
        QByteArray prints;
        int code;
        QString notice;  // empty: none
        QSize screen;
    } cases[] = {
        {"no application for PDF", "xdg-open: no method available for opening", 3, noProgram, QSize(1280, 720)},
        {"no application for PDF, a large screen", "xdg-open: no method available for opening", 3, noProgram,
         QSize(1920, 1080)},
        {"the application failed to start", "", 4, notOpened, QSize(1280, 720)},
        {"the application failed to start, a large screen", "", 4, notOpened, QSize(1920, 1080)},
        {"opened", "", 0, QString(), QSize(1280, 720)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(restartFresh());
        ASSERT_TRUE(resizeScreen(c.screen.width(), c.screen.height()));
        writeText(m_receiver->settingsFile(), "[main]\nselfStart=false\n");
        desktopOpener(c.prints, c.code);
        hubtest::AnnounceListener announcements;
        ASSERT_TRUE(announcements.bound());
        startReceiver();
        const HeardReceiver heard = hearReceiver(announcements);
        ASSERT_TRUE(heard.heard());
        hubtest::Sender sender;
        const QJsonObject connect = connectToReceiver(sender, heard);
        ASSERT_EQ(0, connect.value("code").toInt(-99)) << text(connect);

        const QString upload = m_receiver->root() + "/" + name;
        writeText(upload, "%PDF-1.4\n% homework\n");
        const QJsonObject up = uploadWithCurl("senderA", upload);
        ASSERT_EQ(0, up.value("code").toInt(-99)) << text(up);
        const QJsonObject reply =
            sender.command(heard.id, 17, QJsonObject{{"url", uploadedUrl(up)}}, kSenderIp);
        EXPECT_EQ(0, reply.value("code").toInt(-99)) << text(reply);
        // The desktop gets it as a file URL.
        ASSERT_TRUE(pumpUntil(
            [&] {
                return QUrl(readText(m_receiver->opened()).trimmed()).toLocalFile() ==
                       m_receiver->filesFolder() + "/senderA/" + name;
            },
            10000))
            << "the desktop was not asked to open it: " << qPrintable(readText(m_receiver->opened()));

        if (c.notice.isEmpty()) {
            // The opener has ended (it was asked and answered at once): a
            // notice would show within these grabs.
            ASSERT_TRUE(holdsOverConsecutiveGrabs([&](const QImage&) { return noticesShown().empty(); }, 8))
                << "a notice for a document that was opened";
            continue;
        }
        std::vector<AccessibilityBus::Element> shown;
        ASSERT_TRUE(pumpUntil([&] { return (shown = noticesShown()).size() == 1; }, 10000))
            << "no notice:\n" << qPrintable(m_a11y.dump());
        EXPECT_EQ(shown.front().name, c.notice);
        const QImage screen = settledScreen(1000);
        keepShot(screen, QString("open-document-%1-%2").arg(c.code).arg(c.screen.width()));
        // It lies on the main window, clear of the code, its line and the
        // QR code, and reads its text there.
        EXPECT_TRUE(m_window.contains(shown.front().rect));
        for (const QRect& part : codeParts())
            EXPECT_FALSE(shown.front().rect.intersects(part)) << "the notice lies over the code, its line or the QR code";
        const QImage ink = inkMask(screen, shown.front().rect.adjusted(6, 6, -6, -6), whiteInk);
        EXPECT_GT(inkAgreement(ink, referenceInk(c.notice, 14, kToastFamily)), 0.85) << "the notice does not read "
                                                                                      << qPrintable(c.notice);
        EXPECT_TRUE(m_receiver->stderrOf(0).contains("openDocument failed")) << "the log does not say why";
    }
}


// A slow desktop opener (it answers after a second, as xdg-open does while
// it looks for an application) that notes when each run starts and ends.
class OpenDocumentFloods : public OpenDocument, public ::testing::WithParamInterface<QSize> {
protected:
    QString openerLog() const { return m_receiver->root() + "/opener.log"; }
    void slowOpener(int code)
    {
        const QString opener = m_receiver->root() + "/tools/xdg-open";
        const QByteArray log = openerLog().toUtf8();
        writeText(opener, "#!/bin/sh\necho \"start $$ $1\" >> \"" + log + "\"\nsleep 1\necho \"end $$\" >> \"" + log +
                              "\"\nexit " + QByteArray::number(code) + "\n");
        ::chmod(opener.toLocal8Bit().constData(), 0755);
    }
    // The receiver on a screen of the test's size, its opener one that
    // takes a second and exits with 3, started and heard on announcements.
    void startWithSlowOpener(hubtest::AnnounceListener& announcements, HeardReceiver* heard)
    {
        ASSERT_TRUE(resizeScreen(GetParam().width(), GetParam().height()));
        writeText(m_receiver->settingsFile(), "[main]\nselfStart=false\n");
        slowOpener(3);
        ASSERT_TRUE(announcements.bound());
        startReceiver();
        *heard = hearReceiver(announcements);
        ASSERT_TRUE(heard->heard());
    }
    // From the opener's log: how many runs started, for a file whose URL
    // ends in name (any when empty), and the most that ran at once.
    int openerStarts(const QString& name = QString()) const
    {
        int n = 0;
        for (const QString& line : readText(openerLog()).split('\n'))
            if (line.startsWith("start ") && (name.isEmpty() || QUrl(line.section(' ', 2)).toLocalFile().endsWith("/" + name)))
                ++n;
        return n;
    }
    int mostAtOnce() const
    {
        int running = 0, most = 0;
        for (const QString& line : readText(openerLog()).split('\n')) {
            running += line.startsWith("start ") ? 1 : line.startsWith("end ") ? -1 : 0;
            most = std::max(most, running);
        }
        return most;
    }
    // Looks at the notices shown: none over the code's parts; the most at
    // once and their texts.
    void lookAtNotices(const std::vector<QRect>& parts, size_t* most, std::set<QString>* texts, int* overCode)
    {
        const auto shown = noticesShown();
        *most = std::max(*most, shown.size());
        for (const auto& n : shown) {
            texts->insert(n.name);
            for (const QRect& p : parts)
                *overCode += n.rect.intersects(p) ? 1 : 0;
        }
    }
};

// One sender asks 150 times in two seconds to open the same document that
// no program opens, on past the end of the opener's run (a second): it
// gets code 0 each time, the desktop's opener runs once (being opened, then
// opened a moment ago), and the room sees one notice, clear of the code.
// Then five senders ask at once for a document each: the opener runs at
// most three at a time and each document is still opened once. A second
// sender's keep-alives are answered all the while.
TEST_P(OpenDocumentFloods, RequestsAgainAndAgainOpenOnceAFewAtATimeAndTellOnce)
{
    hubtest::AnnounceListener announcements;
    HeardReceiver heard;
    ASSERT_NO_FATAL_FAILURE(startWithSlowOpener(announcements, &heard));
    const std::vector<QRect> parts = codeParts();
    for (const QRect& p : parts)
        ASSERT_FALSE(p.isEmpty());

    const char* const names[] = {"senderA", "senderB", "senderC", "senderD", "senderE"};
    std::vector<std::unique_ptr<TimedSender>> senders;
    std::vector<QString> urls;
    for (const char* name : names) {
        senders.push_back(std::make_unique<TimedSender>());
        ASSERT_EQ(0, connectToReceiver(*senders.back(), heard, name).value("code").toInt(-99)) << name;
    }
    TimedSender bystander;
    ASSERT_EQ(0, connectToReceiver(bystander, heard, "bystander").value("code").toInt(-99));
    const QString homework = QString::fromUtf8("作业.pdf");
    {
        const QString file = m_receiver->root() + "/" + homework;
        writeText(file, "%PDF-1.4\n% homework\n");
        const QJsonObject up = uploadWithCurl("senderA", file);
        ASSERT_EQ(0, up.value("code").toInt(-99)) << text(up);
        urls.push_back(uploadedUrl(up));
    }
    for (int i = 0; i < 5; ++i) {
        const QString file = m_receiver->root() + QString("/doc%1.pdf").arg(i);
        writeText(file, "%PDF-1.4\n% notes\n");
        const QJsonObject up = uploadWithCurl(names[i], file);
        ASSERT_EQ(0, up.value("code").toInt(-99)) << text(up);
        urls.push_back(uploadedUrl(up));
    }
    // The connects' own toasts go first.
    ASSERT_TRUE(m_a11y.waitGone("filler", QStringLiteral("提示"), 15000));

    KeepAliveWatcher keeper(bystander, heard.id, 50);
    constexpr int kRequests = 150;
    const auto start = SteadyClock::now();
    for (int i = 0; i < kRequests; ++i) {
        std::this_thread::sleep_until(start + std::chrono::microseconds(2000000 / kRequests * i));
        ASSERT_TRUE(senders[0]->sendCommand(heard.id, 17, QString("open-%1").arg(i), QJsonObject{{"url", urls[0]}}));
    }
    ASSERT_TRUE(pumpUntil([&] { return senders[0]->arrived("open-") >= size_t(kRequests); }, 20000))
        << senders[0]->arrived("open-") << " of " << kRequests << " answered";
    int refused = 0;
    for (const auto& [id, a] : senders[0]->arrivals())
        refused += id.rfind("open-", 0) == 0 && a.code != 0 ? 1 : 0;
    EXPECT_EQ(refused, 0) << "requests answered with a code other than 0";

    // The notice comes once the opener has answered, and goes.
    size_t most = 0;
    std::set<QString> texts;
    int overCode = 0;
    const QString noProgram = QString::fromUtf8("没有可以打开此类文件的程序：作业.pdf");
    ASSERT_TRUE(pumpUntil(
        [&] {
            lookAtNotices(parts, &most, &texts, &overCode);
            return texts.count(noProgram) > 0;
        },
        10000))
        << "no notice:\n" << qPrintable(m_a11y.dump());
    keepShot(settledScreen(300), QString("open-document-flood-%1").arg(GetParam().width()));
    pumpUntil(
        [&] {
            lookAtNotices(parts, &most, &texts, &overCode);
            return noticesShown().empty();
        },
        10000);
    EXPECT_EQ(openerStarts(homework), 1) << qPrintable(readText(openerLog()));
    EXPECT_EQ(most, 1u) << "notices at once";
    EXPECT_EQ(texts, std::set<QString>({noProgram}));
    EXPECT_EQ(overCode, 0) << "a notice lay over the code, its line or the QR code";

    // Five senders at once, a document each.
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(senders[i]->sendCommand(heard.id, 17, "doc", QJsonObject{{"url", urls[1 + i]}}));
    texts.clear();
    most = 0;
    const bool allOpened = pumpUntil(
        [&] {
            lookAtNotices(parts, &most, &texts, &overCode);
            return openerStarts() == 6 &&
                   readText(openerLog()).count("end ") == 6;
        },
        20000);
    keeper.stop();
    pumpUntil([&] { return keeper.allAnswered(); }, 10000);
    KeepAliveFigures f;
    keeper.tally(f);
    EXPECT_TRUE(allOpened) << qPrintable(readText(openerLog()));
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(openerStarts(QString("doc%1.pdf").arg(i)), 1) << i;
    EXPECT_LE(mostAtOnce(), 3) << "openers at once:\n" << qPrintable(readText(openerLog()));
    EXPECT_GE(mostAtOnce(), 2) << "the senders' documents were opened one after the other";
    EXPECT_EQ(overCode, 0) << "a notice lay over the code, its line or the QR code";
    EXPECT_EQ(f.keepAlivesAnswered, f.keepAlivesSent);
    EXPECT_LT(f.keepAliveMax(), 1000) << "a keep-alive waited " << f.keepAliveMax() << " ms";
}

// The QR code shown full screen is read from afar: a notice raised while it
// shows leaves it whole.
TEST_P(OpenDocumentFloods, ANoticeLeavesTheFullScreenQrCodeWhole)
{
    hubtest::AnnounceListener announcements;
    HeardReceiver heard;
    ASSERT_NO_FATAL_FAILURE(startWithSlowOpener(announcements, &heard));
    hubtest::Sender sender;
    ASSERT_EQ(0, connectToReceiver(sender, heard).value("code").toInt(-99));
    const QString file = m_receiver->root() + QString::fromUtf8("/作业.pdf");
    writeText(file, "%PDF-1.4\n% homework\n");
    const QJsonObject up = uploadWithCurl("senderA", file);
    ASSERT_EQ(0, up.value("code").toInt(-99)) << text(up);
    ASSERT_TRUE(m_a11y.waitGone("filler", QStringLiteral("提示"), 15000));

    ASSERT_FALSE(press("push button", QStringLiteral("全屏显示二维码")).isEmpty());
    const QRect qr = element("image", QStringLiteral("连接二维码"), 10000, QStringLiteral("全屏二维码"));
    ASSERT_FALSE(qr.isEmpty()) << "the full-screen view did not open";
    EXPECT_EQ(0, sender.command(heard.id, 17, QJsonObject{{"url", uploadedUrl(up)}}, kSenderIp).value("code").toInt(-99));
    std::vector<AccessibilityBus::Element> shown;
    ASSERT_TRUE(pumpUntil([&] { return !(shown = noticesShown()).empty(); }, 10000))
        << "no notice:\n" << qPrintable(m_a11y.dump());
    keepShot(settledScreen(300), QString("open-document-full-screen-qr-%1").arg(GetParam().width()));
    for (const auto& n : shown) {
        EXPECT_FALSE(n.rect.intersects(qr)) << "the notice lies over the full-screen QR code";
        EXPECT_TRUE(QRect(QPoint(0, 0), GetParam()).contains(n.rect)) << "the notice leaves the screen";
    }
}

// A crowd of senders asks again and again for its documents while one more
// sender asks once. The desktop's opener stays with each viewer it starts
// until the room closes them (a marker file), as xdg-open does on desktops
// that wait for the application. The one sender's request is answered 0
// and its document is opened once the room has closed the viewers (or it
// is answered that the room is busy): a request that was answered 0 is
// never left out; one that asked once and left before its turn is not
// opened. However long the crowd's viewers stay, the receiver runs a
// bounded number of them.
TEST_F(OpenDocument, ACrowdAskingOnAndOnLeavesTheOneThatAskedOnceItsTurnAndViewersAreBounded)
{
    const QString log = m_receiver->root() + "/opener.log";
    const QString closed = m_receiver->root() + "/viewers-closed";
    {
        const QString opener = m_receiver->root() + "/tools/xdg-open";
        // A viewer closes when the room closes them, or after a minute at most.
        writeText(opener, "#!/bin/sh\necho \"start $$ $1\" >> \"" + log.toUtf8() +
                              "\"\ni=0\nwhile [ ! -e \"" + closed.toUtf8() +
                              "\" ] && [ $i -lt 600 ]; do sleep 0.1; i=$((i+1)); done\necho \"end $$\" >> \"" +
                              log.toUtf8() + "\"\nexit 0\n");
        ::chmod(opener.toLocal8Bit().constData(), 0755);
    }
    // Whatever happens, the viewers close at the end.
    struct CloseViewers {
        QString marker;
        ~CloseViewers() { writeText(marker, "closed\n"); }
    } closeAtEnd{closed};
    writeText(m_receiver->settingsFile(), "[main]\nselfStart=false\n");
    hubtest::AnnounceListener announcements;
    ASSERT_TRUE(announcements.bound());
    ASSERT_NO_FATAL_FAILURE(startReceiver());
    const HeardReceiver heard = hearReceiver(announcements);
    ASSERT_TRUE(heard.heard());

    constexpr int kCrowd = 24;
    constexpr int kFilesEach = 5;
    // The receiver's bound of viewers that run at once.
    constexpr int kViewers = 8;
    std::vector<std::unique_ptr<TimedSender>> crowd;
    for (int i = 0; i < kCrowd; ++i) {
        const std::string name = "crowd" + std::to_string(i);
        crowd.push_back(std::make_unique<TimedSender>());
        ASSERT_EQ(0, connectToReceiver(*crowd.back(), heard, name).value("code").toInt(-99)) << name;
        const QString folder = m_receiver->filesFolder() + "/" + QString::fromStdString(name);
        ASSERT_TRUE(QDir().mkpath(folder));
        for (int f = 0; f < kFilesEach; ++f)
            writeText(folder + QString("/d%1.pdf").arg(f), "%PDF-1.4\n% crowd\n");
    }
    TimedSender victim;
    ASSERT_EQ(0, connectToReceiver(victim, heard, "victim").value("code").toInt(-99));
    ASSERT_TRUE(QDir().mkpath(m_receiver->filesFolder() + "/victim"));
    writeText(m_receiver->filesFolder() + "/victim/report.pdf", "%PDF-1.4\n% the victim's\n");
    // One more asks once too, and leaves before its turn.
    TimedSender leaver;
    ASSERT_EQ(0, connectToReceiver(leaver, heard, "leaver").value("code").toInt(-99));
    ASSERT_TRUE(QDir().mkpath(m_receiver->filesFolder() + "/leaver"));
    writeText(m_receiver->filesFolder() + "/leaver/gone.pdf", "%PDF-1.4\n% the leaver's\n");

    // From the opener's log: whether name was opened, and the most viewers
    // that ran at once.
    auto openedFile = [&](const QString& name) {
        for (const QString& line : readText(log).split('\n'))
            if (line.startsWith("start ") && QUrl(line.section(' ', 2)).toLocalFile().endsWith(name))
                return true;
        return false;
    };
    auto mostAtOnce = [&] {
        int running = 0, most = 0;
        for (const QString& line : readText(log).split('\n')) {
            running += line.startsWith("start ") ? 1 : line.startsWith("end ") ? -1 : 0;
            most = std::max(most, running);
        }
        return most;
    };

    // The crowd asks for about seven seconds, 300 requests a second, each
    // sender for its files in turn; the victim asks once, a second in.
    constexpr int kRequests = 2100;
    const auto start = SteadyClock::now();
    bool victimAsked = false;
    for (int i = 0; i < kRequests; ++i) {
        std::this_thread::sleep_until(start + std::chrono::microseconds(7000000 / kRequests * i));
        const int who = i % kCrowd;
        const QString url = QString("http://10.0.0.2:1989/www/files/crowd%1/d%2.pdf").arg(who).arg(i / kCrowd % kFilesEach);
        ASSERT_TRUE(crowd[who]->sendCommand(heard.id, 17, QString("c%1").arg(i), QJsonObject{{"url", url}}));
        if (!victimAsked && i >= kRequests / 7) {
            victimAsked = true;
            ASSERT_TRUE(victim.sendCommand(heard.id, 17, "once", QJsonObject{{"url", "report.pdf"}}));
            ASSERT_TRUE(leaver.sendCommand(heard.id, 17, "once", QJsonObject{{"url", "gone.pdf"}}));
            ASSERT_TRUE(leaver.sendCommand(heard.id, 2, "bye", QJsonObject()));
        }
    }
    ASSERT_TRUE(pumpUntil([&] { return victim.arrived("once") == 1; }, 20000)) << "the victim was not answered";
    const int code = victim.arrivals().at("once").code;
    ASSERT_TRUE(code == 0 || code == -1008) << "answered " << code;
    ASSERT_TRUE(pumpUntil([&] { return leaver.arrived("bye") == 1; }, 20000)) << "the leaver was not answered";

    // The viewers stay past the time an open counts as done (15 s) and a
    // second time: no more than the bound run at once meanwhile.
    pumpUntil([] { return false; }, int(std::max<double>(0, 33000 - msBetween(start, SteadyClock::now()))));
    EXPECT_GE(mostAtOnce(), 3) << qPrintable(readText(log));
    EXPECT_LE(mostAtOnce(), kViewers) << "viewers at once:\n" << qPrintable(readText(log));
    if (code == 0) {
        EXPECT_FALSE(openedFile("/victim/report.pdf")) << "opened ahead of the crowd that asked before it";
    }

    // The room closes the viewers: the line moves on, and the victim's
    // document, answered 0, is opened in its turn.
    writeText(closed, "closed\n");
    if (code == 0) {
        EXPECT_TRUE(pumpUntil([&] { return openedFile("/victim/report.pdf"); }, 30000))
            << "answered 0 and never opened:\n" << qPrintable(readText(log));
    }
    // The line runs dry (every open that started has ended, and none
    // starts for a while): the one that left was not opened.
    QString seen;
    QElapsedTimer still;
    still.start();
    const bool dry = pumpUntil(
        [&] {
            const QString now = readText(log);
            if (now != seen) {
                seen = now;
                still.restart();
            }
            return now.count("start ") == now.count("end ") && still.elapsed() > 2000;
        },
        30000);
    EXPECT_TRUE(dry) << qPrintable(readText(log));
    EXPECT_FALSE(openedFile("/leaver/gone.pdf")) << "opened for a sender that had left";
    EXPECT_LE(mostAtOnce(), kViewers) << "viewers at once:\n" << qPrintable(readText(log));
    EXPECT_FALSE(m_receiver->stderrOf(0).contains("too many wait, left out"));
}

// A desktop opener that stays with each viewer it starts until the room
// closes them all (a marker file, or a minute at most), and ends at once
// with code 3 (no program for the kind of file) for a file whose name says
// "fail". Its log notes when each run starts and ends.
class ViewersThatStay {
public:
    explicit ViewersThatStay(const QString& root) : m_log(root + "/opener.log"), m_closed(root + "/viewers-closed")
    {
        const QString opener = root + "/tools/xdg-open";
        writeText(opener, "#!/bin/sh\necho \"start $$ $1\" >> \"" + m_log.toUtf8() +
                              "\"\ncase \"$1\" in *fail*) echo \"end $$\" >> \"" + m_log.toUtf8() +
                              "\"; echo 'xdg-open: no method available for opening' >&2; exit 3;; esac\n"
                              "i=0\nwhile [ ! -e \"" + m_closed.toUtf8() +
                              "\" ] && [ $i -lt 600 ]; do sleep 0.1; i=$((i+1)); done\necho \"end $$\" >> \"" +
                              m_log.toUtf8() + "\"\nexit 0\n");
        ::chmod(opener.toLocal8Bit().constData(), 0755);
    }
    // Whatever happens, the viewers close at the end.
    ~ViewersThatStay() { closeAll(); }
    void closeAll() { writeText(m_closed, "closed\n"); }
    // The runs started for a file whose path ends in "/" + name.
    int starts(const QString& name) const
    {
        int n = 0;
        for (const QString& line : readText(m_log).split('\n'))
            if (line.startsWith("start ") && QUrl(line.section(' ', 2)).toLocalFile().endsWith("/" + name))
                ++n;
        return n;
    }
    // The most runs at once.
    int mostAtOnce() const
    {
        int running = 0, most = 0;
        for (const QString& line : readText(m_log).split('\n')) {
            running += line.startsWith("start ") ? 1 : line.startsWith("end ") ? -1 : 0;
            most = std::max(most, running);
        }
        return most;
    }
    QString log() const { return readText(m_log); }

private:
    QString m_log;
    QString m_closed;
};

// A sender asks to open a document while its first one is still being
// opened (the desktop stays with the viewer), then for a third: the second
// waits behind its own and is answered 0, the third is refused with
// -1008, and once the room closes the viewer the second is opened and the
// third is not. Another sender's request meanwhile is opened at once.
TEST_F(OpenDocument, ASendersRequestAnsweredZeroIsOpenedAndOneMoreWhileItWaitsIsRefused)
{
    ViewersThatStay viewers(m_receiver->root());
    writeText(m_receiver->settingsFile(), "[main]\nselfStart=false\n");
    hubtest::AnnounceListener announcements;
    ASSERT_TRUE(announcements.bound());
    ASSERT_NO_FATAL_FAILURE(startReceiver());
    const HeardReceiver heard = hearReceiver(announcements);
    ASSERT_TRUE(heard.heard());
    hubtest::Sender sender;
    ASSERT_EQ(0, connectToReceiver(sender, heard, "senderA").value("code").toInt(-99));
    hubtest::Sender other;
    ASSERT_EQ(0, connectToReceiver(other, heard, "senderB").value("code").toInt(-99));
    for (const char* name : {"first.pdf", "second.pdf", "third.pdf"}) {
        ASSERT_TRUE(QDir().mkpath(m_receiver->filesFolder() + "/senderA"));
        writeText(m_receiver->filesFolder() + "/senderA/" + name, "%PDF-1.4\n% senderA\n");
    }
    ASSERT_TRUE(QDir().mkpath(m_receiver->filesFolder() + "/senderB"));
    writeText(m_receiver->filesFolder() + "/senderB/notes.pdf", "%PDF-1.4\n% senderB\n");
    auto ask = [&](hubtest::Sender& who, const char* name) {
        return who.command(heard.id, 17, QJsonObject{{"url", QString("http://10.0.0.2:1989/www/files/x/") + name}},
                           kSenderIp)
            .value("code")
            .toInt(-99);
    };

    EXPECT_EQ(ask(sender, "first.pdf"), 0);
    ASSERT_TRUE(pumpUntil([&] { return viewers.starts("first.pdf") == 1; }, 10000)) << qPrintable(viewers.log());
    EXPECT_EQ(ask(sender, "second.pdf"), 0);
    EXPECT_EQ(ask(sender, "third.pdf"), -1008) << "answered while its own request waits, to be dropped";
    // Another sender is not held by the first one's wait.
    EXPECT_EQ(ask(other, "notes.pdf"), 0);
    EXPECT_TRUE(pumpUntil([&] { return viewers.starts("notes.pdf") == 1; }, 10000)) << qPrintable(viewers.log());
    EXPECT_EQ(viewers.starts("second.pdf"), 0) << "opened while the sender's first was still being opened";

    viewers.closeAll();
    EXPECT_TRUE(pumpUntil([&] { return viewers.starts("second.pdf") == 1; }, 20000))
        << "answered 0 and never opened:\n" << qPrintable(viewers.log());
    // Nothing more comes.
    pumpUntil([] { return false; }, 2000);
    EXPECT_EQ(viewers.starts("third.pdf"), 0) << qPrintable(viewers.log());
    EXPECT_EQ(viewers.starts("first.pdf"), 1);
}

struct RoomCase {
    Desktop desktop;
    QSize screen;
};

void PrintTo(const RoomCase& c, std::ostream* os)
{
    *os << c.desktop.name << " " << c.screen.width() << "x" << c.screen.height();
}

// The room's own clicks on the files page, on each desktop and screen.
class RoomClicks : public OpenDocument, public ::testing::WithParamInterface<RoomCase> {
protected:
    void SetUp() override
    {
        OpenDocument::SetUp();
        if (setUpStopped())
            return;
        // The screen's size first: openbox takes the work area from it.
        ASSERT_TRUE(resizeScreen(GetParam().screen.width(), GetParam().screen.height()));
        ASSERT_NO_FATAL_FAILURE(startDesktop(GetParam().desktop, m_logs.path(), &m_desktop));
    }
    void TearDown() override
    {
        OpenDocument::TearDown();
        m_desktop.reset();
    }
    // Where the open icon of a row of the files page's list is: the list
    // as the bus finds it, the icon where the row painter draws it (rows
    // 50 pixels high, the icon 16 pixels square at (635, 16) of its row).
    QPoint openIconOf(const QRect& list, int row) const { return list.topLeft() + QPoint(635 + 8, row * 50 + 16 + 8); }

    QTemporaryDir m_logs;
    std::unique_ptr<ManagedDesktop> m_desktop;
};

// A viewer the room opened stays open; the room clicks the open icon of a
// second document and, two seconds later, of a third that no program
// opens: each is handed to the desktop at once in a run of its own, and
// the third's failure shows its notice. Clicking the first again says at
// once that it is open already.
TEST_P(RoomClicks, EachClickOpensAtOnceInItsOwnViewerAndEveryFailureIsTold)
{
    ViewersThatStay viewers(m_receiver->root());
    writeText(m_receiver->settingsFile(), "[main]\nselfStart=false\n");
    ASSERT_NO_FATAL_FAILURE(startReceiver());
    const QString folder = m_receiver->filesFolder() + "/senderA";
    ASSERT_TRUE(QDir().mkpath(folder));
    // The list shows a sender's folder last name first.
    const QStringList rows = {"c-fail.pdf", "b.pdf", "a.pdf"};
    for (const QString& name : rows)
        writeText(folder + "/" + name, "%PDF-1.4\n% the room's\n");
    ASSERT_FALSE(press("push button", QStringLiteral("接收文件")).isEmpty());
    const QRect list = element("list", "*");
    ASSERT_FALSE(list.isEmpty()) << qPrintable(m_a11y.dump());
    ASSERT_GE(list.height(), 3 * 50);
    auto clickRow = [&](const QString& name) {
        const QPoint at = openIconOf(list, int(rows.indexOf(name)));
        click(at.x(), at.y());
    };

    clickRow("a.pdf");
    ASSERT_TRUE(pumpUntil([&] { return viewers.starts("a.pdf") == 1; }, 10000)) << qPrintable(viewers.log());
    clickRow("b.pdf");
    EXPECT_TRUE(pumpUntil([&] { return viewers.starts("b.pdf") == 1; }, 5000))
        << "the second click waits for the first viewer:\n" << qPrintable(viewers.log());
    pumpUntil([] { return false; }, 2000);
    clickRow("c-fail.pdf");
    EXPECT_TRUE(pumpUntil([&] { return viewers.starts("c-fail.pdf") == 1; }, 5000))
        << "the third click waits:\n" << qPrintable(viewers.log());
    // A notice stays three seconds: each poll is one look at the bus, in
    // the notices' own windows only, which with every core busy is still
    // quick where a walk of the main window is not.
    const QString failed = QString::fromUtf8("没有可以打开此类文件的程序：c-fail.pdf");
    auto noticeReads = [&](const QString& text) { return !m_a11y.find("label", text, QStringLiteral("提示")).empty(); };
    EXPECT_TRUE(pumpUntil([&] { return noticeReads(failed); }, 10000))
        << "no notice of the failure:\n" << qPrintable(m_a11y.dump());
    keepShot(settledScreen(300), QString("open-document-room-%1-%2").arg(GetParam().desktop.name).arg(GetParam().screen.width()));
    // The third was tried while the two viewers stayed.
    EXPECT_EQ(viewers.mostAtOnce(), 3) << "the runs were not side by side:\n" << qPrintable(viewers.log());

    // The first again, while its viewer shows: said at once.
    clickRow("a.pdf");
    const QString already = QString::fromUtf8("a.pdf已经打开或正在打开");
    EXPECT_TRUE(pumpUntil([&] { return noticeReads(already); }, 10000))
        << "no word that it is open already:\n" << qPrintable(m_a11y.dump());
    EXPECT_EQ(viewers.starts("a.pdf"), 1);
    viewers.closeAll();
}

INSTANTIATE_TEST_SUITE_P(Desktops, RoomClicks,
                         ::testing::Values(RoomCase{kBare, QSize(1280, 720)}, RoomCase{kBare, QSize(1920, 1080)},
                                           RoomCase{kOpenbox, QSize(1280, 720)},
                                           RoomCase{kOpenbox, QSize(1920, 1080)}),
                         [](const ::testing::TestParamInfo<RoomCase>& info) {
                             return std::string(info.param.desktop.name) + "_" +
                                    std::to_string(info.param.screen.width()) + "x" +
                                    std::to_string(info.param.screen.height());
                         });

INSTANTIATE_TEST_SUITE_P(Screens, OpenDocumentFloods, ::testing::Values(QSize(1280, 720), QSize(1920, 1080)),
                         [](const ::testing::TestParamInfo<QSize>& info) {
                             return std::to_string(info.param.width()) + "x" + std::to_string(info.param.height());
                         });

}  // namespace
