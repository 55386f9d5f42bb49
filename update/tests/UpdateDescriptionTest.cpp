// The update check: the request, the reply's decision, update.ini as it is
// written, the walk of the file tree, failing replies, https, and the
// signature check of replies.
#include "RequireTool.h"
#include "UpdateIni.h"
#include "UpdateMain.h"
#include "UpdateSignature.h"
#include "UpdateSystem.h"
#include "UpdateTestKit.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QSettings>
#include <QSignalSpy>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTemporaryDir>

using namespace updtest;

namespace {

class UpdateCheckTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(server.running());
        main.setUi(&ui);
        main.setConfigDir(dir.path());
    }

    QString iniPath() const { return dir.path() + QStringLiteral("/config/update.ini"); }

    // Sends one check with the receiver's version code and waits for it.
    int check(const QByteArray& reply, int localCode = 2, const QString& host = QString())
    {
        server.setReply(reply);
        QSignalSpy spy(&main, &UpdateMain::checkState);
        main.requestUpdateInfo(QStringLiteral("12"), localCode, host.isEmpty() ? server.base() : host, QString());
        if (!spy.wait(10000) && spy.isEmpty())
            return -1;
        return spy.first().at(0).toInt();
    }

    // The ini as a plain Qt INI reader sees it.
    QVariant iniValue(const QString& key) const
    {
        QSettings s(iniPath(), QSettings::IniFormat);
        s.setIniCodec("UTF-8");
        return s.value(key);
    }

    QTemporaryDir dir;
    UpdateServer server;
    RecordingUi ui;
    UpdateMain main;
};

QJsonObject replyWith(qint64 minCode, qint64 code, qint64 minIncremental)
{
    return QJsonObject{{"version_name", "V2.0.1"},      {"version_code", double(code)},
                       {"version_min_code", double(minCode)}, {"version_min_incremental_code", double(minIncremental)},
                       {"version_content", "Faster casting"}, {"url_file_root", "http://files.example/r/"},
                       {"url_package_root", "http://files.example/p/"}, {"package_name", "setup.run"},
                       {"total_size", 300.0},
                       {"compare", QJsonObject{{"a.dll", fileNode("aaaa")}}}};
}

}  // namespace

TEST(UpdateCheckRequest, FormBodyIsSortedAndUnencoded)
{
    struct Case {
        QString product, mac;
        int code;
        QByteArray body;
    } cases[] = {
        {"12", "", 2, "product_id=12&version_code=2"},
        {"12", "00:11:22:aa", 2, "mac=00:11:22:aa&product_id=12&version_code=2"},
        {"7 x", "", -3, "product_id=7 x&version_code=-3"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(UpdateMain::checkRequestBody(c.product, c.code, c.mac), c.body) << c.body.constData();
}

TEST(UpdateCheckRequest, UrlPlainHttpOnlyWhenConfiguredSo)
{
    UpdateMain main;
    main.setServiceHost(QStringLiteral("updates.example.org"));
    EXPECT_EQ(main.checkUrl(QString()), "https://updates.example.org/base/update/version/compare.do");
    EXPECT_EQ(main.checkUrl("http://10.1.2.3:8080/"), "http://10.1.2.3:8080/base/update/version/compare.do");
    EXPECT_EQ(main.checkUrl("https://h.example"), "https://h.example/base/update/version/compare.do");
}

TEST_F(UpdateCheckTest, PostsReceiverBodyToServicePath)
{
    ASSERT_EQ(check(toJson(replyWith(0, 5, 0))), 1);
    EXPECT_EQ(server.lastBody(), QByteArray("product_id=12&version_code=2"));
    EXPECT_EQ(server.lastPath(), "/base/update/version/compare.do");
    EXPECT_EQ(server.lastContentType(), "application/x-www-form-urlencoded");
    EXPECT_EQ(iniValue("exe/exeName").toString(), "UpdateTest");
}

TEST_F(UpdateCheckTest, NeedAndPackageFromVersionCodes)
{
    struct Case {
        qint64 minCode, code, minIncremental;
        int need;
        bool isDown;
    } cases[] = {
        {3, 5, 0, 2, false}, {2, 5, 0, 1, false}, {0, 2, 0, 0, false},
        {0, 5, 3, 1, true},  {0, 5, 2, 1, false},  // equal to the caller's code: file list
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.minCode << "/" << c.code << "/" << c.minIncremental);
        EXPECT_EQ(check(toJson(replyWith(c.minCode, c.code, c.minIncremental))), c.need);
        EXPECT_EQ(iniValue("update/need").toInt(), c.need);
        EXPECT_EQ(iniValue("update/isDown").toBool(), c.isDown);
        EXPECT_EQ(main.isForceUpdate(), c.need == 2);
    }
}

TEST_F(UpdateCheckTest, ByteTotalOfPackageAndFileList)
{
    QJsonObject withSize = replyWith(0, 5, 9);
    withSize["package_size"] = 5000.0;
    ASSERT_EQ(check(toJson(withSize)), 1);
    EXPECT_EQ(iniValue("update/total_size").toLongLong(), 5000);
    EXPECT_EQ(iniValue("update/downUrl").toString(), "http://files.example/p/setup.run");

    ASSERT_EQ(check(toJson(replyWith(0, 5, 9))), 1);  // no package_size: the reply's total
    EXPECT_EQ(iniValue("update/total_size").toLongLong(), 300);

    ASSERT_EQ(check(toJson(withSize)), 1);
    QJsonObject fileList = withSize;
    fileList["version_min_incremental_code"] = 0.0;
    ASSERT_EQ(check(toJson(fileList)), 1);
    EXPECT_EQ(iniValue("update/total_size").toLongLong(), 300);
}

TEST_F(UpdateCheckTest, IniTextHoldsKeysInWriteOrder)
{
    QJsonObject reply = replyWith(0, 5, 0);
    reply["compare"] = QJsonObject{{"a.dll", fileNode("aaaa")},
                                   {"b.dll", fileNode("bb")},
                                   {"old.dll", fileNode("", 2)}};
    ASSERT_EQ(check(toJson(reply)), 1);

    const QList<QByteArray> lines = readFile(iniPath()).split('\n');
    QList<QByteArray> keys;
    bool inUpdate = false;
    QMap<QByteArray, QByteArray> values;
    for (const QByteArray& l : lines) {
        if (l.startsWith('[')) {
            inUpdate = l == "[update]";
            continue;
        }
        if (!inUpdate || l.isEmpty())
            continue;
        const int eq = l.indexOf('=');
        keys.append(l.left(eq));
        values[l.left(eq)] = l.mid(eq + 1);
    }
    const QList<QByteArray> order = {"isDown", "need", "downUrl", "versionName", "versionTitle", "versionContent",
                                     "versionCode", "add", "del", "updateDir", "total_size"};
    EXPECT_EQ(keys, order);
    EXPECT_EQ(values["isDown"], "false");
    EXPECT_EQ(values["need"], "1");
    EXPECT_EQ(values["downUrl"], "http://files.example/p/setup.run");
    EXPECT_EQ(values["versionName"], "V2.0.1");
    EXPECT_EQ(values["versionTitle"], "V2.0.1");
    EXPECT_EQ(values["versionContent"], "Faster casting");
    EXPECT_EQ(values["versionCode"], "5");
    EXPECT_EQ(values["total_size"], "300");
    EXPECT_EQ(QString::fromUtf8(values["updateDir"]), main.updateDir());
    EXPECT_TRUE(values["add"].startsWith("@Variant("));
    EXPECT_TRUE(readFile(iniPath()).startsWith("[exe]\nexeName=UpdateTest\n\n[update]\n"));

    // A plain Qt reader gets the lists back as maps.
    const QVariantList add = iniValue("update/add").toList();
    ASSERT_EQ(add.size(), 2);
    EXPECT_EQ(add[0].toMap().value("path").toString(), "a.dll");
    EXPECT_EQ(add[0].toMap().value("url").toString(), "http://files.example/r/a.dll");
    EXPECT_EQ(add[0].toMap().value("md5").toString(), QString::fromLatin1(md5Hex("aaaa")));
    EXPECT_EQ(add[0].toMap().value("size").toLongLong(), 4);
    EXPECT_EQ(add[1].toMap().value("path").toString(), "b.dll");
    const QVariantList del = iniValue("update/del").toList();
    ASSERT_EQ(del.size(), 1);
    EXPECT_EQ(del[0].toMap().value("path").toString(), "old.dll");

    // Later writes of other keys keep that order and go after it.
    main.setNeedUpdate(true, true);
    const QByteArray text = readFile(iniPath());
    EXPECT_LT(text.indexOf("\nisDown="), text.indexOf("\nneed="));
    EXPECT_LT(text.indexOf("\ntotal_size="), text.indexOf("\nmove="));
    EXPECT_LT(text.indexOf("\nmove="), text.indexOf("\nback="));
}

TEST_F(UpdateCheckTest, IgnoredVersionWritesNeedZeroUnlessForced)
{
    struct Case {
        qint64 minCode;
        int ignoreCode;
        int reported, written;
    } cases[] = {{0, 5, 1, 0}, {3, 5, 2, 2}, {0, 4, 1, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ignoreCode);
        main.settings()->setValue("update/ignoreCode", c.ignoreCode);
        main.settings()->sync();
        EXPECT_EQ(check(toJson(replyWith(c.minCode, 5, 0))), c.reported);
        EXPECT_EQ(iniValue("update/need").toInt(), c.written);
        EXPECT_EQ(main.isUpdateOffered(), c.written != 0 && c.ignoreCode != 5);
    }
}

TEST_F(UpdateCheckTest, FailingRepliesWriteNothing)
{
    ASSERT_EQ(check(toJson(replyWith(0, 5, 0))), 1);
    const QByteArray before = readFile(iniPath());
    struct Case {
        const char* what;
        QByteArray body;
        int status;
    } cases[] = {
        {"not JSON", "<html>oops", 200},
        {"error code with text", R"({"errorcode":17,"errormsg":"busy","version_code":9})", 200},
        {"error code without text", R"({"errorcode":1,"version_code":9})", 200},
        {"server error", toJson(replyWith(0, 9, 0)), 500},
        {"redirect", toJson(replyWith(0, 9, 0)), 302},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        server.setReply(c.body, QByteArray(), c.status);
        QSignalSpy spy(&main, &UpdateMain::checkState);
        main.requestUpdateInfo("12", 2, server.base(), QString());
        ASSERT_TRUE(spy.wait(10000));
        EXPECT_EQ(spy.first().at(0).toInt(), 0);
        EXPECT_EQ(readFile(iniPath()), before);
    }
    // Nobody listening.
    QSignalSpy spy(&main, &UpdateMain::checkState);
    main.requestUpdateInfo("12", 2, "http://127.0.0.1:1", QString());
    ASSERT_TRUE(spy.wait(10000));
    EXPECT_EQ(spy.first().at(0).toInt(), 0);
    EXPECT_EQ(readFile(iniPath()), before);
}

TEST_F(UpdateCheckTest, ArrayReplyIsAnEmptyDescription)
{
    EXPECT_EQ(check("[1,2,3]"), 0);
    EXPECT_EQ(iniValue("update/need").toInt(), 0);
    EXPECT_EQ(iniValue("update/versionCode").toInt(), 0);
    EXPECT_TRUE(iniValue("update/versionName").toString().isEmpty());
}

TEST_F(UpdateCheckTest, NumbersSentAsTextReadAsZero)
{
    QJsonObject reply = replyWith(0, 5, 0);
    reply["version_code"] = "9";
    EXPECT_EQ(check(toJson(reply)), 0);
    EXPECT_EQ(iniValue("update/versionCode").toInt(), 0);
}

TEST_F(UpdateCheckTest, UpdateInfoCarriesPackageSize)
{
    QSignalSpy info(&main, &UpdateMain::updateInfo);
    ASSERT_EQ(check(toJson(replyWith(0, 5, 0))), 1);
    ASSERT_EQ(info.size(), 1);
    EXPECT_EQ(info.first().at(0).toInt(), 0);
    EXPECT_EQ(info.first().at(1).toString(), "Faster casting");
}

TEST_F(UpdateCheckTest, TreeWalkGoesIntoFoldersAndSkipsUnsafeNames)
{
    const QJsonObject plugins{{"x.dll", fileNode("x", 3)}, {"old.dll", fileNode("", 2)}};
    QJsonObject reply = replyWith(0, 5, 0);
    reply["compare"] = QJsonObject{
        {"a.dll", fileNode("a")},
        {"plugins", folderNode(plugins)},
        {"gone", folderNode(QJsonObject{{"inner.dll", fileNode("i")}}, 2)},
        {"noop.dll", fileNode("n", 0)},
        {"..", folderNode(QJsonObject{{"evil.dll", fileNode("e")}})},
        {".", fileNode("dot")},
        {"", fileNode("empty")},
        {"a\\b.dll", fileNode("bs")},
        {"c:d.dll", fileNode("colon")},
        {"sub/x.dll", fileNode("slash")},
        {"keyDir", "../../etc"},
    };
    ASSERT_EQ(check(toJson(reply)), 1);
    QStringList add, del, urls;
    for (const QVariant& v : main.fileList()) {
        add << v.toMap().value("path").toString();
        urls << v.toMap().value("url").toString();
    }
    for (const QVariant& v : main.deleteList())
        del << v.toMap().value("path").toString();
    EXPECT_EQ(add, QStringList({"a.dll", "plugins/x.dll"}));
    EXPECT_EQ(urls, QStringList({"http://files.example/r/a.dll", "http://files.example/r/plugins/x.dll"}));
    EXPECT_EQ(del, QStringList({"gone", "plugins/old.dll"}));
}

TEST(UpdateCompareTree, DeepFoldersKeepTheirPrefix)
{
    UpdateMain main;
    QVariantMap inner{{"z.so", QVariantMap{{"action", 1.0}, {"md5", "m"}, {"size", 3.0}}}};
    QVariantMap mid{{"deep", QVariantMap{{"is_dir", 1.0}, {"action", 3.0}, {"compare", inner}}}};
    QVariantMap tree{{"lib", QVariantMap{{"is_dir", 1.0}, {"action", 0.0}, {"compare", mid}}},
                     {"is_dir_text", QVariantMap{{"is_dir", "1"}, {"action", 1.0}}}};
    main.parseCompareTree(tree);
    ASSERT_EQ(main.fileList().size(), 2);
    // A folder flag sent as text is no folder: the node is a file.
    EXPECT_EQ(main.fileList()[0].toMap().value("path").toString(), "is_dir_text");
    EXPECT_EQ(main.fileList()[1].toMap().value("path").toString(), "lib/deep/z.so");
    EXPECT_EQ(main.fileList()[1].toMap().value("size").toLongLong(), 3);
}

TEST(UpdateFiles, DownloadFolderNameDropsBase64Punctuation)
{
    struct Case {
        const char* dir;
        const char* name;
    } cases[] = {
        {"/opt/visorra", "L29wdC92aXNvcnJh"},
        {"/opt/ab", "L29wdC9hYg"},
        {"/srv/???~~~/app", "L3Nydi8Pz9fn4vYXBw"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(downloadFolderName(QString::fromUtf8(c.dir)), QString::fromLatin1(c.name)) << c.dir;
}

TEST(UpdateFiles, PlainComponents)
{
    for (const char* bad : {"", ".", "..", "a/b", "/", "\\", "a\\b", ":", "c:x"})
        EXPECT_FALSE(isPlainComponent(QString::fromUtf8(bad))) << bad;
    for (const char* good : {"a.dll", "...", ".hidden", "名字.txt"})
        EXPECT_TRUE(isPlainComponent(QString::fromUtf8(good))) << good;
}

TEST(UpdateIniText, ReorderKeepsUnknownKeysAfterKnownOnes)
{
    const QByteArray in = "[exe]\nexeName=x\n\n[update]\nadd=1\nzzz=2\nneed=1\nisDown=true\n";
    EXPECT_EQ(reorderIniText(in), QByteArray("[exe]\nexeName=x\n\n[update]\nisDown=true\nneed=1\nadd=1\nzzz=2\n"));
}

TEST_F(UpdateCheckTest, HttpsServiceNeedsATrustedCertificate)
{
    VISORRA_REQUIRE_TOOL(!opensslPath().isEmpty(), "openssl");
    const Certificate cert = makeCertificate(dir.path());
    ASSERT_TRUE(cert.ok);
    UpdateServer tls(&cert);
    ASSERT_TRUE(tls.running());
    tls.setReply(toJson(replyWith(0, 5, 0)));

    QSignalSpy spy(&main, &UpdateMain::checkState);
    main.requestUpdateInfo("12", 2, tls.base(), QString());
    ASSERT_TRUE(spy.wait(10000));
    EXPECT_EQ(spy.takeFirst().at(0).toInt(), 0);   // self-signed: refused
    EXPECT_EQ(tls.checkCount(), 0);
    EXPECT_FALSE(iniValue("update/versionCode").isValid());

    const QSslConfiguration saved = QSslConfiguration::defaultConfiguration();
    QSslConfiguration trusted = saved;
    trusted.addCaCertificates(QSslCertificate::fromPath(cert.certPath));
    QSslConfiguration::setDefaultConfiguration(trusted);
    main.requestUpdateInfo("12", 2, tls.base(), QString());
    const bool answered = spy.wait(10000);
    QSslConfiguration::setDefaultConfiguration(saved);
    ASSERT_TRUE(answered);
    EXPECT_EQ(spy.takeFirst().at(0).toInt(), 1);
    EXPECT_EQ(tls.lastBody(), QByteArray("product_id=12&version_code=2"));
    EXPECT_EQ(iniValue("update/versionCode").toInt(), 5);
}

TEST(UpdateReplySignature, OnlyTheMakersSignatureOverTheExactBodyVerifies)
{
    VISORRA_REQUIRE_TOOL(!opensslPath().isEmpty(), "openssl");
    QTemporaryDir dir;
    const SigningKey key = makeSigningKey(dir.path());
    QTemporaryDir otherDir;
    const SigningKey other = makeSigningKey(otherDir.path());
    ASSERT_TRUE(key.ok && other.ok);
    QByteArray rsaPem;
    ASSERT_TRUE(runOpenssl({"genpkey", "-algorithm", "rsa", "-pkeyopt", "rsa_keygen_bits:1024", "-out",
                            dir.path() + "/rsa.pem"}));
    ASSERT_TRUE(runOpenssl({"pkey", "-in", dir.path() + "/rsa.pem", "-pubout"}, &rsaPem));

    const QByteArray body = R"({"version_code":5,"compare":{}})";
    const QByteArray sig = signWith(key, body, dir.path());
    ASSERT_FALSE(sig.isEmpty());
    QByteArray altered = body;
    altered[15] = '6';

    struct Case {
        const char* what;
        QByteArray pem, body, sig;
        SignatureResult result;
    } cases[] = {
        {"signed", key.publicPem, body, sig, SignatureResult::Valid},
        {"body altered", key.publicPem, altered, sig, SignatureResult::Mismatch},
        {"other key", other.publicPem, body, sig, SignatureResult::Mismatch},
        {"signed by other key", key.publicPem, body, signWith(other, body, otherDir.path()), SignatureResult::Mismatch},
        {"no key", QByteArray(), body, sig, SignatureResult::NoKey},
        {"garbage key", "-----BEGIN PUBLIC KEY-----\nAAAA\n-----END PUBLIC KEY-----\n", body, sig,
         SignatureResult::NoKey},
        {"rsa key", rsaPem, body, sig, SignatureResult::WrongKeyType},
        {"no signature", key.publicPem, body, QByteArray(), SignatureResult::NoSignature},
        {"not base64", key.publicPem, body, "@@@@", SignatureResult::Malformed},
        {"short", key.publicPem, body, sig.left(40), SignatureResult::Malformed},
    };
    for (const Case& c : cases)
        EXPECT_EQ(verifyReplySignature(c.pem, c.body, c.sig), c.result) << c.what;
}
