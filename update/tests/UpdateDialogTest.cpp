// The updater's dialog on the offscreen platform: its pages as screenshots
// compared by region, the buttons, the progress above 2 GiB, and what the
// user is told when an update is refused.
#include "RequireTool.h"
#include "UpdateDialog.h"
#include "UpdateInstall.h"
#include "UpdateMain.h"
#include "UpdateTestKit.h"
#include "ui_UpdateDialog.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace updtest;

namespace {

const QByteArray kNewA = "new a for the dialog";

// Share of the pixels of rect in image whose colour is within tolerance of c.
double colourShare(const QImage& image, const QRect& rect, const QColor& c, int tolerance = 24)
{
    int hits = 0, all = 0;
    const QRect r = rect.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y) {
        for (int x = r.left(); x <= r.right(); ++x) {
            const QColor p = image.pixelColor(x, y);
            ++all;
            if (qAbs(p.red() - c.red()) <= tolerance && qAbs(p.green() - c.green()) <= tolerance &&
                qAbs(p.blue() - c.blue()) <= tolerance)
                ++hits;
        }
    }
    return all ? double(hits) / all : 0.0;
}

// Share of the pixels that are dark blue like the dialog's background.
double backgroundShare(const QImage& image, const QRect& rect)
{
    int hits = 0, all = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        for (int x = rect.left(); x <= rect.right(); ++x) {
            const QColor p = image.pixelColor(x, y);
            ++all;
            if (p.alpha() > 200 && p.blue() > p.red() + 30 && p.blue() > 50 && p.blue() < 200)
                ++hits;
        }
    }
    return all ? double(hits) / all : 0.0;
}

QRect rectIn(QWidget* top, QWidget* w)
{
    return QRect(w->mapTo(top, QPoint(0, 0)), w->size());
}

class UpdateDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        VISORRA_REQUIRE_TOOL(!opensslPath().isEmpty(), "openssl");
        ASSERT_TRUE(prog.isValid() && keys.isValid() && server.running());
        key = makeSigningKey(keys.path());
        ASSERT_TRUE(key.ok);
        writeFile(prog.path() + "/config/update-key.pem", key.publicPem);
        writeFile(prog.path() + "/a.txt", "old a");
        server.setFile("a.txt", kNewA);
        checker.setConfigDir(prog.path());
    }

    QJsonObject reply(int minCode = 0) const
    {
        return QJsonObject{{"version_name", "V5.4.1-beta 测试"},
                           {"version_code", 5},
                           {"version_min_code", minCode},
                           {"version_content", "Line one\nLine two"},
                           {"url_file_root", server.fileRoot()},
                           {"total_size", double(kNewA.size())},
                           {"compare", QJsonObject{{"a.txt", fileNode(kNewA)}}}};
    }

    // The receiver's check writes the offer that the dialog then shows.
    void offer(const QJsonObject& r, bool sign = true)
    {
        const QByteArray body = toJson(r);
        server.setReply(body, sign ? signWith(key, body, keys.path()) : QByteArray());
        QSignalSpy spy(&checker, &UpdateMain::checkState);
        checker.requestUpdateInfo("12", 2, server.base(), QString());
        ASSERT_TRUE(spy.wait(10000));
        ASSERT_TRUE(checker.isUpdateOffered());
    }

    void openDialog()
    {
        dialog = std::make_unique<UpdateDialog>();
        dialog->setProgramDir(prog.path());
        dialog->setInfo(checker.dialogInfo());
        UpdateMain* m = dialog->updateMain();
        m->setUi(&ui);
        m->setInstallInProcess(true);
        m->setProcessTable(std::make_shared<FakeProcessTable>());
        m->setWait([](int) {});
        m->setStartProgram([this](const QString& p, const QStringList&, const QString&) {
            started << p;
            return true;
        });
        m->setEndProcess([](int) {});
        dialog->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    }

    Ui::UpdateDialog* f() const { return dialog->form(); }
    // UPDATE_TEST_SHOTS=<folder> keeps every screenshot for a look by eye.
    QImage shot() const
    {
        const QImage img = dialog->grab().toImage().convertToFormat(QImage::Format_ARGB32);
        const QString keep = qEnvironmentVariable("UPDATE_TEST_SHOTS");
        if (!keep.isEmpty())
            img.save(keep + "/" + ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".png");
        return img;
    }

    QTemporaryDir prog, keys;
    SigningKey key;
    UpdateServer server;
    UpdateMain checker;
    RecordingUi ui;
    QStringList started;
    std::unique_ptr<UpdateDialog> dialog;
};

}  // namespace

TEST_F(UpdateDialogTest, InformationPageShowsTheOffer)
{
    offer(reply());
    openDialog();
    EXPECT_EQ(dialog->size(), QSize(589, 445));
    EXPECT_TRUE(dialog->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(f()->stackedWidget->currentWidget(), f()->pageInfo);
    EXPECT_EQ(f()->label_versions->text(), QString::fromUtf8("V5.4.1-beta 测试"));
    EXPECT_EQ(f()->textEdit->toPlainText(), "Line one\nLine two");
    EXPECT_TRUE(f()->btnIgnore->isVisible());

    const QImage img = shot();
    EXPECT_GT(backgroundShare(img, QRect(10, 300, 120, 120)), 0.9);   // the drawn background
    EXPECT_GT(backgroundShare(img, QRect(460, 20, 100, 60)), 0.9);
    // The description box: its own dark blue behind white text.
    const QRect box = rectIn(dialog.get(), f()->textEdit).adjusted(4, 4, -4, -4);
    EXPECT_GT(colourShare(img, box, QColor(24, 48, 89), 6), 0.6);
    EXPECT_GT(colourShare(img, box, Qt::white, 60), 0.005);
    // Both buttons: white border and text on the background.
    for (QPushButton* b : {f()->btnIgnore, f()->btnUpdate}) {
        EXPECT_GT(colourShare(img, rectIn(dialog.get(), b), QColor(242, 251, 255), 40), 0.05) << b->objectName().toStdString();
        EXPECT_EQ(b->cursor().shape(), Qt::PointingHandCursor);
    }
}

TEST_F(UpdateDialogTest, ForcedUpdateHasNoIgnoreButton)
{
    offer(reply(3));
    openDialog();
    EXPECT_FALSE(f()->btnIgnore->isVisible());
    const QImage img = shot();
    const QRect ignoreArea(150, rectIn(dialog.get(), f()->btnUpdate).top(), 100, 23);
    EXPECT_GT(colourShare(img, rectIn(dialog.get(), f()->btnUpdate), QColor(242, 251, 255), 40), 0.05);
    EXPECT_GT(backgroundShare(img, ignoreArea), 0.9);
}

TEST_F(UpdateDialogTest, IgnoreRecordsTheVersionAndCloses)
{
    offer(reply());
    openDialog();
    QTest::mouseClick(f()->btnIgnore, Qt::LeftButton);
    EXPECT_EQ(dialog->result(), QDialog::Rejected);
    QSettings s(prog.path() + "/config/update.ini", QSettings::IniFormat);
    EXPECT_EQ(s.value("update/ignoreCode").toInt(), 5);
    EXPECT_FALSE(checker.isUpdateOffered());
}

TEST_F(UpdateDialogTest, DownloadPageShowsPermilleProgressAboveTwoGibibytes)
{
    server.setFile("a.txt", kNewA, 0);   // held back, so the page stays
    offer(reply());
    openDialog();
    QTest::mouseClick(f()->btnUpdate, Qt::LeftButton);
    EXPECT_EQ(f()->stackedWidget->currentWidget(), f()->pageDown);
    EXPECT_EQ(f()->labelTip_1->text(), QString::fromUtf8("下载，请耐心等待..."));
    EXPECT_FALSE(f()->btnReboot->isVisible());
    EXPECT_TRUE(f()->progressBar->isVisible());

    const qint64 GiB = qint64(1) << 30;
    dialog->onDealPercent(3 * GiB, 5 * GiB);
    EXPECT_EQ(f()->progressBar->value(), 600);
    EXPECT_EQ(f()->progressBar->maximum(), 1000);
    EXPECT_EQ(f()->progressBar->text(), "60%");
    dialog->onDealPercent(GiB, 0);   // no total: unchanged
    dialog->onDealPercent(GiB, -5);
    EXPECT_EQ(f()->progressBar->value(), 600);
    EXPECT_EQ(f()->progressBar->text(), "60%");

    const QImage img = shot();
    const QRect bar = rectIn(dialog.get(), f()->progressBar).adjusted(3, 3, -3, -3);
    // Columns of the bar's chunk colour cover about 60 % of its width.
    int chunkColumns = 0;
    for (int x = bar.left(); x <= bar.right(); ++x)
        chunkColumns += colourShare(img, QRect(x, bar.top(), 1, bar.height()), QColor(0x2b, 0x7e, 0xfa), 30) > 0.3;
    const double share = double(chunkColumns) / bar.width();
    EXPECT_GT(share, 0.5);
    EXPECT_LT(share, 0.7);
}

TEST_F(UpdateDialogTest, FinishedDownloadOffersRebootWhichInstalls)
{
    offer(reply());
    openDialog();
    QSignalSpy done(dialog->updateMain(), &UpdateMain::downloadFinished);
    QTest::mouseClick(f()->btnUpdate, Qt::LeftButton);
    ASSERT_TRUE(done.wait(10000));
    ASSERT_TRUE(done.first().at(0).toBool()) << dialog->updateMain()->lastError().toStdString();
    EXPECT_FALSE(f()->progressBar->isVisible());
    EXPECT_TRUE(f()->btnReboot->isVisible());
    EXPECT_EQ(f()->labelTip_1->text(), QString::fromUtf8("下载完成"));
    const QImage img = shot();
    EXPECT_GT(colourShare(img, rectIn(dialog.get(), f()->btnReboot), QColor(242, 251, 255), 40), 0.05);
    EXPECT_GT(colourShare(img, rectIn(dialog.get(), f()->labelTip_1), Qt::white, 60), 0.02);
    EXPECT_GT(backgroundShare(img, rectIn(dialog.get(), f()->progressBar)), 0.9);   // bar gone

    QTest::mouseClick(f()->btnReboot, Qt::LeftButton);
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_EQ(readFile(prog.path() + "/a.txt"), kNewA);
    EXPECT_EQ(started, QStringList({prog.path() + "/Visorra"}));
}

TEST_F(UpdateDialogTest, RefusedUpdateReturnsToTheOfferAndSaysWhy)
{
    offer(reply(), false);
    openDialog();
    QTest::mouseClick(f()->btnUpdate, Qt::LeftButton);
    EXPECT_EQ(f()->stackedWidget->currentWidget(), f()->pageInfo);
    ASSERT_EQ(ui.criticals.size(), 1u);
    EXPECT_EQ(ui.criticals[0].title, QString::fromUtf8("错误"));
    EXPECT_EQ(ui.criticals[0].text, QString::fromUtf8("升级失败，请去官网进行下载"));
    EXPECT_EQ(ui.criticals[0].detail, QString::fromUtf8("升级应答没有签名"));
    EXPECT_EQ(ui.criticals[0].button, QString::fromUtf8("确定"));
    EXPECT_EQ(readFile(prog.path() + "/a.txt"), QByteArray("old a"));
}

TEST_F(UpdateDialogTest, BackgroundDownloadIsInstalledAtOnce)
{
    offer(reply());
    {
        UpdateMain fetcher;
        fetcher.setConfigDir(prog.path());
        fetcher.setBackground(true);
        fetcher.setQuit([](int) {});
        ASSERT_TRUE(fetcher.isUpdateOffered());
        QSignalSpy done(&fetcher, &UpdateMain::downloadFinished);
        fetcher.startDown();
        ASSERT_TRUE(done.wait(10000));
        ASSERT_TRUE(done.first().at(0).toBool());
    }
    openDialog();
    QTest::mouseClick(f()->btnUpdate, Qt::LeftButton);
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_EQ(readFile(prog.path() + "/a.txt"), kNewA);
}

// The install waits for the client to end and processes events meanwhile:
// the dialog's buttons are disabled for that time, and a second click on
// them starts no second install (which would empty the first one's backup).
TEST_F(UpdateDialogTest, ClicksWhileTheInstallRunsStartNothing)
{
    writeFile(prog.path() + "/Visorra", "old client");
    offer(reply());
    openDialog();
    QSignalSpy done(dialog->updateMain(), &UpdateMain::downloadFinished);
    QTest::mouseClick(f()->btnUpdate, Qt::LeftButton);
    ASSERT_TRUE(done.wait(10000));
    ASSERT_TRUE(done.first().at(0).toBool()) << dialog->updateMain()->lastError().toStdString();

    // A client that takes three rounds to end.
    auto table = std::make_shared<FakeProcessTable>();
    table->stubborn = true;
    table->processes = {{41, "Visorra", QFileInfo(prog.path() + "/Visorra").canonicalFilePath().toStdString(), 500}};
    UpdateMain* m = dialog->updateMain();
    m->setProcessTable(table);
    int rounds = 0;
    std::vector<bool> enabledMeanwhile;
    std::vector<bool> installingMeanwhile;
    m->setWait([&](int) {
        ++rounds;
        for (QPushButton* b : {f()->btnReboot, f()->btnUpdate, f()->btnIgnore})
            enabledMeanwhile.push_back(b->isEnabled());
        installingMeanwhile.push_back(dialog->installing());
        // What a user's clicks would do now (in the first two rounds, so
        // that nested installs, were there any, would end); a disabled
        // button takes none.
        if (rounds <= 2) {
            QTest::mouseClick(f()->btnReboot, Qt::LeftButton);
            QMetaObject::invokeMethod(dialog.get(), "on_btnReboot_clicked");
            QMetaObject::invokeMethod(dialog.get(), "on_btnUpdate_clicked");
            QMetaObject::invokeMethod(dialog.get(), "on_btnIgnore_clicked");
        }
        if (rounds == 3)
            table->processes.clear();
    });

    QTest::mouseClick(f()->btnReboot, Qt::LeftButton);
    EXPECT_EQ(rounds, 3) << "a nested install waited for the client too";
    EXPECT_EQ(enabledMeanwhile, std::vector<bool>(9, false));
    EXPECT_EQ(installingMeanwhile, std::vector<bool>(3, true));
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_EQ(readFile(prog.path() + "/a.txt"), kNewA);
    // The backup holds what the one install replaced.
    EXPECT_EQ(readFile(prog.path() + "/" + UpdateInstall::backupFolderName() + "/a.txt"), QByteArray("old a"));
    EXPECT_EQ(started, QStringList({prog.path() + "/Visorra"})) << "the client was restarted more than once";
    EXPECT_TRUE(ui.criticals.empty());
    EXPECT_FALSE(dialog->installing());
}
