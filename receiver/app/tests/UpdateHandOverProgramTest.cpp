// The real Visorra's update dialog, reached as a user reaches it (settings
// button, about, update), with a local update service that offers a forced
// file-list update signed with a key the test made: a download that fails
// its check opens the download page only when the settings file names one,
// and the install hands over to the program folder's updater and ends the
// receiver in order (the room hears the leave notice, its own Signalling is
// stopped, exit code 0).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QTemporaryDir>

#include <algorithm>
#include <vector>

#include "HubTestSupport.h"
#include "ProgramTestA11y.h"
#include "ProgramTestSettingsPopup.h"
#include "ProgramTestSupport.h"
#include "RequireTool.h"
#include "UpdateTestKit.h"

namespace {

using namespace apptest;

const QByteArray kNewA(1000, '5');

// UPDATE_PROGRAM_TEST_SHOTS=<folder> keeps the screenshots of each step.
QImage shot(const char* step)
{
    const QImage image = grabScreen();
    const QString keep = qEnvironmentVariable("UPDATE_PROGRAM_TEST_SHOTS");
    if (!keep.isEmpty())
        image.save(keep + "/" + step + ".png");
    return image;
}

}  // namespace

class UpdateHandOver : public ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        if (setUpStopped())
            return;
        VISORRA_REQUIRE_TOOL(!updtest::opensslPath().isEmpty(), "openssl");
        ASSERT_TRUE(m_keys.isValid() && m_server.running());
        m_key = updtest::makeSigningKey(m_keys.path());
        ASSERT_TRUE(m_key.ok);
        VISORRA_REQUIRE_TOOL(m_a11y.start(), "the accessibility bus (dbus-daemon, at-spi2-core, python3-gi)");
        updtest::writeFile(m_receiver->program() + "/config/update-key.pem", m_key.publicPem);
        // The updater the receiver hands over to records that it ran.
        updtest::writeFile(m_receiver->program() + "/update",
                           "#!/bin/sh\necho started >> \"" + (m_receiver->root() + "/update-runs.txt").toUtf8() + "\"\n");
        ::chmod((m_receiver->program() + "/update").toLocal8Bit().constData(), 0755);
    }

    // The settings the receiver starts with: the test's update service and
    // the download page (none when empty).
    void writeSettings(const QString& downloadPage)
    {
        QSettings s(m_receiver->program() + "/config/setting.ini", QSettings::IniFormat);
        s.setValue("main/updateServiceHost", m_server.base());
        if (!downloadPage.isEmpty())
            s.setValue("main/downloadPage", downloadPage);
        s.sync();
    }

    // A forced file list of one file whose served content is served.
    void offer(const QByteArray& served)
    {
        const QJsonObject reply{{"version_name", "5.0.3"},
                                {"version_code", 5},
                                {"version_min_code", 3},
                                {"version_min_incremental_code", 0},
                                {"version_content", "Faster casting"},
                                {"url_file_root", m_server.fileRoot()},
                                {"total_size", double(kNewA.size())},
                                {"compare", QJsonObject{{"a.txt", updtest::fileNode(kNewA)}}}};
        const QByteArray body = updtest::toJson(reply);
        m_server.setReply(body, updtest::signWith(m_key, body, m_keys.path()));
        m_server.setFile("a.txt", served);
    }

    // The receiver's run, with its widgets on the accessibility bus.
    Process* startReceiver() { return m_receiver->start({}, m_a11y.programEnvironment()); }

    // Waits for the one showing element of role and name (in window, when
    // given) and clicks its middle.
    void press(const QString& role, const QString& name, int ms, const QString& window = QString(),
               QRect* where = nullptr)
    {
        QRect at;
        ASSERT_TRUE(m_a11y.waitFor(role, name, &at, ms, window))
            << "no " << qPrintable(role) << " " << qPrintable(name) << " shows:\n" << qPrintable(m_a11y.dump());
        click(at.center().x(), at.center().y());
        if (where)
            *where = at;
    }

    // The about page's update button, as a user reaches it: the settings
    // button of the title bar, "about" in the popup, then "update"; the
    // update dialog opens over the main window.
    void openUpdateDialog()
    {
        ASSERT_TRUE(pumpUntil([] { return mainWindowShown(grabScreen()); }, 15000));
        ASSERT_TRUE(pumpUntil([&] { return m_server.checkCount() >= 1; }, 10000)) << "no update check at start";
        ASSERT_TRUE(m_receiver->waitForLog(0, "onGetNewUpdate", 10000));
        // "About" is the settings popup's last line, its arrow button at
        // the right.
        QImage popupShown;
        const QRect popup = openSettingsPopup(m_a11y, &popupShown);
        ASSERT_FALSE(popup.isEmpty()) << "no settings popup";
        shot("1-popup");
        click(popup.right() - 40, settingsPopupLine(popupShown, popup, 3));
        ASSERT_NO_FATAL_FAILURE(press("push button", "更新", 5000));
        shot("2-about");
        ASSERT_TRUE(m_a11y.waitFor("push button", "更新", nullptr, 8000, kDialog))
            << "no update dialog:\n" << qPrintable(m_a11y.dump());
        shot("3-dialog");
    }

    // The update dialog's window, and the failure box's title and button.
    static inline const QString kDialog = QStringLiteral("Dialog");
    static inline const QString kFailureTitle = QStringLiteral("错误");
    static inline const QString kFailureOk = QStringLiteral("确认");

    AccessibilityBus m_a11y;
    QTemporaryDir m_keys;
    updtest::UpdateServer m_server;
    updtest::SigningKey m_key;
};

TEST_F(UpdateHandOver, TheInstallHandsOverToTheUpdaterAndTheReceiverEndsInOrder)
{
    writeSettings(QString());
    offer(kNewA);
    Receiver& r = *m_receiver;
    hubtest::AnnounceListener announcements;
    ASSERT_TRUE(announcements.bound());
    Process* p = startReceiver();
    const QJsonObject a = announcements.next(8000);
    const QString room = a.value("roomId").toString();
    const QString own = a.value("id").toString();
    ASSERT_FALSE(room.isEmpty()) << "no announcement heard";

    // A sender in the room, to hear the leave notice.
    hubtest::Sender sender;
    ASSERT_TRUE(pumpUntil([&] { return sender.login("senderA"); }, 10000)) << "no login to the receiver's server";
    ASSERT_TRUE(sender.join(room.toStdString()));

    openUpdateDialog();
    if (HasFatalFailure())
        return;
    ASSERT_NO_FATAL_FAILURE(press("push button", "更新", 5000, kDialog));
    ASSERT_TRUE(r.waitForLog(0, "set update:", 15000)) << "the download did not finish";
    QRect install;
    ASSERT_TRUE(m_a11y.waitFor("push button", "安装", &install, 5000, kDialog))
        << "no install page:\n" << qPrintable(m_a11y.dump());
    shot("4-install");
    EXPECT_TRUE(pidsOf(r.signalling().toStdString()).size() == 1);
    click(install.center().x(), install.center().y());

    // The updater runs, and the receiver ends by itself with code 0.
    EXPECT_TRUE(pumpUntil([&] { return readText(r.root() + "/update-runs.txt").contains("started"); }, 10000))
        << "the updater was not started";
    EXPECT_EQ(0, p->wait(20000)) << "the receiver did not end in order";
    // The room heard that it left, and its own server is gone.
    bool heard = false;
    pumpUntil(
        [&] {
            for (const auto& m : sender.messages(1003))
                heard = heard || QJsonDocument::fromJson(m.content).object().value("id").toString() == own;
            return heard;
        },
        3000);
    EXPECT_TRUE(heard) << "no leave notice in the room";
    EXPECT_TRUE(pidsOf(r.signalling().toStdString()).empty()) << "its Signalling outlived the hand-over";
    const QString log = r.stderrOf(0);
    EXPECT_TRUE(log.contains("handed over to the update")) << qPrintable(log.right(2000));
    EXPECT_TRUE(log.contains("stop signalling server ========== 1 gone")) << qPrintable(log.right(2000));
    sender.close();
}

class DownloadPage : public UpdateHandOver, public ::testing::WithParamInterface<const char*> {};

// The settings file names the page for a download by hand, or names none:
// then the failure box alone says what to do, and no browser opens.
TEST_P(DownloadPage, AFailedCheckOfTheDownloadOpensThePageOnlyWhenTheSettingsNameOne)
{
    const QString page = QString::fromLatin1(GetParam());
    writeSettings(page);
    offer("not what the list names");
    Receiver& r = *m_receiver;
    Process* p = startReceiver();
    openUpdateDialog();
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(m_a11y.find("alert", kFailureTitle).empty()) << "a failure box before the download";
    ASSERT_NO_FATAL_FAILURE(press("push button", "更新", 5000, kDialog));
    // The failure box, and its OK button: one click closes it.
    QRect ok;
    const bool box = m_a11y.waitFor("push button", kFailureOk, &ok, 15000, kFailureTitle);
    shot(page.isEmpty() ? "5-failure-no-page" : "5-failure-page");
    ASSERT_TRUE(box) << "no failure box:\n" << qPrintable(m_a11y.dump());
    EXPECT_FALSE(QFile::exists(r.opened())) << "a browser opened before the box was read";
    click(ok.center().x(), ok.center().y());
    ASSERT_TRUE(m_a11y.waitGone("alert", kFailureTitle, 5000)) << "the box stayed after its OK was clicked";
    if (page.isEmpty()) {
        // The receiver logs that it opens no page where it would open one.
        EXPECT_TRUE(r.waitForLog(0, "no download page set; no browser opened", 5000));
        EXPECT_FALSE(QFile::exists(r.opened())) << qPrintable(readText(r.opened()));
    } else {
        EXPECT_TRUE(pumpUntil([&] { return readText(r.opened()).contains(page); }, 8000))
            << "the download page was not opened: " << qPrintable(readText(r.opened()));
    }
    EXPECT_TRUE(readText(r.root() + "/update-runs.txt").isEmpty()) << "the updater ran after a failed check";
    EXPECT_TRUE(p->running()) << "the receiver ended after a failed download";
    p->kill(SIGTERM);
    EXPECT_EQ(0, p->wait(20000));
}

INSTANTIATE_TEST_SUITE_P(Settings, DownloadPage, ::testing::Values("", "http://10.66.0.1:9/download-by-hand"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(*info.param ? "PageSet" : "NoPageSet");
                         });
