// The real Visorra staying online: a receiver whose signalling server is
// not there at first keeps trying to log in, shows the disconnected view
// meanwhile, starts a server of its own when none of its own runs, and
// then takes senders; at its end it stops only its own server and waits
// until it is gone.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>

#include "HubTestSupport.h"
#include "ProgramTestSender.h"
#include "ProgramTestSupport.h"
#include "RequireTool.h"

namespace {

using namespace apptest;

class StayingOnline : public ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        if (setUpStopped())
            return;
        VISORRA_REQUIRE_TOOL(QFile::exists("/bin/sleep"), "sleep");
    }
};

// How the receiver's own server is kept from starting at first.
enum class Hindrance {
    // A process named Signalling from another folder runs (another user's
    // server elsewhere on the machine, as the receiver's name check sees it).
    ForeignProcessOfThatName,
    // The program folder's Signalling cannot be run for the first seconds.
    ServerCannotStartAtFirst,
};

class StayingOnlineWhen : public StayingOnline, public ::testing::WithParamInterface<Hindrance> {};

TEST_P(StayingOnlineWhen, TheFirstLoginFailsTheReceiverKeepsTryingShowsItAndTakesASenderOnceOnline)
{
    Receiver& r = *m_receiver;
    const std::string ownServer = r.signalling().toStdString();
    const QString elsewhere = r.root() + "/elsewhere";
    Process foreign;
    if (GetParam() == Hindrance::ForeignProcessOfThatName) {
        ASSERT_TRUE(QDir().mkpath(elsewhere));
        ASSERT_TRUE(QFile::copy("/bin/sleep", elsewhere + "/Signalling"));
        ASSERT_TRUE(QFile::setPermissions(elsewhere + "/Signalling", QFile::ReadOwner | QFile::ExeOwner));
        ASSERT_TRUE(foreign.start({(elsewhere + "/Signalling").toStdString(), "300"}, {}, "/dev/null", "/dev/null"));
        ASSERT_TRUE(pumpUntil([&] { return pidsOf((elsewhere + "/Signalling").toStdString()).size() == 1; }, 5000));
    } else {
        ASSERT_TRUE(QFile::setPermissions(r.signalling(), QFile::ReadOwner | QFile::WriteOwner));
    }

    hubtest::AnnounceListener announcements;
    ASSERT_TRUE(announcements.bound());
    QElapsedTimer t;
    t.start();
    Process* p = r.start();
    const QJsonObject a = announcements.next(8000);
    const QString room = a.value("roomId").toString();
    const std::string own = a.value("id").toString().toStdString();
    ASSERT_FALSE(room.isEmpty()) << "no announcement heard";

    // The first login fails and is tried again; meanwhile the window
    // offers no code: the disconnected view, no QR code.
    ASSERT_TRUE(r.waitForLog(0, "login retry ========== attempt 1 failed", 15000));
    EXPECT_TRUE(pidsOf(ownServer).empty()) << "a server of its own came up at once";
    ASSERT_TRUE(pumpUntil([] { return mainWindowShown(grabScreen()); }, 10000));
    const int offlineDark = codePanelDarkPixels(grabScreen());
    EXPECT_TRUE(p->running());
    if (GetParam() == Hindrance::ServerCannotStartAtFirst) {
        ASSERT_TRUE(QFile::setPermissions(r.signalling(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }

    // Then it starts its own server and gets online.
    ASSERT_TRUE(r.waitForLog(0, "no server of our own runs; starting it", 20000));
    ASSERT_TRUE(r.waitForLog(0, "signalling ========== online", 20000))
        << "still offline after " << t.elapsed() << " ms";
    EXPECT_EQ(pidsOf(ownServer).size(), 1u);
    int onlineDark = 0;
    EXPECT_TRUE(pumpUntil([&] { return (onlineDark = codePanelDarkPixels(grabScreen())) > 2000; }, 8000))
        << "no QR code once online: " << onlineDark;
    EXPECT_LT(offlineDark, 300) << "the code was offered while offline (online: " << onlineDark << ")";

    // A sender reaches it.
    hubtest::Sender sender;
    const QJsonObject connect = connectToReceiver(sender, {room, own});
    EXPECT_EQ(0, connect.value("code").toInt(-99)) << text(connect);
    sender.close();

    // Its end stops its own server, and only that one.
    p->kill(SIGTERM);
    EXPECT_EQ(0, p->wait(20000)) << "Visorra did not end in order";
    EXPECT_TRUE(pidsOf(ownServer).empty()) << "its own server outlived its end";
    if (GetParam() == Hindrance::ForeignProcessOfThatName) {
        EXPECT_TRUE(foreign.running()) << "the foreign process was ended";
    }
}

INSTANTIATE_TEST_SUITE_P(Hindrances, StayingOnlineWhen,
                         ::testing::Values(Hindrance::ForeignProcessOfThatName, Hindrance::ServerCannotStartAtFirst),
                         [](const ::testing::TestParamInfo<Hindrance>& info) {
                             return info.param == Hindrance::ForeignProcessOfThatName
                                        ? std::string("ForeignProcessOfThatName")
                                        : std::string("ServerCannotStartAtFirst");
                         });

// An immediate restart (what the updater does) finds no dying server: the
// end returns only once the server is gone, and the next start logs in at
// its first attempt.
TEST_F(StayingOnline, ARestartRightAfterTheEndLogsInAtOnce)
{
    Receiver& r = *m_receiver;
    Process* first = r.start();
    ASSERT_TRUE(r.waitForLog(0, "signalling ========== online", 20000));
    first->kill(SIGTERM);
    ASSERT_EQ(0, first->wait(20000));
    EXPECT_TRUE(pidsOf(r.signalling().toStdString()).empty()) << "the receiver ended before its server";
    EXPECT_TRUE(r.stderrOf(0).contains("stop signalling server ========== 1 gone"));

    r.start();
    ASSERT_TRUE(r.waitForLog(1, "signalling ========== online", 20000));
    EXPECT_FALSE(r.stderrOf(1).contains("login retry ========== attempt")) << qPrintable(r.stderrOf(1).right(2000));
    EXPECT_EQ(pidsOf(r.signalling().toStdString()).size(), 1u);
}

}  // namespace
