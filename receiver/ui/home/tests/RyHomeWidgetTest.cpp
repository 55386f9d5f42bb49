#include "KdQRCodeWriter.h"
#include "NmcliWifiKeyReader.h"
#include "QrCodeLabel.h"
#include "QrQuietZone.h"
#include "RyAirGuidanceWidget.h"
#include "RyAirInterNetWorkManager.h"
#include "RyAirQrCodeWidget.h"
#include "RyFloatTip.h"
#include "RyHomeWidget.h"
#include "RyNumLabel.h"
#include "UiTestApp.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QTranslator>
#include <gtest/gtest.h>

#include "MarkupTexts.h"

#include <memory>

namespace {

// A key reader the test answers by hand, later, as the real one would.
class ManualKeyReader : public WifiKeyReader {
public:
    void read(const QString& profile) override { asked << profile; }
    void answer(const QString& profile, const QString& key) { emit keyRead(profile, key); }
    QStringList asked;
};

class HomePageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        uiTestApp();
        // No gateway configured: the guide panel sends nothing.
        RyAirInterNetWorkManager::instance()->setBaseUrl(QString());
        page = std::make_unique<RyHomeWidget>();
        page->setStyleSheet("RyHomeWidget{background: #C85A5A;}");
        page->setAttribute(Qt::WA_StyledBackground);
        reader = new ManualKeyReader;
        page->setWifiKeyReader(reader);
        page->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get()));
    }
    void TearDown() override { page.reset(); }

    template <class T = QWidget> T* child(const char* name) const
    {
        T* w = page->findChild<T*>(name);
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    static QImage qrOf(const QString& payload)
    {
        return KdQRCodeWriter::makeQRcode(payload, QSize(440, 440), QColor("#000000"));
    }

    std::unique_ptr<RyHomeWidget> page;
    ManualKeyReader* reader = nullptr;
};

TEST_F(HomePageTest, FormTextsAndStartingState)
{
    EXPECT_EQ(page->size(), QSize(820, 570));
    EXPECT_EQ(child<QLabel>("titlelabel")->text(), QString::fromUtf8("请在发送端输入连接码"));
    EXPECT_EQ(child<QLabel>("devicelabel")->text(), QString::fromUtf8("设备名称:"));
    EXPECT_EQ(child<QPushButton>("upBtnText")->text(), QString::fromUtf8("操作指南"));
    EXPECT_FALSE(child("downBtn")->isVisible());
    EXPECT_FALSE(page->findChild<RyAirGuidanceWidget*>()->isVisible());
    EXPECT_FALSE(child("disconnectedPanel")->isVisible());
    page->setDeviceName("ROOM-204");
    EXPECT_EQ(child<QLabel>("deviceNameLabel")->text(), "ROOM-204");
}

TEST_F(HomePageTest, CodeBecomesSixBadgesBetweenTheTwoSpacings)
{
    page->setCode("123456");
    page->setCode("A7K2Q9"); // a renewal replaces the badges
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    auto* layout = page->findChild<QHBoxLayout*>("conhorizontalLayout");
    ASSERT_NE(layout, nullptr);
    ASSERT_EQ(layout->count(), 8);
    ASSERT_NE(layout->itemAt(0)->spacerItem(), nullptr);
    ASSERT_NE(layout->itemAt(7)->spacerItem(), nullptr);
    EXPECT_EQ(layout->itemAt(0)->sizeHint().width(), 146);
    EXPECT_EQ(layout->itemAt(7)->sizeHint().width(), 128);
    QString digits;
    for (int i = 1; i <= 6; ++i) {
        auto* badge = qobject_cast<RyNumLabel*>(layout->itemAt(i)->widget());
        ASSERT_NE(badge, nullptr);
        digits += badge->num();
    }
    EXPECT_EQ(digits, "A7K2Q9");
    EXPECT_EQ(page->findChildren<RyNumLabel*>().size(), 6);

    // Each badge is a white box with its red character; left to right.
    QCoreApplication::processEvents(); // the layout settles
    const QImage shot = page->grab().toImage();
    int lastX = -1;
    for (int i = 1; i <= 6; ++i) {
        QWidget* badge = layout->itemAt(i)->widget();
        const QRect box(badge->mapTo(page.get(), QPoint(0, 0)), QSize(70, 107));
        EXPECT_GT(box.x(), lastX);
        lastX = box.x() + 70;
        EXPECT_GT(colourCoverage(shot, box.adjusted(3, 3, -3, -3), Qt::white, 4), 0.6) << i;
        EXPECT_GT(colourCoverage(shot, box, QColor("#DE6F6F"), 20), 0.02) << i;
    }
    // The first badge starts where the leading spacing ends.
    EXPECT_EQ(layout->itemAt(1)->widget()->x(), 146);
}

TEST_F(HomePageTest, WiredNetworkShowsItsNameAndTheHelpButton)
{
    page->setNetworkInfo(false, "Ethernet 2");
    EXPECT_EQ(child<QLabel>("netNameLabel")->text(), "Ethernet 2");
    EXPECT_TRUE(child<QLabel>("iconNetLabel")->styleSheet().contains("localNet.svg"));
    EXPECT_EQ(child("iconNetLabel")->height(), 20);
    EXPECT_TRUE(child("helpBtn")->isVisible());
    page->setConnectInfo("123456");
    EXPECT_EQ(RyHomeWidget::qrPayload("123456", "", ""), R"({"code":"123456","name":"","password":""})");
    EXPECT_EQ(page->qrImage(), qrOf(R"({"code":"123456","name":"","password":""})"));
    EXPECT_TRUE(reader->asked.isEmpty());
}

TEST_F(HomePageTest, WifiNetworkShowsAShortenedNameAndNoHelpButton)
{
    const QString name = "Classroom-Wifi-5GHz"; // 19 characters
    page->setNetworkInfo(true, name);
    EXPECT_EQ(child<QLabel>("netNameLabel")->text(), "Classroom-Wifi-5GH...");
    EXPECT_TRUE(child<QLabel>("iconNetLabel")->styleSheet().contains("wifi.svg"));
    EXPECT_EQ(child("iconNetLabel")->height(), 16);
    EXPECT_FALSE(child("helpBtn")->isVisible());
    page->setConnectInfo("654321");
    EXPECT_EQ(page->qrImage(), qrOf(R"({"code":"654321","name":"Classroom-Wifi-5GHz","password":""})"));
    // Sharing the key is off by default: it is never asked for.
    EXPECT_TRUE(reader->asked.isEmpty());

    // An empty name leaves the shown name as it was.
    page->setNetworkInfo(true, "");
    EXPECT_EQ(child<QLabel>("netNameLabel")->text(), "Classroom-Wifi-5GH...");
}

TEST_F(HomePageTest, SharedWifiKeyArrivesLaterAndRedrawsTheCode)
{
    page->setWifiKeyShared(true);
    page->setNetworkInfo(true, "Room 101 Wi-Fi");
    ASSERT_EQ(reader->asked, QStringList{"Room 101 Wi-Fi"});
    page->setConnectInfo("112233");
    // Until the key is there the code carries an empty password.
    EXPECT_EQ(page->qrImage(), qrOf(R"({"code":"112233","name":"Room 101 Wi-Fi","password":""})"));

    reader->answer("Other net", "not-this-one"); // a stale answer
    EXPECT_EQ(page->qrImage(), qrOf(R"({"code":"112233","name":"Room 101 Wi-Fi","password":""})"));
    reader->answer("Room 101 Wi-Fi", "s3cret:pass");
    EXPECT_EQ(page->qrImage(), qrOf(R"({"code":"112233","name":"Room 101 Wi-Fi","password":"s3cret:pass"})"));

    // Moving to a wired network forgets the key.
    page->setNetworkInfo(false, "eth0");
    page->setConnectInfo("112233");
    EXPECT_EQ(page->qrImage(), qrOf(R"({"code":"112233","name":"","password":""})"));
    reader->answer("Room 101 Wi-Fi", "s3cret:pass");
    EXPECT_EQ(page->qrImage(), qrOf(R"({"code":"112233","name":"","password":""})"));
}

TEST_F(HomePageTest, SwitchingKeySharingOffTakesTheKeyOutOfTheCode)
{
    page->setWifiKeyShared(true);
    page->setNetworkInfo(true, "Lab");
    page->setConnectInfo("998877");
    reader->answer("Lab", "k3y");
    EXPECT_EQ(page->qrImage(), qrOf(R"({"code":"998877","name":"Lab","password":"k3y"})"));
    page->setWifiKeyShared(false);
    EXPECT_EQ(page->qrImage(), qrOf(R"({"code":"998877","name":"Lab","password":""})"));
    reader->answer("Lab", "k3y"); // late answers are dropped too
    EXPECT_EQ(page->qrImage(), qrOf(R"({"code":"998877","name":"Lab","password":""})"));
}

TEST_F(HomePageTest, QrCodeIsShownAt110FromA440Image)
{
    page->setNetworkInfo(false, "eth0");
    page->setConnectInfo("123456");
    EXPECT_EQ(page->qrImage().size(), QSize(440, 440));
    const QPixmap shown = child<QLabel>("codelabel")->pixmap(Qt::ReturnByValue);
    ASSERT_FALSE(shown.isNull());
    EXPECT_EQ(shown.size(), QSize(110, 110));
    const QImage shot = page->grab(QRect(363, 380, 110, 110)).toImage();
    // A QR code inside its white quiet zone of four modules: the band
    // along the edges white, the centre of the top-left finder pattern
    // black, plenty of both in the middle.
    const int n = QrQuietZone::moduleCount(page->qrImage());
    ASSERT_GT(n, 0);
    const double module = 110.0 / (n + 8);
    const int quiet = int(4 * module);
    for (const QRect band : {QRect(0, 0, 110, quiet), QRect(0, 110 - quiet, 110, quiet), QRect(0, 0, quiet, 110),
                             QRect(110 - quiet, 0, quiet, 110)})
        EXPECT_GT(colourCoverage(shot, band, Qt::white, 40), 0.99);
    const QRect symbol = shot.rect().adjusted(quiet + 1, quiet + 1, -quiet - 1, -quiet - 1);
    EXPECT_GT(colourCoverage(shot, symbol, Qt::white, 60), 0.3);
    EXPECT_GT(colourCoverage(shot, symbol, Qt::black, 60), 0.3);
    const int finder = int(quiet + 2.5 * module);
    EXPECT_GT(colourCoverage(shot, QRect(finder, finder, int(2 * module), int(2 * module)), Qt::black, 60), 0.9);
}

TEST_F(HomePageTest, DisconnectedViewReplacesEverything)
{
    page->setNetworkInfo(false, "eth0");
    page->setNetworkState(false);
    EXPECT_TRUE(child("disconnectedPanel")->isVisible());
    EXPECT_EQ(child("disconnectedPanel")->geometry(), QRect(235, 50, 350, 190));
    EXPECT_EQ(child<QLabel>("disconnectedText")->text(), "The LAN is not connected. Please check the network connection");
    for (const char* n : {"connectCodeWidget", "widget", "titlelabel", "helpBtn", "devicelabel", "deviceNameLabel", "codelabel"})
        EXPECT_FALSE(child(n)->isVisible()) << n;
    page->setNetworkInfo(false, "eth0"); // wired, but the panel is up: still no help
    EXPECT_FALSE(child("helpBtn")->isVisible());

    page->setNetworkState(true);
    EXPECT_FALSE(child("disconnectedPanel")->isVisible());
    for (const char* n : {"connectCodeWidget", "widget", "titlelabel", "helpBtn", "devicelabel", "deviceNameLabel", "codelabel"})
        EXPECT_TRUE(child(n)->isVisible()) << n;
    page->setNetworkInfo(true, "wifi"); // and Wi-Fi hides help again
    EXPECT_FALSE(child("helpBtn")->isVisible());
}

TEST_F(HomePageTest, ArrowsOpenAndCloseTheGuidePanel)
{
    QSignalSpy opened(page.get(), &RyHomeWidget::showGuideWidget);
    QSignalSpy closed(page.get(), &RyHomeWidget::hideGuideWidget);
    auto* guide = page->findChild<RyAirGuidanceWidget*>();
    for (const char* opener : {"upBtn", "upBtnText"}) {
        QTest::mouseClick(child<QPushButton>(opener), Qt::LeftButton);
        EXPECT_TRUE(guide->isVisible()) << opener;
        EXPECT_EQ(guide->pos(), QPoint(10, 570 - guide->height() - 10)) << opener;
        EXPECT_TRUE(child("downBtn")->isVisible());
        QTest::mouseClick(child<QPushButton>("downBtn"), Qt::LeftButton);
        EXPECT_FALSE(guide->isVisible());
        EXPECT_FALSE(child("downBtn")->isVisible());
    }
    EXPECT_EQ(opened.count(), 2);
    EXPECT_EQ(closed.count(), 2);
}

TEST_F(HomePageTest, HelpButtonToastStaysSixSecondsBesideTheButtonClearOfTheCode)
{
    page->setNetworkInfo(false, "eth0");
    page->setCode("123456");
    QTest::mouseClick(child<QPushButton>("helpBtn"), Qt::LeftButton);
    auto* tip = page->findChild<RyFloatTip*>();
    ASSERT_NE(tip, nullptr);
    EXPECT_TRUE(tip->isVisible());
    // Right of the button (530, 82, 20 x 20), below the device name (45, 16 high).
    EXPECT_EQ(tip->pos(), QPoint(530 + 20 + 8, 45 + 16 + 1));
    for (const char* clear : {"connectCodeWidget", "deviceNameLabel", "helpBtn", "widget"})
        EXPECT_FALSE(tip->geometry().intersects(child(clear)->geometry())) << clear;
    EXPECT_LE(tip->geometry().right(), page->width() - 10);
    EXPECT_EQ(tip->height(), 65); // wrapped
    EXPECT_EQ(tip->findChild<QTimer*>("lifetime")->interval(), 6000);
    EXPECT_TRUE(tip->findChild<QLabel*>("labelMsg")->text().startsWith("The current device is using Ethernet"));
}

TEST_F(HomePageTest, ClickOnTheCodeShowsTheDimmedFullScreenViewUntilTheCodeIsClicked)
{
    page->setConnectInfo("123456");
    QTest::mouseClick(child<QPushButton>("connectCodeBtn"), Qt::LeftButton);
    RyAirQrCodeWidget* view = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* v = qobject_cast<RyAirQrCodeWidget*>(w))
            view = v;
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view));
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    EXPECT_EQ(view->geometry(), QRect(QPoint(0, 0), screen.size()));
    EXPECT_TRUE(view->windowFlags() & Qt::Tool);
    EXPECT_TRUE(view->windowFlags() & Qt::FramelessWindowHint);
    QrCodeLabel* label = view->label();
    EXPECT_EQ(label->size(), QSize(440, 440));
    EXPECT_EQ(label->pos(), QPoint((screen.width() - 440) / 2, (screen.height() - 440) / 2));
    EXPECT_EQ(label->pixmap(Qt::ReturnByValue).toImage().convertToFormat(QImage::Format_RGB32), page->qrImage());
    // Under the code, the white of its quiet zone: four modules on each side.
    auto* zone = view->findChild<QWidget*>("quietZone");
    ASSERT_NE(zone, nullptr);
    const int quiet = QrQuietZone::margin(page->qrImage(), 440);
    EXPECT_GE(quiet * QrQuietZone::moduleCount(page->qrImage()), 4 * 440);
    EXPECT_EQ(zone->geometry(), label->geometry().adjusted(-quiet, -quiet, quiet, quiet));
    const QImage zoneShot = zone->grab().toImage();
    EXPECT_GT(colourCoverage(zoneShot, QRect(0, 0, zoneShot.width(), quiet), Qt::white, 10), 0.99);
    EXPECT_GT(colourCoverage(zoneShot, QRect(0, 0, quiet, zoneShot.height()), Qt::white, 10), 0.99);

    // Dimmed around the code: black at 60 % opacity.
    const QImage shot = view->grab().toImage();
    const QRgb corner = shot.pixel(5, 5);
    EXPECT_NEAR(qAlpha(corner), 153, 2);
    EXPECT_LE(qRed(corner) + qGreen(corner) + qBlue(corner), 3);

    QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, QPoint(20, 20)); // beside the code
    EXPECT_TRUE(view->isVisible());
    QTest::mouseClick(label, Qt::LeftButton);
    EXPECT_FALSE(view->isVisible());

    // Reused on the next click.
    QTest::mouseClick(child<QPushButton>("connectCodeBtn"), Qt::LeftButton);
    EXPECT_TRUE(view->isVisible());
    int views = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        views += qobject_cast<RyAirQrCodeWidget*>(w) != nullptr;
    EXPECT_EQ(views, 1);
}

TEST(HomePageTranslation, CodeTextsShowTheInstalledChineseTranslation)
{
    uiTestApp();
    QTranslator translator;
    ASSERT_TRUE(translator.load(":/trans/Visorra_zh_CN"));
    QCoreApplication::installTranslator(&translator);
    RyAirInterNetWorkManager::instance()->setBaseUrl(QString());
    RyHomeWidget page;
    EXPECT_EQ(page.findChild<QLabel*>("disconnectedText")->text(), QString::fromUtf8("局域网未连接，请检查网络连接"));
    QCoreApplication::removeTranslator(&translator);
}

// ---- the nmcli key reader --------------------------------------------------

class NmcliReaderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        uiTestApp();
        dir = uiTestTempDir();
    }
    // A stand-in nmcli: records its arguments one per line, then runs body.
    QString fakeNmcli(const QString& body)
    {
        const QString path = dir + "/nmcli";
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QString("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '%1/args'\n%2\n")
                    .arg(dir, body)
                    .toUtf8());
        f.close();
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        return path;
    }
    QStringList recordedArgs()
    {
        QFile f(dir + "/args");
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
    }
    // Reads once and returns (elapsed ms of the read() call, key).
    std::pair<qint64, QString> readKey(WifiKeyReader& r, const QString& profile, bool* answered)
    {
        QString key;
        *answered = false;
        QObject::connect(&r, &WifiKeyReader::keyRead, [&](const QString& p, const QString& k) {
            EXPECT_EQ(p, profile);
            key = k;
            *answered = true;
        });
        QElapsedTimer t;
        t.start();
        r.read(profile);
        const qint64 callTime = t.elapsed();
        EXPECT_TRUE(waitUntil([&] { return *answered; }, 10000));
        return {callTime, key};
    }
    QString dir;
};

TEST_F(NmcliReaderTest, TerseOutputIsUnescaped)
{
    struct Case {
        const char* out;
        const char* key;
    } cases[] = {
        {"plainkey\n", "plainkey"}, {"with\\:colon\n", "with:colon"}, {"back\\\\slash\n", "back\\slash"},
        {"two\nlines\n", "two"},    {"crlf\r\n", "crlf"},             {"", ""},
        {"blank inside\n", "blank inside"}, {"trailing\\", "trailing\\"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NmcliWifiKeyReader::parseKey(c.out), QString::fromUtf8(c.key)) << c.out;
}

TEST_F(NmcliReaderTest, ProfileNameReachesNmcliAsOneArgument)
{
    NmcliWifiKeyReader r(nullptr, fakeNmcli("printf 'pa\\\\:ss word\\n'"), 5000);
    bool answered = false;
    const auto [callMs, key] = readKey(r, "Room 101 Wi-Fi", &answered);
    EXPECT_EQ(key, "pa:ss word");
    EXPECT_EQ(recordedArgs(), (QStringList{"-s", "-g", "802-11-wireless-security.psk", "connection", "show", "id",
                                           "Room 101 Wi-Fi"}));
}

TEST_F(NmcliReaderTest, FailuresGiveAnEmptyKeyWithoutBlocking)
{
    struct Case {
        const char* what;
        const char* body; // empty: no program at all
        int timeoutMs;
    } cases[] = {
        {"nmcli fails", "echo 'Error: no such connection' >&2; exit 10", 5000},
        {"nmcli hangs", "sleep 20", 300},
        {"no nmcli", nullptr, 5000},
    };
    for (const Case& c : cases) {
        const QString program = c.body ? fakeNmcli(c.body) : dir + "/does-not-exist";
        NmcliWifiKeyReader r(nullptr, program, c.timeoutMs);
        bool answered = false;
        QElapsedTimer t;
        t.start();
        const auto [callMs, key] = readKey(r, "net", &answered);
        EXPECT_TRUE(answered) << c.what;
        EXPECT_TRUE(key.isEmpty()) << c.what;
        EXPECT_LT(callMs, 200) << c.what; // the caller never waits for nmcli
        EXPECT_LT(t.elapsed(), 5000) << c.what;
    }
}

// Network and device names come from outside the program (anyone nearby
// can name a Wi-Fi network): shown as they are, never as markup.
TEST_F(HomePageTest, NetworkAndDeviceNamesShowAsPlainText)
{
    const QString picture = markup::redPicture(uiTestTempDir());
    for (const markup::Case& c : markup::cases(picture)) {
        SCOPED_TRACE(c.what);
        page->setDeviceName(c.text);
        page->setNetworkInfo(false, c.text);
        for (const char* name : {"deviceNameLabel", "netNameLabel"}) {
            auto* label = child<QLabel>(name);
            ASSERT_NE(label, nullptr);
            EXPECT_FALSE(label->text().isEmpty()) << name;
            EXPECT_EQ(markup::shownText(label), label->text()) << name;
            EXPECT_EQ(markup::redPixels(label), 0) << name << " drew the picture the text names";
        }
    }
}

} // namespace
