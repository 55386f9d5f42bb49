// The receiver's settings file reaches the services behind the home page
// in the real program: the cloud gateway the guide asks for the sender
// app's download link, and whether the home QR code carries the Wi-Fi key.
#include <gtest/gtest.h>

#include <sys/mount.h>

#include <cerrno>
#include <cstring>

#include <QDir>
#include <QFile>
#include <QImage>

#include "ProgramTestSupport.h"
#include "RequireTool.h"
#include "StubGateway.h"

namespace {

using namespace apptest;

// "操作指南" below the home page's QR code opens the guide panel.
const QPoint kGuideLink(kMainWindow.x() + 416, kMainWindow.y() + 51 + 519);
// The first card of the guide panel once it is open.
const QRect kFirstGuideCard(kMainWindow.x() + 10, kMainWindow.y() + 380, 260, 240);

// What zbarimg reads from the QR codes of an image; empty when none.
QString qrTextOf(const QImage& image)
{
    return qrTextsOf(image).join('\n');
}

class CloudSettingsProgram : public ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        if (setUpStopped())
            return;
        VISORRA_REQUIRE_TOOL(haveProgram("zbarimg"), "zbarimg (zbar-tools)");
    }
    void TearDown() override
    {
        if (HasFailure() && m_receiver)
            printRunLogs();
        if (m_run) {
            m_run->kill(SIGTERM);
            m_run->wait(20000);
        }
        m_receiver.reset();
        if (!m_fakeSysfs.isEmpty()) {
            ::umount(kVethSysfs);
            QDir(m_fakeSysfs).removeRecursively();
        }
    }

    void writeSettings(const QByteArray& main)
    {
        writeText(m_receiver->settingsFile(), "[main]\nselfStart=false\n" + main);
    }
    // Waits for what the receiver itself reports: its window shown (after
    // the restart a fresh settings file brings and the splash, which take
    // long on a loaded machine), then the window on the screen and the
    // upload address; each with room to spare.
    void startAndWaitForTheWindow()
    {
        m_run = m_receiver->start();
        ASSERT_TRUE(m_receiver->waitForLog(0, "splash ========== main window shown", 60000)) << "no main window";
        ASSERT_TRUE(pumpUntil([] { return mainWindowShown(grabScreen()); }, 20000)) << "no main window seen";
        ASSERT_TRUE(m_receiver->waitForOutput(0, "Upload address: http", 30000));
    }

    // The receiver's side of the veth pair turns into a Wi-Fi adapter: its
    // sysfs folder gets a "wireless" entry (the test runs in a mount
    // namespace of its own), and the tools folder an nmcli that names the
    // network and knows its key, and notes what it was asked.
    void makeTheNetworkWireless()
    {
        const QString real = "/sys/class/net/vsA/";
        m_fakeSysfs = makeTempDir("sysfs");
        for (const char* name : {"type", "address", "operstate", "flags", "ifindex", "mtu"})
            QFile::copy(real + name, m_fakeSysfs + "/" + name);
        QDir(m_fakeSysfs).mkdir("wireless");
        ASSERT_EQ(0, ::mount(m_fakeSysfs.toLocal8Bit().constData(), kVethSysfs, nullptr, MS_BIND, nullptr))
            << "cannot bind the adapter's sysfs folder: " << std::strerror(errno);

        const QString nmcli = m_receiver->root() + "/tools/nmcli";
        writeText(nmcli, "#!/bin/sh\n"
                         "printf '%s\\n' \"$*\" >> \"" + nmcliLog().toUtf8() + "\"\n"
                         "case \"$*\" in\n"
                         "  *GENERAL.CONNECTION*) echo 'Room 101' ;;\n"
                         "  *psk*) echo 's3cret\\:pass' ;;\n"
                         "  *) exit 1 ;;\n"
                         "esac\n");
        ::chmod(nmcli.toLocal8Bit().constData(), 0755);
    }
    QString nmcliLog() const { return m_receiver->root() + "/nmcli.txt"; }
    // The home page's QR code, read off the screen.
    QString homeQrText() const { return qrTextOf(grabScreen().copy(kMainWindow)); }

    static constexpr const char* kVethSysfs = "/sys/devices/virtual/net/vsA";
    Process* m_run = nullptr;
    QString m_fakeSysfs;
};

TEST_F(CloudSettingsProgram, TheGatewayOfTheSettingsFileGivesTheGuideItsDownloadCode)
{
    StubGateway gateway;
    const std::string link = "https://downloads.example.org/ryvane/sender.apk";
    gateway.answer("/basic/software/kavo/getRoute", 200, R"({"code":200,"data":")" + link + "\"}");
    writeSettings("cloudGateway=" + QByteArray::fromStdString(gateway.baseUrl()) + "\n");
    const QString saved = m_receiver->program() + "/qrimg/qr.png";
    ASSERT_FALSE(QFileInfo::exists(m_receiver->program() + "/qrimg"));

    startAndWaitForTheWindow();
    ASSERT_TRUE(pumpUntil([&] { return QFileInfo::exists(saved); }, 15000)) << "the download code was not kept";
    const auto requests = gateway.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].path, "/gateway/basic/software/kavo/getRoute");
    EXPECT_EQ(requests[0].body, R"({"packageName":"rod.oz.ezeru"})");
    EXPECT_EQ(qrTextOf(QImage(saved)), QString::fromStdString(link));

    // The guide's first card shows it (drawn small: read at four times the size).
    click(kGuideLink.x(), kGuideLink.y());
    QString seen;
    EXPECT_TRUE(pumpUntil(
        [&] {
            const QImage card = grabScreen().copy(kFirstGuideCard);
            seen = qrTextOf(card.scaled(card.size() * 4, Qt::IgnoreAspectRatio, Qt::FastTransformation));
            return seen == QString::fromStdString(link);
        },
        10000))
        << "the guide's first card shows " << qPrintable(seen);
}

TEST_F(CloudSettingsProgram, WithoutAGatewayNothingIsAskedAndNoCodeIsKept)
{
    writeSettings("");
    startAndWaitForTheWindow();
    // The guide asked as its page was built, before the window showed.
    EXPECT_TRUE(m_receiver->waitForLog(0, "no gateway configured", 30000));
    EXPECT_FALSE(QFileInfo::exists(m_receiver->program() + "/qrimg/qr.png"));
}

TEST_F(CloudSettingsProgram, TheWifiKeyGoesIntoTheHomeCodeOnlyWhenTheSettingsFileSaysSo)
{
    struct Case {
        const char* what;
        QByteArray setting;
        bool shared;
    } cases[] = {
        {"absent: off", "", false},
        {"switched on", "shareWifiKey=true\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_receiver = std::make_unique<Receiver>();
        ASSERT_TRUE(m_receiver->ok);
        makeTheNetworkWireless();
        writeSettings(c.setting);
        startAndWaitForTheWindow();
        const QString want = c.shared ? R"("name":"Room 101","password":"s3cret:pass")"
                                      : R"("name":"Room 101","password":"")";
        QString seen;
        EXPECT_TRUE(pumpUntil([&] { return (seen = homeQrText()).contains(want); }, 15000)) << qPrintable(seen);
        EXPECT_EQ(readText(nmcliLog()).contains("802-11-wireless-security.psk"), c.shared)
            << qPrintable(readText(nmcliLog()));
        m_run->kill(SIGTERM);
        EXPECT_EQ(0, m_run->wait(20000));
        m_run = nullptr;
        ::umount(kVethSysfs);
        QDir(m_fakeSysfs).removeRecursively();
        m_fakeSysfs.clear();
    }
}

}  // namespace
