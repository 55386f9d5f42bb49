// The receiver's update check at start and its update flow against a local
// update service: the request, update.ini, the about page's mark, when the
// dialog opens, the hand-over to the updater and every refusal of an
// update that is not the signed one.
#include "ReceiverUpdateFixture.h"
#include "RyAirAboutWidget.h"
#include "RySettingUpdateLabel.h"
#include "RyUpdateCheck.h"
#include "RyUpdateFlow.h"
#include "UpdateProgramDialog.h"
#include "UpdateSystem.h"
#include "UiTestApp.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <QTextEdit>
#include <QTimer>

#include <csignal>
#include <functional>

using namespace updtest;
using namespace rupdtest;

namespace {

// 1000 bytes: the list's progress total is 1100.
const QByteArray kNewA(1000, '5');
const QColor kRed(0xDE, 0x6F, 0x6F);
const QByteArray kNewUpdater = "#!/bin/sh\n# updater of version 5\n";

template <typename T>
T* child(QWidget* w, const char* name)
{
    return w->findChild<T*>(QString::fromLatin1(name));
}

class UpdateFlowTest : public ReceiverUpdateTest {
public:
    // A file list with a.txt.
    QJsonObject fileListReply(int minCode = 0, const QByteArray& listedA = kNewA) const
    {
        QJsonObject o = reply(minCode);
        o["total_size"] = double(listedA.size());
        o["compare"] = QJsonObject{{"a.txt", fileNode(listedA)}};
        return o;
    }

    // A full package named name whose signed hash is that of signedContent
    // (none when empty).
    QJsonObject packageReply(const QString& name, const QByteArray& signedContent) const
    {
        QJsonObject o = reply(3);
        o["version_min_incremental_code"] = 3;
        o["url_package_root"] = server.fileRoot();
        o["package_name"] = name;
        o["package_size"] = double(signedContent.size());
        if (!signedContent.isEmpty())
            o["package_sha256"] = QString::fromLatin1(sha256Hex(signedContent));
        return o;
    }

    // The start-up check, waited for until its answer reached the flow.
    void checkAndWait(RyUpdateFlow& flow)
    {
        const int before = server.checkCount();
        flow.checkForUpdate();
        ASSERT_TRUE(flow.check()->updateMain());
        QSignalSpy state(flow.check()->updateMain(), &UpdateMain::checkState);
        ASSERT_TRUE(state.wait(10000));
        EXPECT_EQ(server.checkCount(), before + 1);
        // The answer reaches the flow queued.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }

    // Runs the dialog flow; act drives the dialog while it runs modally.
    void runDialog(RyUpdateFlow& flow, std::function<void(UpdateProgramDialog*)> act)
    {
        QObject::connect(&flow, &RyUpdateFlow::dialogShown, &flow, [act](UpdateProgramDialog* d) {
            QTimer::singleShot(0, d, [d, act] {
                act(d);
                // A dialog still open after the test's actions is closed.
                if (d->isVisible())
                    d->reject();
            });
        });
        flow.runUpdateDialog();
    }

    static bool waitForPage(UpdateProgramDialog* d, const char* page, int msec = 10000)
    {
        auto* stack = child<QStackedWidget>(d, "stackedWidget");
        return waitFor([&] { return !d->isVisible() || stack->currentWidget()->objectName() == page; }, msec) &&
               stack->currentWidget()->objectName() == page;
    }
};

// ---- the check at start ----

TEST_F(UpdateFlowTest, CheckAtStartSendsTheReceiversRequestAndMarksTheAboutPage)
{
    using Result = RyUpdateCheck::Result;
    struct Case {
        const char* name;
        std::function<void(UpdateFlowTest*)> serveIt;
        bool preIgnored;
        bool marked;
        Result result;
    };
    const std::vector<Case> cases = {
        {"optional update", [](UpdateFlowTest* t) { t->serve(t->reply(0)); }, false, true, Result::Answered},
        {"forced update", [](UpdateFlowTest* t) { t->serve(t->reply(3)); }, false, true, Result::Answered},
        {"forced update of an ignored version", [](UpdateFlowTest* t) { t->serve(t->reply(3)); }, true, true,
         Result::Answered},
        {"ignored version", [](UpdateFlowTest* t) { t->serve(t->reply(0)); }, true, false, Result::Answered},
        {"current version",
         [](UpdateFlowTest* t) {
             QJsonObject o = t->reply(0);
             o["version_code"] = 2;
             t->serve(o);
         },
         false, false, Result::Answered},
        {"error reply", [](UpdateFlowTest* t) { t->serve(QJsonObject{{"errorcode", 7}, {"errormsg", "busy"}}); }, false,
         false, Result::Refused},
        {"service failure", [](UpdateFlowTest* t) { t->serve(t->reply(3), true, 500); }, false, false, Result::Refused},
        {"not JSON", [](UpdateFlowTest* t) { t->server.setReply("<html>", QByteArray()); }, false, false,
         Result::Refused},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        writeFile(dir.path() + "/config/update-key.pem", key.publicPem);
        writeFile(dir.path() + "/config/update.ini",
                  c.preIgnored ? "[exe]\nexeName=SomeOtherProgram\n[update]\nignoreCode=5\n"
                               : "[exe]\nexeName=SomeOtherProgram\n");
        c.serveIt(this);
        RyUpdateOptions o = options();
        o.programDir = dir.path();
        RyUpdateFlow flow(o, nullptr);
        RyAirAboutWidget about;
        about.setUpdateInfo(!c.marked, "0.0.0");
        QObject::connect(&flow, &RyUpdateFlow::updateInfoChanged, &about, &RyAirAboutWidget::setUpdateInfo);
        QSignalSpy info(&flow, &RyUpdateFlow::updateInfoChanged);
        QSignalSpy ended(&flow, &RyUpdateFlow::checkEnded);
        checkAndWait(flow);
        ASSERT_EQ(ended.count(), 1);
        EXPECT_EQ(ended.first().at(0).value<Result>(), c.result);

        EXPECT_EQ(server.lastPath(), "/base/update/version/compare.do");
        EXPECT_EQ(server.lastBody(), "product_id=12&version_code=2");
        QSettings s(dir.path() + "/config/update.ini", QSettings::IniFormat);
        EXPECT_EQ(s.value("exe/exeName").toString(), QCoreApplication::applicationName());
        EXPECT_EQ(flow.hasUpdate(), c.marked);
        // A failed check leaves the page as it was; an answer sets it.
        const bool answered = c.result == Result::Answered;
        ASSERT_EQ(info.count(), answered ? 1 : 0);
        if (answered) {
            EXPECT_EQ(info.first().at(0).toBool(), c.marked);
            EXPECT_EQ(info.first().at(1).toString(), "1.0.1");
            EXPECT_EQ(child<RySettingUpdateLabel>(&about, "updatelabel")->showDot(), c.marked);
            EXPECT_TRUE(child<QLabel>(&about, "versionlabel")->text().contains("1.0.1"));
        }
    }
}

TEST_F(UpdateFlowTest, AServiceThatCannotBeReachedEndsTheCheckAsNotReached)
{
    RyUpdateOptions o = options();
    // Nothing listens on port 9 of the loopback.
    o.serviceHost = "http://127.0.0.1:9";
    RyUpdateFlow flow(o, nullptr);
    QSignalSpy info(&flow, &RyUpdateFlow::updateInfoChanged);
    QSignalSpy ended(&flow, &RyUpdateFlow::checkEnded);
    flow.checkForUpdate();
    ASSERT_TRUE(ended.wait(10000));
    EXPECT_EQ(ended.first().at(0).value<RyUpdateCheck::Result>(), RyUpdateCheck::Result::Unreachable);
    EXPECT_EQ(info.count(), 0);
}

TEST_F(UpdateFlowTest, AskedAgainWhileACheckIsOnItsWayNoSecondIsSent)
{
    serve(reply(0));
    RyUpdateFlow flow(options(), nullptr);
    QSignalSpy ended(&flow, &RyUpdateFlow::checkEnded);
    flow.checkForUpdate();
    flow.checkForUpdate();
    ASSERT_TRUE(ended.wait(10000));
    QCoreApplication::processEvents();
    EXPECT_EQ(server.checkCount(), 1);
    EXPECT_EQ(ended.count(), 1);
    // Once it has ended, asking again sends a new one.
    flow.checkForUpdate();
    ASSERT_TRUE(waitFor([&] { return ended.count() == 2; }));
    EXPECT_EQ(server.checkCount(), 2);
}

TEST_F(UpdateFlowTest, EveryCheckWritesTheProgramNameFirst)
{
    serve(reply(0));
    RyUpdateFlow flow(options(), nullptr);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        {
            QSettings s(prog.path() + "/config/update.ini", QSettings::IniFormat);
            s.setIniCodec("UTF-8");
            s.setValue("exe/exeName", "Changed" + QString::number(round));
        }
        const int before = server.checkCount();
        flow.checkForUpdate();
        // Written when the request is sent, not with the answer.
        EXPECT_EQ(ini("exe/exeName").toString(), QCoreApplication::applicationName());
        ASSERT_TRUE(waitFor([&] { return server.checkCount() == before + 1 && flow.hasUpdate(); }));
        EXPECT_EQ(server.lastBody(), "product_id=12&version_code=2");
    }
}

TEST_F(UpdateFlowTest, WithoutAServiceAddressNoCheckLeaves)
{
    serve(reply(3));
    RyUpdateOptions o = options();
    o.serviceHost.clear();
    RyUpdateFlow flow(o, nullptr);
    QSignalSpy info(&flow, &RyUpdateFlow::updateInfoChanged);
    flow.checkForUpdate();
    flow.runUpdateDialog();
    QTest::qWait(300);
    EXPECT_EQ(server.checkCount(), 0);
    // Not to the built-in address either: no request was made at all.
    ASSERT_TRUE(flow.check()->updateMain());
    EXPECT_TRUE(flow.check()->updateMain()->findChildren<QNetworkAccessManager*>().isEmpty());
    EXPECT_EQ(info.count(), 0);
    EXPECT_FALSE(flow.hasUpdate());
}

// ---- when the dialog opens ----

TEST_F(UpdateFlowTest, DialogOpensOnlyForAForcedOrDownloadedUpdate)
{
    struct Case {
        const char* name;
        int minCode;
        bool downloadedInBackground;
        bool versionCurrent;
        bool shown;
    };
    const std::vector<Case> cases = {
        {"optional, not downloaded", 0, false, false, false},
        {"forced", 3, false, false, true},
        {"optional, downloaded in the background", 0, true, false, true},
        {"no update", 0, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        writeFile(dir.path() + "/config/update-key.pem", key.publicPem);
        QJsonObject o = fileListReply(c.minCode);
        if (c.versionCurrent)
            o["version_code"] = 2;
        serve(o);
        RyUpdateOptions opts = options();
        opts.programDir = dir.path();
        RyUpdateFlow flow(opts, nullptr);
        checkAndWait(flow);
        if (c.downloadedInBackground) {
            // What the background downloader leaves: the verified files and back=true.
            writeFile(flow.check()->updateMain()->updateDir() + "/a.txt", kNewA);
            QSettings s(dir.path() + "/config/update.ini", QSettings::IniFormat);
            s.setIniCodec("UTF-8");
            s.setValue("update/back", true);
        }
        QSignalSpy ash(&flow, &RyUpdateFlow::showAsh);
        QSignalSpy unash(&flow, &RyUpdateFlow::hideAsh);
        QSignalSpy restore(&flow, &RyUpdateFlow::restorePage);
        int shown = 0;
        runDialog(flow, [&](UpdateProgramDialog* d) {
            ++shown;
            EXPECT_EQ(d->isModal(), true);
            EXPECT_EQ(child<QLabel>(d, "versionlabel")->text(), "V5.0.3");
            EXPECT_EQ(child<QPushButton>(d, "ignoreBtn")->isHidden(), c.minCode == 3);
        });
        EXPECT_EQ(shown, c.shown ? 1 : 0);
        EXPECT_EQ(ash.count(), c.shown ? 1 : 0);
        EXPECT_EQ(unash.count(), c.shown ? 1 : 0);
        ASSERT_EQ(restore.count(), c.shown ? 1 : 0);
        if (c.shown) {
            EXPECT_TRUE(restore.first().at(0).toBool());   // nothing failed
        EXPECT_TRUE(starts.empty());
        }
        EXPECT_TRUE(ends.empty());
    }
}

TEST_F(UpdateFlowTest, OpenDialogIsRefreshedByANewCheck)
{
    serve(fileListReply(3));
    RyUpdateFlow flow(options(), nullptr);
    checkAndWait(flow);
    QJsonObject newer = fileListReply(3);
    newer["version_content"] = "described again";
    newer["package_size"] = 3 * 1048576.0;
    serve(newer);
    const int before = server.checkCount();
    QString sizeAtOpen, sizeAfter, textAfter;
    runDialog(flow, [&](UpdateProgramDialog* d) {
        sizeAtOpen = child<QLabel>(d, "sizelabel")->text();
        waitFor([&] { return child<QLabel>(d, "sizelabel")->text() == "3M"; });
        sizeAfter = child<QLabel>(d, "sizelabel")->text();
        textAfter = child<QTextEdit>(d, "textEdit")->toPlainText();
    });
    EXPECT_EQ(server.checkCount(), before + 1);
    EXPECT_EQ(server.lastBody(), "product_id=12&version_code=2");
    EXPECT_EQ(sizeAtOpen, "0M");   // the list's 1000 bytes
    EXPECT_EQ(sizeAfter, "3M");
    EXPECT_EQ(textAfter, "described again");
}

// ---- download and hand-over ----

TEST_F(UpdateFlowTest, InstallHandsOverToTheUpdaterOfTheProgramFolder)
{
    server.setFile("a.txt", kNewA);
    serve(fileListReply(3));
    RyUpdateFlow flow(options(), nullptr);
    checkAndWait(flow);
    QSignalSpy restore(&flow, &RyUpdateFlow::restorePage);
    int installs = 0;
    QStringList percents;
    runDialog(flow, [&](UpdateProgramDialog* d) {
        QObject::connect(d, &UpdateProgramDialog::startInstall, [&] { ++installs; });
        QObject::connect(d->updateMain(), &UpdateMain::downloadPercent, d, [&, d] {
            percents << child<QLabel>(d, "valuelabel")->text();
        });
        QTest::mouseClick(child<QPushButton>(d, "acceptBtn"), Qt::LeftButton);
        ASSERT_TRUE(waitForPage(d, "page_3"));
        EXPECT_TRUE(starts.empty());   // nothing starts before the user asks
        QTest::mouseClick(child<QPushButton>(d, "installBtn"), Qt::LeftButton);
    });
    EXPECT_EQ(installs, 1);
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].program, prog.path() + "/update");
    EXPECT_TRUE(starts[0].arguments.isEmpty());
    EXPECT_EQ(starts[0].dir, prog.path());
    EXPECT_EQ(ends, std::vector<int>{0});
    ASSERT_EQ(restore.count(), 1);
    EXPECT_TRUE(restore.first().at(0).toBool());
    EXPECT_TRUE(ui.criticals.empty());
    // The list is downloaded and verified, its install pending (the
    // dialog's own check may have written the forced need 2 again since).
    EXPECT_TRUE(ini("update/need").toInt() == 1 || ini("update/need").toInt() == 2) << ini("update/need").toInt();
    EXPECT_TRUE(ini("update/move").toBool());
    EXPECT_FALSE(ini("update/back").toBool());
    EXPECT_EQ(readFile(flow.flowMain()->updateDir() + "/a.txt"), kNewA);
    // Progress of a file list ends near 91 % before the check.
    ASSERT_FALSE(percents.isEmpty());
    EXPECT_EQ(percents.last(), "90%");
}

TEST_F(UpdateFlowTest, InstallStartsASignedPackageAndEndsTheReceiver)
{
    const QByteArray package = "#!/bin/sh\necho installer of version 5\n";
    server.setFile("setup-signed.sh", package);
    serve(packageReply("setup-signed.sh", package));
    RyUpdateFlow flow(options(), nullptr);
    checkAndWait(flow);
    runDialog(flow, [&](UpdateProgramDialog* d) {
        QTest::mouseClick(child<QPushButton>(d, "acceptBtn"), Qt::LeftButton);
        ASSERT_TRUE(waitForPage(d, "page_3"));
        QTest::mouseClick(child<QPushButton>(d, "installBtn"), Qt::LeftButton);
    });
    const QString path = flow.flowMain()->packagePath();
    EXPECT_TRUE(path.endsWith("/setup-signed.sh"));
    EXPECT_EQ(readFile(path), package);
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].program, path);
    EXPECT_TRUE(starts[0].arguments.isEmpty());
    EXPECT_EQ(ends, std::vector<int>{0});
    // A finished package leaves nothing pending for the updater: need 0
    // (or the forced 2 again, should the dialog's own check answer later).
    EXPECT_NE(ini("update/need").toInt(), 1);
    EXPECT_FALSE(ini("update/move").toBool());
    EXPECT_TRUE(ui.criticals.empty());
}

TEST_F(UpdateFlowTest, InstallRunsTheRealUpdaterWhichInstallsAndRestartsTheReceiver)
{
    for (const auto& [from, to] : {std::pair<const char*, const char*>{UPDATE_PROGRAM, "update"},
                                   {FAKE_CLIENT_PROGRAM, "Visorra"}})
        ASSERT_TRUE(QFile::copy(QString::fromUtf8(from), prog.path() + "/" + to));
    writeFile(prog.path() + "/a.txt", "a.txt of version 2");
    server.setFile("a.txt", kNewA);
    serve(fileListReply(3));
    RyUpdateFlow flow(options(/*realStart=*/true), nullptr);
    checkAndWait(flow);
    runDialog(flow, [&](UpdateProgramDialog* d) {
        QTest::mouseClick(child<QPushButton>(d, "acceptBtn"), Qt::LeftButton);
        ASSERT_TRUE(waitForPage(d, "page_3"));
        QTest::mouseClick(child<QPushButton>(d, "installBtn"), Qt::LeftButton);
    });
    EXPECT_EQ(ends, std::vector<int>{0});
    // The updater, started detached, installs and starts the receiver again.
    EXPECT_TRUE(waitFor([&] { return readFile(prog.path() + "/a.txt") == kNewA; }, 20000));
    EXPECT_TRUE(waitFor([&] { return !readFile(prog.path() + "/client-runs.txt").isEmpty(); }, 20000));
    EXPECT_TRUE(waitFor([&] { return ini("update/need").toInt() == 0 && !ini("update/move").toBool(); }, 5000));
    for (const QByteArray& line : readFile(prog.path() + "/client-runs.txt").split('\n'))
        if (const long pid = line.split('|').value(0).toLong(); pid > 0)
            ::kill(static_cast<pid_t>(pid), SIGTERM);
}

TEST_F(UpdateFlowTest, NothingUnsignedIsDownloadedInstalledOrStarted)
{
    enum class Stage { Download, Install };
    struct Case {
        const char* name;
        std::function<void(UpdateFlowTest*)> prepare;
        Stage refusedAt;
        // Changes the download after it finished, before install is pressed.
        std::function<void(UpdateFlowTest*, UpdateProgramDialog*)> tamper;
    };
    static const QByteArray kPackage = "#!/bin/sh\necho package of version 5\n";
    const std::vector<Case> cases = {
        {"reply without signature", [](UpdateFlowTest* t) { t->serve(t->fileListReply(3), false); }, Stage::Download,
         nullptr},
        {"signature of another reply",
         [](UpdateFlowTest* t) {
             const QByteArray body = toJson(t->fileListReply(3));
             const QByteArray other = toJson(t->fileListReply(4));
             t->server.setReply(body, signWith(t->key, other, t->keys.path()));
         },
         Stage::Download, nullptr},
        {"no public key",
         [](UpdateFlowTest* t) {
             QFile::remove(t->prog.path() + "/config/update-key.pem");
             t->serve(t->fileListReply(3));
         },
         Stage::Download, nullptr},
        {"file that differs from its signed digest",
         [](UpdateFlowTest* t) {
             t->serve(t->fileListReply(3));
             t->server.setFile("a.txt", "a.txt as an attacker serves it");
         },
         Stage::Download, nullptr},
        {"package without a signed hash",
         [](UpdateFlowTest* t) {
             t->server.setFile("setup-nohash.sh", kPackage);
             t->serve(t->packageReply("setup-nohash.sh", QByteArray()));
         },
         Stage::Download, nullptr},
        {"package that differs from its signed hash",
         [](UpdateFlowTest* t) {
             t->server.setFile("setup-other.sh", kPackage);
             t->serve(t->packageReply("setup-other.sh", QByteArray(kPackage).replace("version 5", "version 6")));
         },
         Stage::Install, nullptr},
        {"package larger than its signed size",
         [](UpdateFlowTest* t) {
             t->server.setFile("setup-large.sh", kPackage + QByteArray(4096, '#'));
             t->serve(t->packageReply("setup-large.sh", kPackage));
         },
         Stage::Download, nullptr},
        {"downloaded file changed before install",
         [](UpdateFlowTest* t) {
             t->server.setFile("a.txt", kNewA);
             t->serve(t->fileListReply(3));
         },
         Stage::Install,
         [](UpdateFlowTest*, UpdateProgramDialog* d) {
             writeFile(d->updateMain()->updateDir() + "/a.txt", "changed after the download");
         }},
        {"description changed before install",
         [](UpdateFlowTest* t) {
             t->server.setFile("a.txt", kNewA);
             t->serve(t->fileListReply(3));
         },
         Stage::Install,
         [](UpdateFlowTest* t, UpdateProgramDialog*) {
             QSettings s(t->prog.path() + "/config/update.ini", QSettings::IniFormat);
             s.setIniCodec("UTF-8");
             s.setValue("update/versionCode", 9);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        starts.clear();
        ends.clear();
        ui.criticals.clear();
        updtest::writeFile(prog.path() + "/config/update-key.pem", key.publicPem);
        c.prepare(this);
        RyUpdateFlow flow(options(), nullptr);
        checkAndWait(flow);
        QSignalSpy restore(&flow, &RyUpdateFlow::restorePage);
        bool reachedInstall = false;
        QString refusal;
        runDialog(flow, [&](UpdateProgramDialog* d) {
            QTest::mouseClick(child<QPushButton>(d, "acceptBtn"), Qt::LeftButton);
            waitFor([&] { return !d->isVisible() || child<QStackedWidget>(d, "stackedWidget")->currentIndex() == 2; });
            refusal = d->updateMain()->lastError();
            if (!d->isVisible())
                return;
            reachedInstall = true;
            if (c.tamper)
                c.tamper(this, d);
            QTest::mouseClick(child<QPushButton>(d, "installBtn"), Qt::LeftButton);
        });
        EXPECT_EQ(reachedInstall, c.refusedAt == Stage::Install);
        EXPECT_TRUE(starts.empty());
        EXPECT_TRUE(ends.empty());
        ASSERT_EQ(restore.count(), 1);
        EXPECT_EQ(restore.first().at(0).toBool(), c.refusedAt == Stage::Install);
        if (c.refusedAt == Stage::Download)
            EXPECT_FALSE(refusal.isEmpty());
        else
            ASSERT_EQ(ui.criticals.size(), 1u);
        for (const auto& box : ui.criticals)
            EXPECT_EQ(box.title, "错误");
        EXPECT_NE(ini("update/move").toBool() && c.refusedAt == Stage::Download, true);
    }
}

TEST_F(UpdateFlowTest, AStalledDownloadEndsAfterTheTransferTimeout)
{
    transferTimeoutMs = 500;
    server.setFile("a.txt", kNewA, 0);   // held back for three seconds
    serve(fileListReply(3));
    RyUpdateFlow flow(options(), nullptr);
    checkAndWait(flow);
    QElapsedTimer timer;
    bool closed = false;
    qint64 closedAfter = -1;
    runDialog(flow, [&](UpdateProgramDialog* d) {
        timer.start();
        QTest::mouseClick(child<QPushButton>(d, "acceptBtn"), Qt::LeftButton);
        // While the file is on its way the progress page shows, its bar
        // empty at first, then filled as far as the progress says.
        EXPECT_EQ(child<QStackedWidget>(d, "stackedWidget")->currentWidget()->objectName(), "page_2");
        QCoreApplication::processEvents();
        const QRect inner = rectIn(d, child<QWidget>(d, "progressBar")).adjusted(4, 4, -4, -4);
        const QRect left(inner.left(), inner.top(), inner.width() / 2, inner.height());
        // The last sixth of the bar, beyond three quarters.
        const QRect tail(inner.right() - inner.width() / 6, inner.top(), inner.width() / 6, inner.height());
        const QImage empty = d->grab().toImage();
        EXPECT_LT(colourCoverage(empty, left, kRed, 24), 0.05);
        d->setDownloadPercent(3, 4);
        const QImage filled = d->grab().toImage();
        EXPECT_GT(colourCoverage(filled, left, kRed, 24), 0.6);
        EXPECT_LT(colourCoverage(filled, tail, kRed, 24), 0.05);
        EXPECT_EQ(child<QLabel>(d, "valuelabel")->text(), "75%");
        closed = waitFor([&] { return !d->isVisible(); }, 2800);
        closedAfter = timer.elapsed();
    });
    EXPECT_TRUE(closed);
    EXPECT_LT(closedAfter, 2800);
    EXPECT_TRUE(starts.empty());
    EXPECT_EQ(ui.criticals.size(), 1u);
}

// ---- the updater program of the program folder ----

TEST_F(UpdateFlowTest, ADownloadedUpdaterReplacesTheOldOneOnlyWhenItIsTheSignedOne)
{
    struct Case {
        const char* name;
        QByteArray candidate;
        bool replaced;
    };
    const std::vector<Case> cases = {
        {"signed updater", kNewUpdater, true},
        {"updater that differs from the signed list", "#!/bin/sh\n# someone else's\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        writeFile(dir.path() + "/config/update-key.pem", key.publicPem);
        writeFile(dir.path() + "/update", "old updater");
        QJsonObject o = reply(0);
        o["compare"] = QJsonObject{{"update", fileNode(kNewUpdater)}};
        serve(o);
        RyUpdateOptions opts = options();
        opts.programDir = dir.path();
        RyUpdateFlow flow(opts, nullptr);
        checkAndWait(flow);
        writeFile(flow.downloadedUpdaterPath(), c.candidate);
        int shown = 0;
        runDialog(flow, [&](UpdateProgramDialog*) { ++shown; });
        EXPECT_EQ(shown, 0);   // optional and not downloaded in the background
        EXPECT_EQ(readFile(dir.path() + "/update"), c.replaced ? kNewUpdater : QByteArray("old updater"));
        if (c.replaced) {
            EXPECT_TRUE(QFileInfo(dir.path() + "/update").isExecutable());
        }
        // The download stays whole for the updater's own check; nothing is
        // started, the receiver keeps running.
        EXPECT_EQ(readFile(flow.downloadedUpdaterPath()), c.candidate);
        EXPECT_FALSE(QFileInfo::exists(dir.path() + "/update.new"));
        EXPECT_TRUE(starts.empty());
        EXPECT_TRUE(ends.empty());
    }
}

}  // namespace

// The receiver's own end after the hand-over: not an exit from inside the
// modal dialog, but the end of the event loops with code 0, so that main
// goes on to the orderly end (the flow itself returns normally).
TEST_F(UpdateFlowTest, HandingOverEndsTheEventLoopsInsteadOfTheProcess)
{
    server.setFile("a.txt", kNewA);
    serve(fileListReply(3));
    RyUpdateOptions o = options();
    auto recordingPrepare = o.prepare;
    o.prepare = [&, recordingPrepare](UpdateMain* m) {
        recordingPrepare(m);
        // Back to the receiver's own way to end.
        RyUpdateOptions plain;
        plain.apply(m);
        m->setUi(&ui);
    };
    RyUpdateFlow flow(o, nullptr);
    checkAndWait(flow);
    QSignalSpy restore(&flow, &RyUpdateFlow::restorePage);
    bool returned = false;
    QTimer::singleShot(0, &flow, [&] {
        runDialog(flow, [&](UpdateProgramDialog* d) {
            QTest::mouseClick(child<QPushButton>(d, "acceptBtn"), Qt::LeftButton);
            ASSERT_TRUE(waitForPage(d, "page_3"));
            QTest::mouseClick(child<QPushButton>(d, "installBtn"), Qt::LeftButton);
        });
        returned = true;
    });
    // Stands for main's event loop; a loop that did not end fails here.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    guard.start(30000);
    const int code = QCoreApplication::exec();
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(returned) << "the flow did not come back from the dialog";
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].program, prog.path() + "/update");
    EXPECT_TRUE(ends.empty()) << "the recording end was used";
    EXPECT_EQ(restore.count(), 1);
}

// The page for a download by hand: opened only when it is set.
TEST_F(UpdateFlowTest, AFailedCheckOfTheDownloadOpensTheDownloadPageOnlyWhenOneIsSet)
{
    for (const QString& page : {QString(), QStringLiteral("http://127.0.0.1:9/download-by-hand")}) {
        ui = updtest::RecordingUi();
        // The list names another digest than the file served.
        server.setFile("a.txt", "not the listed content");
        serve(fileListReply(3));
        RyUpdateOptions o = options();
        o.downloadPage = page;
        RyUpdateFlow flow(o, nullptr);
        checkAndWait(flow);
        runDialog(flow, [&](UpdateProgramDialog* d) {
            QTest::mouseClick(child<QPushButton>(d, "acceptBtn"), Qt::LeftButton);
            waitFor([&] { return !d->isVisible(); }, 10000);
        });
        EXPECT_EQ(ui.criticals.size(), 1u) << page.toStdString();
        EXPECT_EQ(ui.urls, page.isEmpty() ? QStringList() : QStringList({page})) << page.toStdString();
        EXPECT_TRUE(starts.empty());
    }
}

// While the install is handed over, the dialog's buttons are disabled and a
// second press of install starts nothing.
TEST_F(UpdateFlowTest, ASecondInstallPressWhileTheFirstRunsStartsNothing)
{
    server.setFile("a.txt", kNewA);
    serve(fileListReply(3));
    UpdateProgramDialog* dialog = nullptr;
    std::vector<bool> enabledMeanwhile;
    RyUpdateOptions o = options();
    auto recordingPrepare = o.prepare;
    o.prepare = [&, recordingPrepare](UpdateMain* m) {
        recordingPrepare(m);
        m->setStartProgram([&](const QString& p, const QStringList& a, const QString& d) {
            starts.push_back({p, a, d});
            if (dialog && starts.size() == 1) {
                enabledMeanwhile.push_back(child<QPushButton>(dialog, "installBtn")->isEnabled());
                QMetaObject::invokeMethod(dialog, "on_installBtn_clicked");
            }
            return true;
        });
    };
    RyUpdateFlow flow(o, nullptr);
    checkAndWait(flow);
    int installs = 0;
    runDialog(flow, [&](UpdateProgramDialog* d) {
        dialog = d;
        QObject::connect(d, &UpdateProgramDialog::startInstall, [&] { ++installs; });
        QTest::mouseClick(child<QPushButton>(d, "acceptBtn"), Qt::LeftButton);
        ASSERT_TRUE(waitForPage(d, "page_3"));
        QTest::mouseClick(child<QPushButton>(d, "installBtn"), Qt::LeftButton);
        EXPECT_TRUE(child<QPushButton>(d, "installBtn")->isEnabled()) << "the buttons stay disabled afterwards";
    });
    EXPECT_EQ(installs, 1);
    EXPECT_EQ(starts.size(), 1u);
    EXPECT_EQ(enabledMeanwhile, std::vector<bool>{false});
    EXPECT_EQ(ends, std::vector<int>{0});
}
