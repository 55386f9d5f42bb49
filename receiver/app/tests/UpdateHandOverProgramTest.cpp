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

    // The about page's update button, as a user reaches it: the settings
    // button of the title bar, "about" in the popup, then "update"; the
    // update dialog opens over the main window.
    void openUpdateDialog()
    {
        ASSERT_TRUE(pumpUntil([] { return mainWindowShown(grabScreen()); }, 15000));
        ASSERT_TRUE(pumpUntil([&] { return m_server.checkCount() >= 1; }, 10000)) << "no update check at start";
        ASSERT_TRUE(m_receiver->waitForLog(0, "onGetNewUpdate", 10000));
        pumpFor(500);
        click(kSettingsButton.x(), kSettingsButton.y());
        ASSERT_TRUE(pumpUntil([] { return darkText(grabScreen(), kAboutText) > 20; }, 5000)) << "no settings popup";
        shot("1-popup");
        pumpFor(500);
        click(kAboutButton.x(), kAboutButton.y());
        // The update button: the red-framed button at the right of the
        // about page's lower half (where the page's layout puts it).
        QRect update;
        const bool about = pumpUntil(
            [&] {
                update = redBox(grabScreen(), kUpdateArea);
                return update.width() > 60 && update.height() > 20;
            },
            5000);
        shot("2-about");
        ASSERT_TRUE(about) << "no about page";
        pumpFor(300);
        click(update.center().x(), update.center().y());
        const bool dialog = pumpUntil([] { return redBorder(grabScreen(), kAcceptButton) > 60; }, 8000);
        shot("3-dialog");
        ASSERT_TRUE(dialog) << "no update dialog: " << redBorder(grabScreen(), kAcceptButton);
        pumpFor(300);
    }

    // The settings popup and the buttons the test presses, as laid out on
    // the test's 1280 x 800 screen.
    static inline const QPoint kSettingsButton{kMainWindow.x() + 721, kMainWindow.y() + 30};
    // "about" in the popup: dark text where the home page is white.
    static inline const QRect kAboutText{kMainWindow.x() + 556, kMainWindow.y() + 160, 50, 16};
    static inline const QPoint kAboutButton{kMainWindow.x() + 760, kMainWindow.y() + 168};
    static inline const QRect kUpdateArea{kMainWindow.x() + 600, kMainWindow.y() + 300, 205, 260};
    static inline const QRect kAcceptButton{kMainWindow.x() + 334, kMainWindow.y() + 401, 118, 37};
    static inline const QRect kInstallButton{kMainWindow.x() + 328, kMainWindow.y() + 391, 118, 37};
    // The install button's left end, which the accept button before it
    // does not reach.
    static inline const QRect kInstallLeftEnd{kMainWindow.x() + 322, kMainWindow.y() + 391, 16, 37};

    static int darkText(const QImage& screen, const QRect& rect)
    {
        return countPixels(screen, rect, [](QRgb c) { return qRed(c) < 120 && qGreen(c) < 120 && qBlue(c) < 120; });
    }
    // The bounding box of the red (#DE6F6F) pixels within area.
    static QRect redBox(const QImage& screen, const QRect& area)
    {
        QRect box;
        const QRect r = area.intersected(screen.rect());
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                if (near(screen.pixel(x, y), 0xDE, 0x6F, 0x6F, 40))
                    box |= QRect(x, y, 1, 1);
        return box;
    }
    // Pixels of the red (#DE6F6F) border and text of a button.
    static int redBorder(const QImage& screen, const QRect& rect)
    {
        return countPixels(screen, rect, [](QRgb c) { return near(c, 0xDE, 0x6F, 0x6F, 40); });
    }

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
    Process* p = r.start();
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
    click(kAcceptButton.center().x(), kAcceptButton.center().y());
    ASSERT_TRUE(r.waitForLog(0, "set update:", 15000)) << "the download did not finish";
    ASSERT_TRUE(pumpUntil([] { return redBorder(grabScreen(), kInstallLeftEnd) > 20; }, 5000)) << "no install page";
    shot("4-install");
    EXPECT_TRUE(pidsOf(r.signalling().toStdString()).size() == 1);
    click(kInstallButton.center().x(), kInstallButton.center().y());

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

// The failure box of a download that fails its check opens in the middle
// of the screen: its red error icon, and its OK button, the default one,
// framed in blue. (Everything behind it lies under the dim overlay.)
const QRect kFailureArea(kScreenW / 2 - 250, kScreenH / 2 - 140, 500, 280);

int failureIconPixels(const QImage& screen)
{
    return countPixels(screen, kFailureArea, [](QRgb c) { return qRed(c) > 200 && qGreen(c) < 90 && qBlue(c) < 90; });
}

QPoint failureOkButton(const QImage& screen)
{
    QRect box;
    const QRect r = kFailureArea.intersected(screen.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            const QRgb c = screen.pixel(x, y);
            if (qBlue(c) > 120 && qBlue(c) > qRed(c) + 50)
                box |= QRect(x, y, 1, 1);
        }
    return box.width() > 30 && box.height() > 12 ? box.center() : QPoint(-1, -1);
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
    Process* p = r.start();
    openUpdateDialog();
    if (HasFatalFailure())
        return;
    ASSERT_LT(failureIconPixels(grabScreen()), 60) << "the dialog alone looks like the failure box";
    click(kAcceptButton.center().x(), kAcceptButton.center().y());
    const bool box = pumpUntil([] { return failureIconPixels(grabScreen()) > 250; }, 15000);
    shot(page.isEmpty() ? "5-failure-no-page" : "5-failure-page");
    ASSERT_TRUE(box) << "no failure box";
    EXPECT_FALSE(QFile::exists(r.opened())) << "a browser opened before the box was read";
    const QPoint ok = failureOkButton(grabScreen());
    ASSERT_GE(ok.x(), 0) << "no OK button in the failure box";
    // A busy machine may draw the box before its button takes clicks. Once
    // the box is gone the receiver goes back to its home page, whose red
    // header covers the box's place: the box is judged by its button.
    bool closed = false;
    for (int attempt = 0; attempt < 3 && !closed; ++attempt) {
        click(ok.x(), ok.y());
        closed = pumpUntil([] { return failureOkButton(grabScreen()).x() < 0; }, 4000);
    }
    ASSERT_TRUE(closed) << "the box stayed";
    if (page.isEmpty()) {
        EXPECT_TRUE(r.waitForLog(0, "no download page set; no browser opened", 5000));
        pumpFor(1500);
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
