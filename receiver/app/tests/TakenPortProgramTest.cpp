// The real Visorra when another program holds a port of its own server.
// The WebSocket port (1980), which no sender of the room uses, held from
// before the start: a sender is still served within the usual start. TCP
// or UDP 1979 held: the server cannot start; the main window comes in
// the usual start all the same (the receiver's login, which waits for a
// server that never answers on a held UDP port, does not hold it up), the
// home page names the port and says that casting waits for it, and once
// the port is free the receiver logs in, offers its code and serves a
// sender. The page is read on the accessibility bus by its texts.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QJsonObject>

#include "HubTestSupport.h"
#include "ProgramTestSender.h"
#include "RoomViewTestSupport.h"

namespace {

using namespace apptest;

const QString kEnterCode = QStringLiteral("请在发送端输入连接码");
// From the start to the main window on the screen, with room to spare on
// a loaded machine.
constexpr qint64 kUsualStartMs = 12000;

// Another program's socket on a port of every address.
class ForeignSocket {
public:
    ForeignSocket(int type, uint16_t port)
    {
        m_fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_ANY);
        a.sin_port = htons(port);
        m_ok = m_fd >= 0 && ::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
               (type != SOCK_STREAM || ::listen(m_fd, 4) == 0);
    }
    ~ForeignSocket() { release(); }
    ForeignSocket(const ForeignSocket&) = delete;
    ForeignSocket& operator=(const ForeignSocket&) = delete;
    bool ok() const { return m_ok; }
    void release()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd = -1;
    bool m_ok = false;
};

class TakenPort : public RoomViewTest {
protected:
    // The label whose text says that the port is held, if one shows.
    QString takenText(const QString& transport, int port) const
    {
        const QString held = QStringLiteral("%1 端口 %2 已被其他程序占用").arg(transport).arg(port);
        for (const auto& e : m_a11y.elements("label", "*"))
            if (e.name.contains(held) && e.name.contains(QStringLiteral("投屏将在端口空出后开始")))
                return e.name;
        return QString();
    }
    bool shows(const QString& text) const { return !m_a11y.find("label", text).empty(); }
    int onlineCount() const { return m_receiver->stderrOf(0).count("signalling ========== online"); }
};

TEST_F(TakenPort, AProgramOnTheWebSocketPortLeavesTheRoomServed)
{
    ForeignSocket ws(SOCK_STREAM, 1980);
    ASSERT_TRUE(ws.ok()) << "port 1980 could not be had for the test";
    hubtest::Sender sender;
    HeardReceiver heard;
    ASSERT_NO_FATAL_FAILURE(startShownAndConnect(*m_receiver, sender, heard, &m_run));
    EXPECT_TRUE(m_receiver->waitForLog(0, "signalling ========== online", 20000));
    EXPECT_EQ(1u, pidsOf(m_receiver->signalling().toStdString()).size()) << "its own server does not run";
}

struct HeldPort {
    const char* name;
    int type;
    const char* transport;
};

class TakenSignallingPort : public TakenPort, public ::testing::WithParamInterface<HeldPort> {};

TEST_P(TakenSignallingPort, IsNamedOnTheHomePageUntilTheOtherProgramLetsGo)
{
    const HeldPort& c = GetParam();
    const QString transport = QString::fromLatin1(c.transport);
    ForeignSocket foreign(c.type, 1979);
    ASSERT_TRUE(foreign.ok()) << "port 1979 could not be had for the test";
    writeText(m_receiver->settingsFile(), "[main]\nselfStart=false\n");
    hubtest::AnnounceListener announcements;
    ASSERT_TRUE(announcements.bound());
    QElapsedTimer starting;
    starting.start();
    ASSERT_NO_FATAL_FAILURE(startReceiver());
    // The window is up in the usual start, well before a login that waits
    // for the held port could have given up (four connects of 5 s).
    EXPECT_LT(starting.elapsed(), kUsualStartMs) << "the main window waited for the first login";

    const bool named = pumpUntil([&] { return !takenText(transport, 1979).isEmpty(); }, 30000);
    keepShot(settledScreen(), QStringLiteral("port-taken-") + QString::fromLatin1(c.name));
    ASSERT_TRUE(named) << "the home page does not name the port:\n" << qPrintable(m_a11y.dump());
    EXPECT_FALSE(shows(kEnterCode)) << "a code is offered while no sender can reach the receiver";
    EXPECT_EQ(0, onlineCount());

    // The other program lets go: the receiver's server starts, the
    // receiver logs in, the page offers the code and no longer blames the
    // port.
    foreign.release();
    EXPECT_TRUE(m_receiver->waitForLog(0, "signalling ========== online", 40000)) << "no login once the port is free";
    EXPECT_TRUE(pumpUntil([&] { return shows(kEnterCode) && takenText(transport, 1979).isEmpty(); }, 10000))
        << "once the port is free:\n" << qPrintable(m_a11y.dump());

    // A sender is served.
    announcements.drain();
    const HeardReceiver heard = hearReceiver(announcements, 10000);
    ASSERT_TRUE(heard.heard()) << "no announcement heard";
    hubtest::Sender sender;
    const QJsonObject connect = connectToReceiver(sender, heard);
    EXPECT_EQ(0, connect.value("code").toInt(-99)) << text(connect);
}

INSTANTIATE_TEST_SUITE_P(Held, TakenSignallingPort,
                         ::testing::Values(HeldPort{"tcp", SOCK_STREAM, "TCP"}, HeldPort{"udp", SOCK_DGRAM, "UDP"}),
                         [](const ::testing::TestParamInfo<HeldPort>& info) { return std::string(info.param.name); });

}  // namespace
