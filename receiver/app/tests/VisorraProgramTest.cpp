// The real Visorra program, run as a child process inside the test's own
// namespaces, under the test's Xvfb and PulseAudio, with its own Signalling:
// start-up (splash, main window, single instance, start with the session,
// the display check), the orderly end on a signal, and a sender on a plain
// Tessel client that connects, uploads with curl, shows a picture, casts an
// ffmpeg RTP stream onto the wall, asks for documents to be opened, and the
// close button that deletes the received files.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSettings>

#include "HubTestSupport.h"
#include "ProgramTestSender.h"
#include "ProgramTestA11y.h"
#include "ProgramTestSupport.h"
#include "RequireTool.h"

namespace {

using namespace apptest;


// The splash's red foot (410 x 90 px of #DE6F6F).
bool splashShown(const QImage& screen)
{
    return countPixels(screen, screen.rect(), [](QRgb c) { return near(c, 222, 111, 111, 12); }) > 15000;
}

int countOf(const QString& text, const QString& what)
{
    return text.count(what);
}

QString settingText(const QString& file, const QString& key)
{
    QSettings s(file, QSettings::IniFormat);
    return s.value(key).toString();
}

class VisorraProgram : public ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        if (setUpStopped())
            return;
        VISORRA_REQUIRE_TOOL(haveProgram("curl") && haveProgram("ffmpeg"), "curl and ffmpeg");
        VISORRA_REQUIRE_TOOL(m_a11y.start(), "the accessibility bus (dbus-daemon, at-spi2-core, python3-gi)");
    }

    // Waits for the one showing push button of that name and clicks its
    // middle; false when none shows.
    bool press(const QString& name, int ms)
    {
        QRect at;
        if (!m_a11y.waitFor("push button", name, &at, ms)) {
            ADD_FAILURE() << "no push button " << qPrintable(name) << " shows:\n" << qPrintable(m_a11y.dump());
            return false;
        }
        click(at.center().x(), at.center().y());
        return true;
    }

    // The receiver's widgets are found on this bus, by role and name.
    AccessibilityBus m_a11y;

    // Ends run p with signal and expects an orderly end: exit code 0 and
    // no Signalling of the program folder left.
    void endRun(Process* p, int signal)
    {
        p->kill(signal);
        EXPECT_EQ(0, p->wait(20000)) << "Visorra did not end in order";
        EXPECT_TRUE(pumpUntil([&] { return pidsOf(m_receiver->signalling().toStdString()).empty(); }, 5000))
            << "its Signalling is still running";
    }
};

TEST_F(VisorraProgram, StartsWithItsServerSplashThenWindowTakesShowFromASecondStartAndEndsOnCtrlC)
{
    Receiver& r = *m_receiver;
    Process* first = r.start();

    // The splash, then after 2000 ms the main window in its place.
    QElapsedTimer t;
    t.start();
    qint64 splashAt = -1, windowAt = -1;
    bool splashWithWindow = true;
    pumpUntil(
        [&] {
            const QImage screen = grabScreen();
            const bool splash = splashShown(screen);
            if (splash && splashAt < 0)
                splashAt = t.elapsed();
            if (mainWindowShown(screen)) {
                windowAt = t.elapsed();
                splashWithWindow = splash;
                return true;
            }
            return false;
        },
        20000);
    ASSERT_GE(splashAt, 0) << "no splash seen";
    ASSERT_GE(windowAt, 0) << "no main window seen";
    EXPECT_GE(windowAt - splashAt, 1700) << "the main window came too early";
    EXPECT_LE(windowAt - splashAt, 3500) << "the main window came too late";
    EXPECT_FALSE(splashWithWindow) << "the splash stays beside the main window";

    // Code and upload address on standard output; its own server runs.
    ASSERT_TRUE(r.waitForOutput(0, "Upload address:"));
    const QString out = r.stdoutOf(0);
    EXPECT_TRUE(QRegularExpression("Connection code: \\d{6}\\n").match(out).hasMatch()) << qPrintable(out);
    EXPECT_TRUE(out.contains(QString("Upload address: http://%1:1989/file\n").arg(kReceiverIp))) << qPrintable(out);
    EXPECT_EQ(1u, pidsOf(r.signalling().toStdString()).size());

    // Start with the session is on by default: the entry names this binary.
    ASSERT_TRUE(QFile::exists(r.autostartEntry()));
    EXPECT_TRUE(readText(r.autostartEntry()).contains(QString("\nExec=\"%1\" AutoRun\n").arg(r.binary())))
        << qPrintable(readText(r.autostartEntry()));

    // A second start hands "show" to the first and ends with 0.
    Process* second = r.start();
    EXPECT_EQ(0, second->wait(15000));
    EXPECT_TRUE(r.waitForLog(0, "messageReceived ========== \"show\"", 5000));
    EXPECT_TRUE(r.stderrOf(1).contains("another instance runs ========== show sent: true"))
        << qPrintable(r.stderrOf(1));
    EXPECT_EQ(1u, pidsOf(r.signalling().toStdString()).size()) << "the second start starts no server";
    EXPECT_TRUE(first->running());

    // Ctrl-C: the receiver ends in order and stops its server.
    endRun(first, SIGINT);
    EXPECT_TRUE(r.stderrOf(0).contains("stop signalling server"));
}

TEST_F(VisorraProgram, StartWithTheSessionFollowsTheSettingsFile)
{
    Receiver& r = *m_receiver;
    // Off in the settings, an entry left from before: it goes.
    writeText(r.settingsFile(), "[main]\nselfStart=false\n");
    writeText(r.autostartEntry(), "[Desktop Entry]\nType=Application\nExec=\"/old/Visorra\" AutoRun\n");
    Process* off = r.start();
    EXPECT_TRUE(pumpUntil([&] { return !QFile::exists(r.autostartEntry()); }, 15000)) << "the entry stays";
    ASSERT_TRUE(r.waitForLog(0, "splash ========== main window shown"));
    EXPECT_FALSE(QFile::exists(r.autostartEntry()));
    endRun(off, SIGTERM);

    // On in the settings, no entry: it is written.
    writeText(r.settingsFile(), "[main]\nselfStart=true\n");
    Process* on = r.start();
    EXPECT_TRUE(pumpUntil([&] { return QFile::exists(r.autostartEntry()); }, 15000)) << "no entry written";
    EXPECT_TRUE(readText(r.autostartEntry()).contains(QString("Exec=\"%1\" AutoRun").arg(r.binary())));
    ASSERT_TRUE(r.waitForLog(1, "splash ========== main window shown"));
    endRun(on, SIGTERM);
}

TEST_F(VisorraProgram, TheDisplayCheckSettlesInAtMostThreePasses)
{
    Receiver& r = *m_receiver;
    struct Step {
        int width;
        int height;
        int passes;  // passes the start takes
        const char* scale;
    };
    // The first start records the screen; a new size is recorded again;
    // 2160 rows need one pass more for the scale 2 that follows from them.
    const Step steps[] = {{1280, 800, 2, "1"}, {1920, 1080, 2, "1"}, {3840, 2160, 3, "2"}};
    int run = 0;
    for (const Step& s : steps) {
        ASSERT_TRUE(resizeScreen(s.width, s.height)) << s.width << "x" << s.height;
        Process* p = r.start();
        EXPECT_TRUE(r.waitForLog(run, "splash ========== main window shown", 20000)) << s.width;
        const QString log = r.stderrOf(run);
        EXPECT_EQ(s.passes, countOf(log, "checkDpi--------")) << s.width << "x" << s.height;
        EXPECT_EQ(QString::number(s.width), settingText(r.settingsFile(), "system/rwidth"));
        EXPECT_EQ(QString::number(s.height), settingText(r.settingsFile(), "system/rheight"));
        EXPECT_EQ(QString(s.scale), settingText(r.settingsFile(), "system/dpiScale"));
        endRun(p, SIGTERM);
        ++run;
    }
    // The same display again: no restart at all.
    Process* again = r.start();
    EXPECT_TRUE(r.waitForLog(run, "splash ========== main window shown", 20000));
    EXPECT_EQ(1, countOf(r.stderrOf(run), "checkDpi--------"));
    endRun(again, SIGTERM);
    ASSERT_TRUE(resizeScreen(kScreenW, kScreenH));
}

// ---- a sender end to end ----

// The question box's buttons.
const QString kOk = QStringLiteral("确定");
const QString kCancel = QStringLiteral("取消");

TEST_F(VisorraProgram, ASenderConnectsUploadsCastsOpensDocumentsAndCloseDeletesTheFiles)
{
    Receiver& r = *m_receiver;
    Process* p = nullptr;
    // 1: connect, once the receiver has logged in to its server and shows
    // its main window.
    hubtest::Sender sender;
    HeardReceiver heard;
    ASSERT_NO_FATAL_FAILURE(startShownAndConnect(r, sender, heard, &p, m_a11y.programEnvironment()));
    const std::string& own = heard.id;

    // A picture by HTTP, then command 10: the pictures page shows it.
    const QString tmp = makeTempDir("files");
    ASSERT_FALSE(tmp.isEmpty());
    QImage green(400, 300, QImage::Format_RGB32);
    green.fill(QColor(0, 200, 0));
    ASSERT_TRUE(green.save(tmp + "/green.png"));
    const QJsonObject up = uploadWithCurl("senderA", tmp + "/green.png");
    ASSERT_EQ(0, up.value("code").toInt(-99)) << QJsonDocument(up).toJson().toStdString();
    ASSERT_TRUE(QFile::exists(r.filesFolder() + "/senderA/green.png"));
    auto greenPixels = [] {
        return countPixels(grabScreen(), kMainWindow, [](QRgb c) { return near(c, 0, 200, 0, 30); });
    };
    EXPECT_LT(greenPixels(), 100) << "the picture shows before it was announced";
    const QJsonObject pics{{"pixs", QJsonArray{QJsonObject{{"url", uploadedUrl(up)}, {"name", "green.png"}}}}};
    EXPECT_EQ(0, sender.command(own, 10, pics, kSenderIp).value("code").toInt(-99));
    EXPECT_TRUE(pumpUntil([&] { return greenPixels() > 3000; }, 8000))
        << "the pictures page does not show the picture: " << greenPixels();

    // A cast: command 4, then an ffmpeg RTP stream; the wall shows it,
    // full screen: the strip below the main window fills with the test
    // pattern's colour bars.
    const QRect belowWindow(0, kMainWindow.bottom() + 2, kScreenW, kScreenH - kMainWindow.bottom() - 2);
    EXPECT_EQ(0, patternColours(grabScreen(), belowWindow, 1000)) << "colours before the cast";
    const QJsonObject castReply = askToCast(sender, own);
    ASSERT_EQ(0, castReply.value("code").toInt(-99)) << QJsonDocument(castReply).toJson().toStdString();
    const int base = castBase(castReply);
    EXPECT_EQ(10900, base);
    Process ffmpeg;
    ASSERT_TRUE(ffmpeg.start(castWithSound(base, 6), {}, "/dev/null", (tmp + "/ffmpeg.txt").toStdString()));
    int colours = 0;
    pumpUntil(
        [&] {
            const QImage screen = grabScreen();
            colours = patternColours(screen, belowWindow, 1000);
            return colours >= 4;
        },
        10000);
    EXPECT_GE(colours, 4) << "the wall does not show the test pattern";
    EXPECT_EQ(0, ffmpeg.wait(20000)) << qPrintable(readText(tmp + "/ffmpeg.txt"));
    EXPECT_EQ(0, sender.command(own, 5, QJsonObject(), kSenderIp).value("code").toInt(-99));

    // 17: a document of its own is handed to the desktop.
    writeText(tmp + "/notes.pdf", "%PDF-1.4\n% a test document\n");
    const QJsonObject doc = uploadWithCurl("senderA", tmp + "/notes.pdf");
    ASSERT_EQ(0, doc.value("code").toInt(-99));
    EXPECT_EQ(0, sender.command(own, 17, QJsonObject{{"url", uploadedUrl(doc)}}, kSenderIp).value("code").toInt(-99));
    EXPECT_TRUE(pumpUntil([&] { return readText(r.opened()).contains("/senderA/notes.pdf"); }, 8000))
        << "the document was not opened";
    // 16: documents are listed in the background; the page stays.
    const QJsonObject docs{{"docs", QJsonArray{QJsonObject{{"url", uploadedUrl(doc)}, {"name", "notes.pdf"}}}}};
    // The receiver handles a command before it replies; a page it turned
    // to would be painted once it is back in its event loop.
    EXPECT_EQ(0, sender.command(own, 16, docs, kSenderIp).value("code").toInt(-99));
    EXPECT_TRUE(holdsOverConsecutiveGrabs([&](const QImage& screen) {
        return countPixels(screen, kMainWindow, [](QRgb c) { return near(c, 0, 200, 0, 30); }) > 3000;
    })) << "a document list changed the page";
    // Another sender's document, and a link out of the folder: refused.
    writeText(r.filesFolder() + "/senderB/secret.pdf", "%PDF-1.4\n% not senderA's\n");
    ASSERT_EQ(0, ::symlink((r.filesFolder() + "/senderB/secret.pdf").toLocal8Bit().constData(),
                           (r.filesFolder() + "/senderA/link.pdf").toLocal8Bit().constData()));
    sender.command(own, 17, QJsonObject{{"url", "http://10.66.0.1:1989/www/files/senderB/secret.pdf"}}, kSenderIp);
    sender.command(own, 17, QJsonObject{{"url", "../senderB/secret.pdf"}}, kSenderIp);
    sender.command(own, 17, QJsonObject{{"url", "link.pdf"}}, kSenderIp);
    // Each is refused, and logged so, before its reply; a document handed
    // to the desktop is logged before the desktop is asked.
    EXPECT_TRUE(pumpUntil([&] { return countOf(r.stderrOf(0), "openDocument refused =========") == 3; }, 8000))
        << "not every open was refused:\n"
        << qPrintable(r.stderrOf(0).right(3000));
    EXPECT_EQ(1, countOf(r.stderrOf(0), "openDocument =========")) << "a refused document was handed to the desktop";
    const QString opened = readText(r.opened());
    EXPECT_EQ(1, opened.count('\n')) << qPrintable(opened);
    EXPECT_FALSE(opened.contains("secret")) << qPrintable(opened);
    EXPECT_FALSE(opened.contains("link")) << qPrintable(opened);

    // The close button asks; OK deletes the received files and ends.
    ASSERT_TRUE(pumpUntil([] { return mainWindowShown(grabScreen()); }, 8000)) << "main window not in view";
    ASSERT_TRUE(m_a11y.find("push button", kOk).empty()) << "a question before the close button";
    ASSERT_TRUE(press(QStringLiteral("关闭"), 8000));
    QRect ok;
    ASSERT_TRUE(m_a11y.waitFor("push button", kOk, &ok, 8000)) << "the question did not come:\n"
                                                                << qPrintable(m_a11y.dump());
    EXPECT_TRUE(p->running()) << "closing ended the receiver without asking";
    EXPECT_TRUE(QDir(r.filesFolder()).exists());
    click(ok.center().x(), ok.center().y());
    EXPECT_EQ(0, p->wait(20000)) << "OK did not end the receiver";
    EXPECT_FALSE(QDir(r.filesFolder()).exists()) << "the received files are still there";
    EXPECT_TRUE(pumpUntil([&] { return pidsOf(r.signalling().toStdString()).empty(); }, 5000));
    sender.close();
    QDir(tmp).removeRecursively();
}

TEST_F(VisorraProgram, TheCompanionSenderProgramIsClosedOnlyWhenTheUserAgrees)
{
    Receiver& r = *m_receiver;
    // A program of that name (a copy of sleep) runs as the sender program.
    const QString fake = r.root() + "/tools/ZuZirOzodov";
    ASSERT_TRUE(QFile::copy("/bin/sleep", fake));
    Process companion;
    ASSERT_TRUE(companion.start({fake.toStdString(), "120"}, {}, "/dev/null", "/dev/null"));

    // Cancel: the receiver ends with -1 and the sender program runs on.
    Process* declined = r.start({}, m_a11y.programEnvironment());
    ASSERT_TRUE(press(kCancel, 15000)) << "no question about the sender program";
    EXPECT_EQ(255, declined->wait(15000)) << "exit code -1 expected";
    EXPECT_TRUE(companion.running()) << "cancel closed the sender program";
    EXPECT_TRUE(pidsOf(r.signalling().toStdString()).empty()) << "a declined start started its server";
    EXPECT_FALSE(r.stdoutOf(0).contains("Connection code")) << "a declined start went on";

    // OK: the sender program is asked to end and the receiver goes on.
    Process* agreed = r.start({}, m_a11y.programEnvironment());
    ASSERT_TRUE(press(kOk, 15000)) << "no question about the sender program";
    EXPECT_TRUE(pumpUntil([&] { return !companion.running(); }, 5000)) << "the sender program still runs";
    EXPECT_TRUE(r.waitForOutput(1, "Upload address:")) << "the receiver did not go on";
    endRun(agreed, SIGTERM);
}

// The run command as a user types it on a machine without a display:
// builds (nothing to do here), starts Xvfb and the receiver, prints the
// code and the upload address; Ctrl-C to its process group ends it all.
TEST_F(VisorraProgram, TheRunCommandStartsTheReceiverOnAVirtualDisplayAndCtrlCEndsItAll)
{
    Receiver& r = *m_receiver;
    const std::string bin = env().binFolder;
    const std::vector<long> xvfbBefore = pidsOf("/usr/bin/Xvfb");
    Process* run = r.start({"setsid", "bash", VISORRA_SOURCE_DIR "/scripts/run.sh"},
                           {"-DISPLAY", "-WAYLAND_DISPLAY", "BUILD_DIR=" VISORRA_BUILD_DIR});
    ASSERT_TRUE(r.waitForOutput(0, "Upload address:", 120000)) << qPrintable(r.stdoutOf(0));
    const QString out = r.stdoutOf(0);
    EXPECT_TRUE(out.contains("No display found: started a virtual X display (Xvfb) on :")) << qPrintable(out);
    EXPECT_TRUE(QRegularExpression("Connection code: \\d{6}\\n").match(out).hasMatch()) << qPrintable(out);
    EXPECT_TRUE(out.contains(QString("Upload address: http://%1:1989/file\n").arg(kReceiverIp)));
    EXPECT_EQ(1u, pidsOf(bin + "/Visorra").size());
    EXPECT_TRUE(pumpUntil([&] { return pidsOf(bin + "/Signalling").size() == 1; }, 5000));
    EXPECT_EQ(xvfbBefore.size() + 1, pidsOf("/usr/bin/Xvfb").size()) << "no Xvfb of its own";

    // Ctrl-C reaches the whole foreground group.
    ::kill(-run->pid(), SIGINT);
    EXPECT_EQ(0, run->wait(30000)) << qPrintable(r.stdoutOf(0));
    EXPECT_TRUE(r.stdoutOf(0).contains("Visorra ended (exit code 0)."));
    EXPECT_TRUE(pidsOf(bin + "/Visorra").empty());
    EXPECT_TRUE(pumpUntil([&] { return pidsOf(bin + "/Signalling").empty(); }, 5000)) << "Signalling still runs";
    EXPECT_TRUE(pumpUntil([&] { return pidsOf("/usr/bin/Xvfb").size() == xvfbBefore.size(); }, 5000))
        << "the virtual display still runs";
}

}  // namespace
