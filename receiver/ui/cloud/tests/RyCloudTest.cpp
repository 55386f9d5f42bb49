#include "KdQRCodeWriter.h"
#include "RequireTool.h"
#include "RyAirAboutWidget.h"
#include "RyAirGuidanceWidget.h"
#include "RyAirInterNetWorkManager.h"
#include "RyFloatTip.h"
#include "StubGateway.h"
#include "UiTestApp.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QStandardPaths>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <gtest/gtest.h>

#include <memory>

namespace {

const char* kFeedback = "/basic/feedbackManage/kavo/addFeedback";
const char* kRoute = "/basic/software/kavo/getRoute";

QStringList visibleToasts()
{
    QStringList texts;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* tip = qobject_cast<RyFloatTip*>(w); tip && tip->isVisible())
            texts << tip->findChild<QLabel*>("labelMsg")->text();
    return texts;
}

void closeToasts()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<RyFloatTip*>(w))
            delete w;
}

class CloudTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        uiTestApp();
        gateway = std::make_unique<StubGateway>();
        manager()->setBaseUrl(QString::fromStdString(gateway->baseUrl()));
        manager()->setTimeout(RyAirInterNetWorkManager::kDefaultTimeoutMs);
        closeToasts();
    }
    void TearDown() override
    {
        closeToasts();
        gateway.reset();
    }
    static RyAirInterNetWorkManager* manager() { return RyAirInterNetWorkManager::instance(); }

    // Posts once and waits for the callback.
    HttpResultInfo postAndWait(const QString& path, const QJsonObject& body, const QString& token = QString(),
                               const QString& base = QString())
    {
        HttpResultInfo got;
        bool done = false;
        manager()->post(path, body, [&](const HttpResultInfo& r) { got = r, done = true; }, token, base);
        EXPECT_TRUE(waitUntil([&] { return done; }, 15000));
        return got;
    }

    std::unique_ptr<StubGateway> gateway;
};

// ---- the client ------------------------------------------------------------

TEST_F(CloudTest, PostSendsCompactJsonWithTheGatewayHeaders)
{
    gateway->answer("/echo", 200, R"({"code":200,"data":"x"})");
    QJsonObject body{{"b", 2}, {"a", "text"}};
    const HttpResultInfo r = postAndWait("/echo", body);
    EXPECT_EQ(r.statusCode, 200);
    EXPECT_EQ(r.path, "/echo");
    EXPECT_EQ(r.object.value("code").toInt(), 200);
    EXPECT_EQ(r.object.value("data").toString(), "x");
    const auto reqs = gateway->requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].path, "/gateway/echo");
    EXPECT_EQ(reqs[0].body, R"({"a":"text","b":2})");
    EXPECT_EQ(reqs[0].contentType, "application/json");
    EXPECT_EQ(reqs[0].deviceType, "client");
    EXPECT_FALSE(reqs[0].hasToken);
}

TEST_F(CloudTest, TokenAndBaseUrlArgumentsAreUsedWhenGiven)
{
    StubGateway other;
    other.answer("/p", 200, "{}");
    manager()->setBaseUrl("http://127.0.0.1:9/unused");
    const HttpResultInfo r = postAndWait("/p", {}, "secret-token", QString::fromStdString(other.baseUrl()));
    EXPECT_EQ(r.statusCode, 200);
    const auto reqs = other.requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_TRUE(reqs[0].hasToken);
    EXPECT_EQ(reqs[0].token, "secret-token");
    EXPECT_EQ(reqs[0].body, "{}");
}

TEST_F(CloudTest, RepliesThatAreNotJsonObjectsGiveAnEmptyObject)
{
    struct Case {
        const char* what;
        int status;
        const char* body;
    } cases[] = {{"plain text", 200, "hello"}, {"array", 200, "[1,2]"}, {"server error", 500, R"({"code":500})"}};
    for (const Case& c : cases) {
        gateway->answer("/x", c.status, c.body);
        const HttpResultInfo r = postAndWait("/x", {});
        EXPECT_EQ(r.statusCode, c.status) << c.what;
        if (c.status == 200) {
            EXPECT_TRUE(r.object.isEmpty()) << c.what;
        }
    }
}

TEST_F(CloudTest, NoGatewayConfiguredMeansNoRequestAndStatusZero)
{
    manager()->setBaseUrl(QString());
    const HttpResultInfo r = postAndWait("/x", {{"a", 1}});
    EXPECT_EQ(r.statusCode, 0);
    EXPECT_EQ(r.path, "/x");
    EXPECT_TRUE(gateway->requests().empty());
}

TEST_F(CloudTest, UnreachableGatewayGivesStatusZero)
{
    const int port = gateway->port();
    gateway.reset(); // nobody listens there any more
    manager()->setBaseUrl(QString("http://127.0.0.1:%1/gateway").arg(port));
    EXPECT_EQ(postAndWait("/x", {}).statusCode, 0);
}

TEST_F(CloudTest, GatewayThatNeverAnswersTimesOut)
{
    gateway->hang("/slow");
    manager()->setTimeout(300);
    QElapsedTimer t;
    t.start();
    const HttpResultInfo r = postAndWait("/slow", {});
    EXPECT_EQ(r.statusCode, 0);
    EXPECT_GE(t.elapsed(), 250);
    EXPECT_LT(t.elapsed(), 5000);
}

TEST_F(CloudTest, CallbackOfAGoneContextIsDropped)
{
    gateway->answer("/x", 200, "{}");
    bool called = false;
    auto* context = new QObject;
    manager()->post("/x", {}, [&](const HttpResultInfo&) { called = true; }, QString(), QString(), context);
    delete context;
    EXPECT_TRUE(waitUntil([&] { return gateway->requests().size() == 1; }));
    QTest::qWait(100);
    EXPECT_FALSE(called);
}

TEST_F(CloudTest, HttpsPeersAreVerified)
{
    VISORRA_REQUIRE_TOOL(!QStandardPaths::findExecutable("openssl").isEmpty(), "openssl");
    ASSERT_TRUE(QSslSocket::supportsSsl());
    const QString dir = uiTestTempDir();
    QProcess openssl;
    openssl.start("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj",
                              "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-keyout",
                              dir + "/key.pem", "-out", dir + "/cert.pem"});
    ASSERT_TRUE(openssl.waitForFinished(30000));
    ASSERT_EQ(openssl.exitCode(), 0) << openssl.readAllStandardError().toStdString();
    StubGateway tls((dir + "/cert.pem").toStdString(), (dir + "/key.pem").toStdString());
    tls.answer("/secure", 200, R"({"code":200})");
    const QString base = QString::fromStdString(tls.baseUrl());

    // A self-signed peer is refused...
    EXPECT_EQ(postAndWait("/secure", {}, QString(), base).statusCode, 0);
    EXPECT_TRUE(tls.requests().empty());

    // ...and the same kind of peer is accepted once its certificate is
    // trusted, so the refusal above was the verification and nothing else.
    // (A fresh gateway, because the client keeps its connection to a host.)
    StubGateway trusted((dir + "/cert.pem").toStdString(), (dir + "/key.pem").toStdString());
    trusted.answer("/secure", 200, R"({"code":200})");
    const QSslConfiguration before = QSslConfiguration::defaultConfiguration();
    QSslConfiguration trusting = before;
    auto certs = trusting.caCertificates();
    certs << QSslCertificate::fromPath(dir + "/cert.pem");
    trusting.setCaCertificates(certs);
    QSslConfiguration::setDefaultConfiguration(trusting);
    const HttpResultInfo ok = postAndWait("/secure", {}, QString(), QString::fromStdString(trusted.baseUrl()));
    QSslConfiguration::setDefaultConfiguration(before);
    EXPECT_EQ(ok.statusCode, 200);
    EXPECT_EQ(ok.object.value("code").toInt(), 200);
    EXPECT_EQ(trusted.requests().size(), 1u);
}

// ---- the about page --------------------------------------------------------

class AboutPageTest : public CloudTest {
protected:
    void SetUp() override
    {
        CloudTest::SetUp();
        page = std::make_unique<RyAirAboutWidget>();
        page->resize(820, 560);
        page->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get()));
        text = page->findChild<QTextEdit*>("textEdit");
        contact = page->findChild<QLineEdit*>("numLineEdit");
        submit = page->findChild<QPushButton*>("submitBtn");
        ASSERT_TRUE(text && contact && submit);
    }
    void TearDown() override
    {
        page.reset();
        CloudTest::TearDown();
    }
    void submitFeedback(const QString& info, const QString& mobile, bool problemReport)
    {
        text->setPlainText(info);
        contact->setText(mobile);
        page->findChild<QRadioButton*>(problemReport ? "pradioButton" : "fradioButton")->setChecked(true);
        ASSERT_TRUE(submit->isEnabled());
        QTest::mouseClick(submit, Qt::LeftButton);
    }

    std::unique_ptr<RyAirAboutWidget> page;
    QTextEdit* text = nullptr;
    QLineEdit* contact = nullptr;
    QPushButton* submit = nullptr;
};

TEST_F(AboutPageTest, FeedbackIsPostedToTheFeedbackPathWithTheFormsContent)
{
    gateway->answer(kFeedback, 200, R"({"code":200,"msg":"ok"})");
    submitFeedback(QString::fromUtf8("投屏时偶尔卡顿 \"quoted\""), "13800000000", true);
    ASSERT_TRUE(waitUntil([&] { return !visibleToasts().isEmpty(); }, 15000));
    EXPECT_EQ(visibleToasts(), QStringList{"submit sussess"});
    auto reqs = gateway->requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].path, std::string("/gateway") + kFeedback);
    EXPECT_EQ(reqs[0].body, u8R"({"feedbackId":0,"feedbackInfo":"投屏时偶尔卡顿 \"quoted\"","feedbackMobile":"13800000000",)"
                            u8R"("feedbackSource":"Visorra","feedbackStatus":0,"feedbackType":1})");
    EXPECT_EQ(reqs[0].deviceType, "client");
    EXPECT_FALSE(reqs[0].hasToken);

    // The second choice is a feature request; the form was kept as it was.
    closeToasts();
    submitFeedback("needs a dark mode", "", false);
    ASSERT_TRUE(waitUntil([&] { return gateway->requests().size() == 2; }, 15000));
    EXPECT_EQ(gateway->requests()[1].body, R"({"feedbackId":0,"feedbackInfo":"needs a dark mode","feedbackMobile":"",)"
                                           R"("feedbackSource":"Visorra","feedbackStatus":0,"feedbackType":2})");
}

TEST_F(AboutPageTest, FailedFeedbackSaysSo)
{
    struct Case {
        const char* what;
        int status;
        const char* body;
    } cases[] = {
        {"gateway refuses the content", 200, R"({"code":500})"},
        {"HTTP error", 502, R"({"code":200})"},
        {"reply is not JSON", 200, "<html>"},
    };
    for (const Case& c : cases) {
        closeToasts();
        gateway->answer(kFeedback, c.status, c.body);
        submitFeedback("hello world", "", true);
        EXPECT_TRUE(waitUntil([&] { return !visibleToasts().isEmpty(); }, 15000)) << c.what;
        EXPECT_EQ(visibleToasts(), QStringList{"submit failed"}) << c.what;
    }
}

TEST_F(AboutPageTest, WithoutAGatewayFeedbackSaysSoAndSendsNothing)
{
    manager()->setBaseUrl(QString());
    submitFeedback("hello world", "", true);
    EXPECT_EQ(visibleToasts(), QStringList{"No cloud service is set up: feedback cannot be sent"});
    QTest::qWait(100);
    EXPECT_TRUE(gateway->requests().empty());
}

TEST_F(AboutPageTest, GatewayThatNeverAnswersTimesOutAndThePageSaysSo)
{
    gateway->hang(kFeedback);
    manager()->setTimeout(400);
    submitFeedback("is anybody there", "", true);
    EXPECT_TRUE(waitUntil([&] { return !visibleToasts().isEmpty(); }, 10000));
    EXPECT_EQ(visibleToasts(), QStringList{"submit failed"});
    EXPECT_EQ(gateway->requests().size(), 1u);
}

TEST_F(AboutPageTest, FeedbackToastIsCentredOnThePageForTwoSeconds)
{
    gateway->answer(kFeedback, 200, R"({"code":200})");
    submitFeedback("centred please", "", true);
    ASSERT_TRUE(waitUntil([&] { return !visibleToasts().isEmpty(); }, 15000));
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* tip = qobject_cast<RyFloatTip*>(w)) {
            EXPECT_EQ(tip->geometry().center(), page->geometry().center());
            EXPECT_EQ(tip->findChild<QTimer*>("lifetime")->interval(), 2000);
        }
}

TEST_F(AboutPageTest, FeedbackTextIsLimitedAndCountedAndEnablesSubmit)
{
    auto* counter = page->findChild<QLabel*>("sizelabel");
    EXPECT_EQ(counter->text(), "0/120");
    EXPECT_FALSE(submit->isEnabled());
    struct Case {
        int length;
        bool enabled;
        const char* counter;
    } cases[] = {{4, false, "4/120"}, {5, true, "5/120"}, {120, true, "120/120"}, {200, true, "120/120"}, {0, false, "0/120"}};
    for (const Case& c : cases) {
        QString s;
        for (int i = 0; i < c.length; ++i)
            s += QChar('a' + i % 26);
        text->setPlainText(s);
        EXPECT_EQ(text->toPlainText(), s.left(120)) << c.length;
        EXPECT_EQ(counter->text(), c.counter);
        EXPECT_EQ(submit->isEnabled(), c.enabled) << c.length;
    }
    // A paste at the end is cut back to the limit, the first 120 kept.
    text->setPlainText(QString(100, 'x'));
    text->moveCursor(QTextCursor::End);
    text->insertPlainText(QString(200, 'y'));
    EXPECT_EQ(text->toPlainText(), QString(100, 'x') + QString(20, 'y'));
    EXPECT_EQ(counter->text(), "120/120");

    // Typing a contact never enables the button by itself.
    text->setPlainText("abcd");
    QTest::keyClicks(contact, "13800000000");
    EXPECT_FALSE(submit->isEnabled());
    text->setPlainText("abcde");
    contact->clear();
    EXPECT_TRUE(submit->isEnabled());
}

TEST_F(AboutPageTest, UpdateButtonChecksAgainAndSaysHowTheCheckEnded)
{
    using Result = RyAirAboutWidget::CheckResult;
    auto* button = page->findChild<QPushButton*>("updateBtn");
    struct Case {
        const char* what;
        Result result;
        bool hasUpdate;
        QStringList toasts;
        int updates;
    } cases[] = {
        {"no update", Result::Answered, false, {"It is the latest version!"}, 0},
        {"refused", Result::Refused, false, {"The update service refused the check for a new version"}, 0},
        {"not reached", Result::Unreachable, false, {"The update service could not be asked for a new version"}, 0},
        {"an update found", Result::Answered, true, {}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        page->setUpdateInfo(false, "1.0.1");
        QSignalSpy checks(page.get(), &RyAirAboutWidget::checkForUpdate);
        QSignalSpy updates(page.get(), &RyAirAboutWidget::updateProgram);
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_EQ(checks.count(), 1);
        EXPECT_TRUE(visibleToasts().isEmpty()) << "a toast before the check ended";
        page->setUpdateInfo(c.hasUpdate, "1.0.1");
        page->showCheckResult(c.result);
        EXPECT_EQ(visibleToasts(), c.toasts);
        EXPECT_EQ(updates.count(), c.updates);
        closeToasts();
    }
    // A check the button did not ask for (the one at start) shows nothing.
    page->setUpdateInfo(false, "1.0.1");
    page->showCheckResult(Result::Unreachable);
    EXPECT_TRUE(visibleToasts().isEmpty());
    // With an update known the button asks for it at once.
    page->setUpdateInfo(true, "2.1.0");
    QSignalSpy checks(page.get(), &RyAirAboutWidget::checkForUpdate);
    QSignalSpy updates(page.get(), &RyAirAboutWidget::updateProgram);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(updates.count(), 1);
    EXPECT_EQ(checks.count(), 0);
    EXPECT_TRUE(visibleToasts().isEmpty());
}

TEST_F(AboutPageTest, UpdateButtonWithoutAnUpdateServiceSaysThatNoneIsSet)
{
    QSignalSpy spy(page.get(), &RyAirAboutWidget::updateProgram);
    auto* button = page->findChild<QPushButton*>("updateBtn");
    page->setUpdateServiceSet(false);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(spy.count(), 0);
    EXPECT_EQ(visibleToasts(), QStringList{"No update service is set up: no new version can be looked for"});
    closeToasts();
    // An update described already (from an earlier check) is still offered.
    page->setUpdateInfo(true, "2.1.0");
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(spy.count(), 1);
    EXPECT_TRUE(visibleToasts().isEmpty());
}

TEST_F(AboutPageTest, VersionLineAndUpdateBadge)
{
    auto* version = page->findChild<QLabel*>("versionlabel");
    auto* badge = page->findChild<QLabel*>("updatelabel");
    EXPECT_EQ(version->text(), QString::fromUtf8("Ryvane传屏 当前版本："));
    page->setUpdateInfo(false, "1.0.3");
    // The build date and time are the page's own, "yyyy/MM/dd" and "hh:mm:ss".
    const QRegularExpression line(R"(^ryvane air current version:1\.0\.3  \d{4}/\d\d/\d\d  \d\d:\d\d:\d\d$)");
    EXPECT_TRUE(line.match(version->text()).hasMatch()) << version->text().toStdString();
    const QColor red("#D0021B");
    auto dotShare = [&] {
        const QImage shot = badge->grab().toImage();
        return colourCoverage(shot, QRect(61, 6, 5, 5), red, 10);
    };
    EXPECT_EQ(dotShare(), 0.0);
    page->setUpdateInfo(true, "1.0.4");
    EXPECT_GT(dotShare(), 0.9);
}

TEST_F(AboutPageTest, BackButtonsLeadHome)
{
    QSignalSpy spy(page.get(), &RyAirAboutWidget::backHome);
    QTest::mouseClick(page->findChild<QPushButton*>("backBtn"), Qt::LeftButton);
    QTest::mouseClick(page->findChild<QPushButton*>("backBtnText"), Qt::LeftButton);
    EXPECT_EQ(spy.count(), 2);
}

TEST(AboutPageBuildDate, CompilerDateAndTimeAreRewritten)
{
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {{"Jan  5 2024", "2024/01/05"}, {"Dec 19 2025", "2025/12/19"}, {"Feb 29 2024", "2024/02/29"}};
    for (const Case& c : cases)
        EXPECT_EQ(RyAirAboutWidget::buildDateText(c.in), c.out) << c.in;
    EXPECT_EQ(RyAirAboutWidget::buildTimeText("07:05:09"), "07:05:09");
    EXPECT_EQ(RyAirAboutWidget::buildDateText(__DATE__).size(), 10);
}

// ---- the guide panel -------------------------------------------------------

class GuidePanelTest : public CloudTest {
protected:
    void SetUp() override
    {
        CloudTest::SetUp();
        oldDir = QDir::currentPath();
        work = uiTestTempDir();
        QDir::setCurrent(work);
    }
    void TearDown() override
    {
        QDir::setCurrent(oldDir);
        CloudTest::TearDown();
    }
    static QImage shown(RyAirGuidanceWidget& panel)
    {
        return panel.findChild<QLabel*>("QrCodelabel")->pixmap(Qt::ReturnByValue).toImage();
    }
    static QImage expected(const QString& link)
    {
        return QPixmap::fromImage(KdQRCodeWriter::makeQRcode(link, QSize(192, 192), QColor("#000000")))
            .scaled(64, 64)
            .toImage();
    }

    QString oldDir;
    QString work;
};

TEST_F(GuidePanelTest, DownloadLinkBecomesTheQrCodeAndIsKeptForTheNextStart)
{
    const QString link = "https://dl.example.com/ryvane/sender.apk";
    gateway->answer(kRoute, 200, QString(R"({"code":200,"data":"%1"})").arg(link).toStdString());
    QDir(work).mkdir("qrimg");
    RyAirGuidanceWidget panel;
    ASSERT_TRUE(waitUntil([&] { return !shown(panel).isNull(); }, 15000));
    auto reqs = gateway->requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].path, std::string("/gateway") + kRoute);
    EXPECT_EQ(reqs[0].body, R"({"packageName":"rod.oz.ezeru"})");

    EXPECT_EQ(shown(panel).size(), QSize(64, 64));
    EXPECT_EQ(shown(panel), expected(link).convertToFormat(shown(panel).format()));
    const QImage saved(work + "/qrimg/qr.png");
    ASSERT_FALSE(saved.isNull());
    EXPECT_EQ(saved.size(), QSize(192, 192));
    EXPECT_EQ(saved.convertToFormat(QImage::Format_RGB32),
              KdQRCodeWriter::makeQRcode(link, QSize(192, 192), QColor("#000000")));

    // The next start shows the kept code before (or without) an answer.
    gateway->hang(kRoute);
    RyAirGuidanceWidget next;
    EXPECT_EQ(shown(next), expected(link).convertToFormat(shown(next).format()));
}

TEST_F(GuidePanelTest, WithoutAGoodAnswerThePanelKeepsItsPicture)
{
    QDir(work).mkdir("qrimg");
    const QImage old = KdQRCodeWriter::makeQRcode("old link", QSize(192, 192), Qt::black);
    ASSERT_TRUE(old.save(work + "/qrimg/qr.png"));
    struct Case {
        const char* what;
        int status;
        const char* body;
    } cases[] = {
        {"refused", 200, R"({"code":404,"data":"https://other"})"},
        {"HTTP error", 500, R"({"code":200,"data":"https://other"})"},
        {"not JSON", 200, "nonsense"},
    };
    for (const Case& c : cases) {
        gateway->answer(kRoute, c.status, c.body);
        const size_t before = gateway->requests().size();
        RyAirGuidanceWidget panel;
        const QImage first = shown(panel);
        ASSERT_FALSE(first.isNull()) << c.what;
        ASSERT_TRUE(waitUntil([&] { return gateway->requests().size() == before + 1; })) << c.what;
        QTest::qWait(150);
        EXPECT_EQ(shown(panel), first) << c.what;
        EXPECT_EQ(QImage(work + "/qrimg/qr.png").convertToFormat(QImage::Format_RGB32), old) << c.what;
    }
}

TEST_F(GuidePanelTest, GatewayThatNeverAnswersLeavesTheFirstRunEmpty)
{
    gateway->hang(kRoute);
    manager()->setTimeout(300);
    RyAirGuidanceWidget panel;
    QTest::qWait(600);
    EXPECT_TRUE(shown(panel).isNull());
    EXPECT_EQ(gateway->requests().size(), 1u);
}

TEST_F(GuidePanelTest, AMissingFolderIsMadeToKeepTheCode)
{
    gateway->answer(kRoute, 200, R"({"code":200,"data":"https://dl.example.com/x"})");
    ASSERT_FALSE(QFileInfo::exists(work + "/qrimg"));
    RyAirGuidanceWidget panel;
    ASSERT_TRUE(waitUntil([&] { return !shown(panel).isNull(); }, 15000));
    EXPECT_EQ(QImage(work + "/qrimg/qr.png").size(), QSize(192, 192));
}

TEST_F(GuidePanelTest, WhereTheCodeCannotBeKeptItIsShownAllTheSame)
{
    gateway->answer(kRoute, 200, R"({"code":200,"data":"https://dl.example.com/x"})");
    // A plain file where the folder should be.
    QFile blocker(work + "/qrimg");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    RyAirGuidanceWidget panel;
    ASSERT_TRUE(waitUntil([&] { return !shown(panel).isNull(); }, 15000));
    EXPECT_TRUE(QFileInfo(work + "/qrimg").isFile());
}

// The first card asks to scan a code only while it shows one: not without
// a gateway, nor while none answered and none is kept, nor when the answer
// is no link; once a code comes, the line comes with it; a kept code brings
// it at once.
TEST_F(GuidePanelTest, TheFirstCardAsksToScanOnlyWhileItShowsACode)
{
    auto scanLine = [](RyAirGuidanceWidget& panel) { return panel.findChild<QLabel*>("textLabel1"); };
    auto code = [](RyAirGuidanceWidget& panel) { return panel.findChild<QLabel*>("QrCodelabel"); };
    auto heading = [](RyAirGuidanceWidget& panel) { return panel.findChild<QLabel*>("titleLabel1"); };
    const QString scan = QString::fromUtf8("使用手机扫描二维码下载移动端");

    manager()->setBaseUrl(QString());
    {
        RyAirGuidanceWidget panel;
        panel.show();
        QTest::qWait(200);
        ASSERT_NE(scanLine(panel), nullptr);
        EXPECT_TRUE(scanLine(panel)->isHidden()) << "no gateway: the card still asks to scan";
        EXPECT_TRUE(code(panel)->isHidden());
        EXPECT_TRUE(heading(panel)->isVisible());
        EXPECT_EQ(scanLine(panel)->text(), scan);
    }

    manager()->setBaseUrl(QString::fromStdString(gateway->baseUrl()));
    gateway->answer(kRoute, 200, R"({"code":404})");
    {
        const size_t before = gateway->requests().size();
        RyAirGuidanceWidget panel;
        panel.show();
        ASSERT_TRUE(waitUntil([&] { return gateway->requests().size() == before + 1; }));
        QTest::qWait(200);
        EXPECT_TRUE(scanLine(panel)->isHidden()) << "no link: the card still asks to scan";
    }

    gateway->answer(kRoute, 200, R"({"code":200,"data":"https://dl.example.com/x"})");
    {
        RyAirGuidanceWidget panel;
        panel.show();
        ASSERT_TRUE(waitUntil([&] { return !shown(panel).isNull(); }, 15000));
        EXPECT_TRUE(scanLine(panel)->isVisible());
        EXPECT_TRUE(code(panel)->isVisible());
    }

    // Kept from that run: shown, and asked to be scanned, before an answer.
    gateway->hang(kRoute);
    manager()->setBaseUrl(QString());
    RyAirGuidanceWidget kept;
    kept.show();
    EXPECT_TRUE(scanLine(kept)->isVisible());
    EXPECT_FALSE(shown(kept).isNull());
}

} // namespace
