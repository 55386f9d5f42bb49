// The update controller against a local update service that signs its
// replies: downloads of the file list and of the package, what is refused
// and why, and the install into a scratch program folder with its backup
// and rollback.
#include "RequireTool.h"
#include "UpdateInstall.h"
#include "UpdateMain.h"
#include "UpdateProgress.h"
#include "UpdateTestKit.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>

using namespace updtest;

namespace {

const QByteArray kNewA = "new a, version 5";
const QByteArray kNewX = "new plugin x";
const QByteArray kUpdater = "new updater";
const QByteArray kClientFile = "--evil";
const QByteArray kPackage(4096, 'P');

class SignedUpdateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        VISORRA_REQUIRE_TOOL(!opensslPath().isEmpty(), "openssl");
        ASSERT_TRUE(prog.isValid() && keys.isValid());
        ASSERT_TRUE(server.running());
        key = makeSigningKey(keys.path());
        ASSERT_TRUE(key.ok);
        writeFile(prog.path() + "/config/update-key.pem", key.publicPem);

        processes = std::make_shared<FakeProcessTable>();
        main.setUi(&ui);
        main.setProcessTable(processes);
        main.setWait([this](int ms) { waits.push_back(ms); });
        main.setEndProcess([this](int code) { ends.push_back(code); });
        main.setQuit([this](int code) { quitCodes.push_back(code); });
        main.setStartProgram([this](const QString& program, const QStringList& args, const QString& dir) {
            starts.push_back({program, args, dir});
            return true;
        });
        main.setConfigDir(prog.path());

        server.setFile("a.txt", kNewA);
        server.setFile("plugins/x.so", kNewX);
        server.setFile("update", kUpdater);
        server.setFile(".client", kClientFile);
        server.setFile("setup.run", kPackage);
    }

    QJsonObject fileListReply() const
    {
        return QJsonObject{
            {"version_name", "V5"},
            {"version_code", 5},
            {"version_min_code", 0},
            {"version_min_incremental_code", 0},
            {"version_content", "five"},
            {"url_file_root", server.fileRoot()},
            {"total_size", double(kNewA.size() + kNewX.size() + kUpdater.size() + kClientFile.size())},
            {"compare", QJsonObject{{"a.txt", fileNode(kNewA)},
                                    {"plugins", folderNode(QJsonObject{{"x.so", fileNode(kNewX)}})},
                                    {"old.dll", fileNode("", 2)},
                                    {"update", fileNode(kUpdater)},
                                    {".client", fileNode(kClientFile)}}}};
    }

    QJsonObject packageReply(bool withHash = true) const
    {
        QJsonObject r = fileListReply();
        r["version_min_incremental_code"] = 9;
        r["url_package_root"] = server.fileRoot();
        r["package_name"] = "setup.run";
        r["package_size"] = double(kPackage.size());
        if (withHash)
            r["package_sha256"] = QString::fromLatin1(sha256Hex(kPackage));
        return r;
    }

    // The service answers with reply, signed unless told otherwise; the
    // controller checks and loads the offer.
    void offer(const QJsonObject& reply, const QByteArray& signature = "sign")
    {
        const QByteArray body = toJson(reply);
        QByteArray sig = signature;
        if (signature == "sign")
            sig = signWith(key, body, keys.path());
        server.setReply(body, sig);
        QSignalSpy spy(&main, &UpdateMain::checkState);
        main.requestUpdateInfo("12", 2, server.base(), QString());
        ASSERT_TRUE(spy.wait(10000));
        ASSERT_TRUE(main.isUpdateOffered());
    }

    bool download()
    {
        QSignalSpy done(&main, &UpdateMain::downloadFinished);
        main.startDown();
        if (done.isEmpty() && !done.wait(10000))
            return false;
        return done.first().at(0).toBool();
    }

    QVariant ini(const QString& key) const
    {
        QSettings s(prog.path() + "/config/update.ini", QSettings::IniFormat);
        return s.value(key);
    }

    // The program folder without its config folder and backup.
    QMap<QString, QByteArray> snapshot() const
    {
        QMap<QString, QByteArray> files;
        QDirIterator it(prog.path(), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            const QString rel = QDir(prog.path()).relativeFilePath(path);
            if (rel.startsWith("config") || rel.startsWith(UpdateInstall::backupFolderName()))
                continue;
            files[rel] = QFileInfo(path).isDir() ? QByteArray("<dir>") : readFile(path);
        }
        return files;
    }

    void makeOldProgramFolder()
    {
        writeFile(prog.path() + "/a.txt", "old a");
        writeFile(prog.path() + "/old.dll", "old dll");
        writeFile(prog.path() + "/update", "old updater");
        writeFile(prog.path() + "/Visorra", "client program");
        writeFile(prog.path() + "/.client", "--from-update \"two words\"");
    }

    void addClientProcesses()
    {
        const std::string client = QFileInfo(prog.path() + "/Visorra").canonicalFilePath().toStdString();
        processes->processes = {{41, "Visorra", client, 500},
                                {42, "Visorra", client, 0},             // another user's
                                {43, "Visorra", "/opt/other/Visorra", 500},  // another folder's
                                {1000, "update", client, 500}};         // this process
    }

    struct Start {
        QString program;
        QStringList args;
        QString dir;
    };

    QTemporaryDir prog;
    QTemporaryDir keys;
    SigningKey key;
    UpdateServer server;
    RecordingUi ui;
    std::shared_ptr<FakeProcessTable> processes;
    std::vector<int> waits;
    std::vector<int> ends;
    std::vector<Start> starts;
    std::vector<int> quitCodes;
    UpdateMain main;
};

}  // namespace

TEST_F(SignedUpdateTest, FileListDownloadsWithProgressAndIsVerified)
{
    offer(fileListReply());
    QSignalSpy percent(&main, &UpdateMain::downloadPercent);
    ASSERT_TRUE(download()) << main.lastError().toStdString();

    const qint64 total = fileListReply()["total_size"].toDouble();
    ASSERT_FALSE(percent.isEmpty());
    qint64 last = -1;
    for (const auto& p : percent) {
        EXPECT_EQ(p.at(1).toLongLong(), fileListProgressTotal(total));
        EXPECT_GE(p.at(0).toLongLong(), last);
        last = p.at(0).toLongLong();
    }
    EXPECT_EQ(last, total);
    EXPECT_EQ(server.fetched(), QStringList({".client", "a.txt", "plugins/x.so", "update"}));
    EXPECT_EQ(readFile(main.updateDir() + "/plugins/x.so"), kNewX);
    EXPECT_EQ(ini("update/need").toInt(), 1);
    EXPECT_TRUE(ini("update/move").toBool());
    EXPECT_FALSE(ini("update/back").toBool());
    EXPECT_TRUE(quitCodes.empty());
    EXPECT_TRUE(main.isMovePending());
    EXPECT_TRUE(ui.criticals.empty());
}

TEST_F(SignedUpdateTest, BackgroundDownloadMarksItselfAndQuits)
{
    main.setBackground(true);
    offer(fileListReply());
    ASSERT_TRUE(download());
    EXPECT_EQ(quitCodes, std::vector<int>({0}));
    EXPECT_EQ(ini("update/need").toInt(), 1);
    EXPECT_TRUE(ini("update/move").toBool());
    EXPECT_TRUE(ini("update/back").toBool());
    EXPECT_TRUE(main.isDownloaded());

    offer(packageReply());
    ASSERT_TRUE(download());
    EXPECT_EQ(quitCodes, std::vector<int>({0, 0}));
    EXPECT_EQ(ini("update/need").toInt(), 1);
    EXPECT_FALSE(ini("update/move").toBool());
    EXPECT_TRUE(ini("update/back").toBool());
    EXPECT_TRUE(main.isDownloaded());

    server.setFile("setup.run", kPackage, 404);
    ASSERT_FALSE(download());
    EXPECT_EQ(quitCodes, std::vector<int>({0, 0, 1}));
}

TEST_F(SignedUpdateTest, UnsignedOrAlteredDescriptionsAreNotDownloaded)
{
    struct Case {
        const char* what;
        bool package;
        QByteArray signature;
        std::function<void()> alter;
        const char* reason;
    } cases[] = {
        {"no signature", false, QByteArray(), nullptr, "no signature"},
        {"signature of another body", false, signWith(key, "{}", keys.path()), nullptr, "does not verify"},
        {"no key", false, "sign", [this] { QFile::remove(prog.path() + "/config/update-key.pem"); }, "no update key"},
        {"ini list altered", false, "sign",
         [this] {
             QVariantList add = main.settings()->value("update/add").toList();
             QVariantMap e = add[0].toMap();
             e["md5"] = QString::fromLatin1(md5Hex("something else"));
             add[0] = e;
             main.settings()->setValue("update/add", add);
             main.settings()->sync();
         },
         "does not match"},
        {"ini version altered", false, "sign",
         [this] {
             main.settings()->setValue("update/versionCode", 6);
             main.settings()->sync();
         },
         "does not match"},
        {"package without hash", true, "sign", nullptr, "no package hash"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(prog.path() + "/config/update-key.pem", key.publicPem);
        offer(c.package ? packageReply(false) : fileListReply(), c.signature);
        if (c.alter)
            c.alter();
        main.isUpdateOffered();
        const int fetchedBefore = server.fetched().size();
        EXPECT_FALSE(download());
        EXPECT_TRUE(main.lastError().contains(c.reason)) << main.lastError().toStdString();
        EXPECT_EQ(server.fetched().size(), fetchedBefore);
        EXPECT_FALSE(ini("update/move").toBool());
    }
}

TEST_F(SignedUpdateTest, FileWithAnotherDigestFailsTheListAndOpensTheDownloadPage)
{
    main.setDownloadPage("http://www.example/download");
    offer(fileListReply());
    server.setFile("plugins/x.so", "new plugin X");
    EXPECT_FALSE(download());
    EXPECT_FALSE(ini("update/move").toBool());
    ASSERT_EQ(ui.criticals.size(), 1u);
    EXPECT_FALSE(ui.criticals[0].detail.isEmpty());
    EXPECT_EQ(ui.urls, QStringList({"http://www.example/download"}));
}

TEST_F(SignedUpdateTest, WithoutADownloadPageSetTheFailureBoxAloneTellsWhatToDo)
{
    EXPECT_TRUE(main.downloadPage().isEmpty()) << "a built-in address: " << main.downloadPage().toStdString();
    offer(fileListReply());
    server.setFile("plugins/x.so", "new plugin X");
    EXPECT_FALSE(download());
    ASSERT_EQ(ui.criticals.size(), 1u);
    EXPECT_TRUE(ui.urls.isEmpty()) << ui.urls.join(' ').toStdString();
}

TEST_F(SignedUpdateTest, FailedFileStopsTheListWithoutTheDownloadPage)
{
    offer(fileListReply());
    server.setFile("a.txt", kNewA, 404);
    EXPECT_FALSE(download());
    EXPECT_EQ(server.fetched(), QStringList({".client", "a.txt"}));
    ASSERT_EQ(ui.criticals.size(), 1u);
    EXPECT_TRUE(ui.criticals[0].detail.startsWith("a.txt"));
    EXPECT_TRUE(ui.urls.isEmpty());
}

// A file or package body beyond the size the signed reply gives stops the
// download at once; nothing of it is kept.
TEST_F(SignedUpdateTest, DownloadsBeyondTheirSignedSizeFailAndLeaveNothing)
{
    offer(fileListReply());
    server.setEndlessFile("a.txt");
    EXPECT_FALSE(download());
    EXPECT_TRUE(main.lastError().startsWith("a.txt: ")) << main.lastError().toStdString();
    EXPECT_TRUE(main.lastError().contains("larger than")) << main.lastError().toStdString();
    EXPECT_FALSE(QFileInfo::exists(main.updateDir() + "/a.txt"));
    EXPECT_FALSE(ini("update/move").toBool());
    EXPECT_LT(server.endlessBytesSent(), 64LL << 20);

    ui.criticals.clear();
    offer(packageReply());
    server.setEndlessFile("setup.run", 400LL * 1000 * 1000);
    EXPECT_FALSE(download());
    EXPECT_TRUE(main.lastError().contains("larger than the 4096 bytes")) << main.lastError().toStdString();
    EXPECT_FALSE(QFileInfo::exists(main.packagePath()));
}

// In the background nobody can close a box: a failure is logged and the
// downloader quits with a failure code, whatever failed.
TEST_F(SignedUpdateTest, BackgroundFailuresQuitWithAFailureCodeAndShowNothing)
{
    main.setBackground(true);
    main.setDownloadPage("http://www.example/download");
    struct Case {
        const char* what;
        bool package;
        std::function<void()> spoil;
    } cases[] = {
        {"another digest", false, [this] { server.setFile("plugins/x.so", "new plugin X"); }},
        {"a file refused by the service", false, [this] { server.setFile("a.txt", kNewA, 404); }},
        {"a redirect", false, [this] { server.setFile("a.txt", "<a href=elsewhere>", 302); }},
        {"a file beyond its size", false, [this] { server.setEndlessFile("update"); }},
        {"a package beyond its size", true, [this] { server.setEndlessFile("setup.run"); }},
        {"an unsigned description", false, [this] { QFile::remove(main.signedReplySignaturePath()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        server.setFile("a.txt", kNewA);
        server.setFile("plugins/x.so", kNewX);
        server.setFile("update", kUpdater);
        server.setFile("setup.run", kPackage);
        offer(c.package ? packageReply() : fileListReply());
        c.spoil();
        quitCodes.clear();
        EXPECT_FALSE(download());
        EXPECT_EQ(quitCodes, std::vector<int>({1}));
        EXPECT_TRUE(ui.criticals.empty());
        EXPECT_TRUE(ui.urls.isEmpty());
        EXPECT_FALSE(ini("update/move").toBool());
    }
}

TEST_F(SignedUpdateTest, PackageIsStartedOnlyWithTheSignedHash)
{
    offer(packageReply());
    ASSERT_TRUE(download());
    const QString path = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + "/setup.run";
    EXPECT_EQ(main.packagePath(), path);
    EXPECT_EQ(readFile(path), kPackage);
    EXPECT_EQ(ini("update/need").toInt(), 0);
    EXPECT_FALSE(ini("update/move").toBool());
    EXPECT_FALSE(ini("update/back").toBool());

    main.runUpdate();
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].program, path);
    EXPECT_TRUE(starts[0].args.isEmpty());
    EXPECT_EQ(ends, std::vector<int>({0}));
    EXPECT_TRUE(QFileInfo(path).permission(QFile::ExeOwner));

    // A package that differs from the signed hash is never started.
    starts.clear();
    ends.clear();
    writeFile(path, "an installer somebody swapped in");
    main.runUpdate();
    EXPECT_TRUE(starts.empty());
    EXPECT_TRUE(ends.empty());
    ASSERT_EQ(ui.criticals.size(), 1u);
    EXPECT_TRUE(ui.criticals[0].detail.contains("package")) << ui.criticals[0].detail.toStdString();
}

TEST_F(SignedUpdateTest, PackageNameThatIsNoPlainNameIsNotDownloaded)
{
    QJsonObject r = packageReply();
    r["package_name"] = "..";
    offer(r);
    EXPECT_TRUE(main.packagePath().isEmpty());
    EXPECT_FALSE(download());
}

TEST_F(SignedUpdateTest, InstallReplacesFilesKeepsABackupAndRestartsTheClient)
{
    makeOldProgramFolder();
    addClientProcesses();
    offer(fileListReply());
    ASSERT_TRUE(download());
    ASSERT_TRUE(main.isMovePending());

    ASSERT_TRUE(main.startUpdate()) << main.lastError().toStdString();
    EXPECT_EQ(readFile(prog.path() + "/a.txt"), kNewA);
    EXPECT_EQ(readFile(prog.path() + "/plugins/x.so"), kNewX);
    EXPECT_FALSE(QFileInfo::exists(prog.path() + "/old.dll"));
    // Neither the updater itself nor the client's parameters come from it.
    EXPECT_EQ(readFile(prog.path() + "/update"), QByteArray("old updater"));
    EXPECT_EQ(readFile(prog.path() + "/.client"), QByteArray("--from-update \"two words\""));
    const QString backup = prog.path() + "/" + UpdateInstall::backupFolderName();
    EXPECT_EQ(readFile(backup + "/a.txt"), QByteArray("old a"));
    EXPECT_EQ(readFile(backup + "/old.dll"), QByteArray("old dll"));

    EXPECT_EQ(processes->terminated, std::vector<long>({41}));
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].program, prog.path() + "/Visorra");
    EXPECT_EQ(starts[0].args, QStringList({"--from-update", "two words"}));
    EXPECT_EQ(ini("update/need").toInt(), 0);
    EXPECT_FALSE(ini("update/move").toBool());
    EXPECT_TRUE(ui.criticals.empty());
}

TEST_F(SignedUpdateTest, FailedRenameRollsEveryFileBack)
{
    makeOldProgramFolder();
    offer(fileListReply());
    ASSERT_TRUE(download());
    const auto before = snapshot();

    // Renames in order: old.dll into the backup, then a.txt, plugins/x.so.
    for (int failing : {0, 1, 2}) {
        SCOPED_TRACE(failing);
        int n = 0;
        main.setInstallRename([&n, failing](const QString& from, const QString& to) {
            if (n++ == failing)
                return false;
            return QFile::rename(from, to) || (QFile::remove(to) && QFile::rename(from, to));
        });
        ui.criticals.clear();
        starts.clear();
        ASSERT_TRUE(main.isMovePending());
        EXPECT_FALSE(main.startUpdate());
        EXPECT_EQ(snapshot(), before);
        EXPECT_FALSE(QFileInfo::exists(prog.path() + "/" + UpdateInstall::backupFolderName()));
        ASSERT_EQ(ui.criticals.size(), 1u);
        EXPECT_FALSE(ui.criticals[0].detail.isEmpty());
        EXPECT_EQ(starts.size(), 1u);  // the old client runs again
        EXPECT_TRUE(ini("update/move").toBool());
    }
}

TEST_F(SignedUpdateTest, FolderInTheWayRollsBackToo)
{
    makeOldProgramFolder();
    offer(fileListReply());
    ASSERT_TRUE(download());
    QFile::remove(prog.path() + "/a.txt");
    QDir().mkpath(prog.path() + "/a.txt/inside");
    const auto before = snapshot();
    EXPECT_FALSE(main.startUpdate());
    EXPECT_EQ(snapshot(), before);
    EXPECT_TRUE(main.lastError().contains("a.txt"));
}

TEST_F(SignedUpdateTest, MissingDeleteEntryAndStubbornClientDoNotStopTheInstall)
{
    makeOldProgramFolder();
    QFile::remove(prog.path() + "/old.dll");
    addClientProcesses();
    processes->stubborn = true;
    offer(fileListReply());
    ASSERT_TRUE(download());
    EXPECT_TRUE(main.startUpdate()) << main.lastError().toStdString();
    EXPECT_EQ(std::count(processes->terminated.begin(), processes->terminated.end(), 41L), 10);
    EXPECT_EQ(waits, std::vector<int>(10, 200));
    EXPECT_EQ(readFile(prog.path() + "/a.txt"), kNewA);
}

TEST_F(SignedUpdateTest, DownloadChangedAfterItsCheckIsNotInstalled)
{
    makeOldProgramFolder();
    addClientProcesses();
    offer(fileListReply());
    ASSERT_TRUE(download());
    writeFile(main.updateDir() + "/a.txt", "swapped after the download");
    const auto before = snapshot();
    EXPECT_FALSE(main.startUpdate());
    EXPECT_EQ(snapshot(), before);
    EXPECT_TRUE(processes->terminated.empty());  // the client was left running
    ASSERT_EQ(ui.criticals.size(), 1u);
    EXPECT_FALSE(ui.criticals[0].detail.isEmpty());
}

TEST_F(SignedUpdateTest, UnsignedInstallIsRefusedBeforeTheClientStops)
{
    makeOldProgramFolder();
    addClientProcesses();
    offer(fileListReply());
    ASSERT_TRUE(download());
    writeFile(prog.path() + "/config/update-reply.sig", signWith(key, "other", keys.path()));
    EXPECT_FALSE(main.startUpdate());
    EXPECT_TRUE(processes->terminated.empty());
    EXPECT_TRUE(main.lastError().contains("does not verify"));
    EXPECT_EQ(readFile(prog.path() + "/a.txt"), QByteArray("old a"));
}

TEST_F(SignedUpdateTest, UpdaterInAnotherProcessIsStartedForAFileList)
{
    offer(fileListReply());
    main.runUpdate();
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].program, prog.path() + "/update");
    EXPECT_EQ(ends, std::vector<int>({0}));

    main.setStartProgram([](const QString&, const QStringList&, const QString&) { return false; });
    ends.clear();
    main.runUpdate();
    EXPECT_TRUE(ends.empty());
    ASSERT_EQ(ui.informations.size(), 1u);
}

TEST(UpdateRemoveDir, RemovesLinksButNotWhatTheyPointTo)
{
    QTemporaryDir dir;
    writeFile(dir.path() + "/keep/precious", "keep me");
    writeFile(dir.path() + "/gone/.hidden", "x");
    writeFile(dir.path() + "/gone/sub/deeper/f", "y");
    QFile::link(dir.path() + "/keep", dir.path() + "/gone/sub/link");
    QFile::link(dir.path() + "/nowhere", dir.path() + "/gone/broken");
    EXPECT_TRUE(UpdateMain::removeDir(dir.path() + "/gone"));
    EXPECT_FALSE(QFileInfo::exists(dir.path() + "/gone"));
    EXPECT_EQ(readFile(dir.path() + "/keep/precious"), QByteArray("keep me"));
    EXPECT_TRUE(UpdateMain::removeDir(dir.path() + "/never-was"));
}

TEST(UpdateInstallTest, NewProgramsBecomeExecutableAndReplacedFilesKeepTheirRights)
{
    QTemporaryDir prog, src;
    const QByteArray elf = QByteArray("\x7f" "ELF", 4) + "rest";
    writeFile(src.path() + "/tool", elf);
    writeFile(src.path() + "/data.txt", "data");
    writeFile(src.path() + "/script", "#!/bin/sh\n");
    writeFile(prog.path() + "/script", "old");
    QFile::setPermissions(prog.path() + "/script", QFile::ReadOwner | QFile::WriteOwner);

    UpdateInstall install(prog.path(), src.path());
    ASSERT_TRUE(install.begin());
    ASSERT_TRUE(install.place("tool", QString::fromLatin1(md5Hex(elf)), elf.size()));
    ASSERT_TRUE(install.place("data.txt", QString::fromLatin1(md5Hex("data")), 4));
    ASSERT_TRUE(install.place("script", QString::fromLatin1(md5Hex("#!/bin/sh\n")), 10));
    EXPECT_FALSE(install.place("data.txt", QString::fromLatin1(md5Hex("data")), 5));  // wrong size
    install.commit();
    EXPECT_TRUE(QFileInfo(prog.path() + "/tool").permission(QFile::ExeOwner));
    EXPECT_FALSE(QFileInfo(prog.path() + "/data.txt").permission(QFile::ExeOwner));
    EXPECT_FALSE(QFileInfo(prog.path() + "/script").permission(QFile::ExeOwner));
    EXPECT_EQ(readFile(prog.path() + "/" + UpdateInstall::backupFolderName() + "/script"), QByteArray("old"));
    // No staged copies are left behind.
    EXPECT_TRUE(QDir(prog.path()).entryList({"*.update-new"}, QDir::Hidden | QDir::Files).isEmpty());
}
