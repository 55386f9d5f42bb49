// The receiver's signalling client: its bookkeeping of lost connections
// driven through the callback interface, and its whole road against a real
// Signalling with a second Tessel client in the room.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMutex>
#include <QThread>
#include <QVariant>
#include <QVector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <functional>
#include <mutex>

#include "QuietTesselCb.h"
#include "RySignalClient.h"
#include "SignallingServer.h"
#include "TesselSession.h"

namespace {

QCoreApplication* app()
{
    static int argc = 1;
    static char name[] = "RySignalClientTest";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* a = new QCoreApplication(argc, argv);
    return a;
}

// Runs the event loop until done() holds or ms pass.
bool waitUntil(const std::function<bool()>& done, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

// Every signal of the client as one line of text, with the thread it was
// emitted on.
class Recorder {
public:
    struct Seen {
        QString text;
        bool onMain = false;
    };

    explicit Recorder(RySignalClient& c)
    {
        auto add = [this](const QString& text) {
            QMutexLocker lock(&m_mutex);
            m_seen.push_back({text, QThread::currentThread() == app()->thread()});
        };
        auto flag = [](bool b) { return QString(b ? "true" : "false"); };
        QObject::connect(&c, &RySignalChannel::loginResult, &c,
                         [=](bool ok, QString) { add("login:" + flag(ok)); }, Qt::DirectConnection);
        QObject::connect(&c, &RySignalChannel::joinRoomResult, &c,
                         [=](bool ok, QString, bool disc) { add("join:" + flag(ok) + ":" + flag(disc)); },
                         Qt::DirectConnection);
        QObject::connect(&c, &RySignalChannel::receiveData, &c,
                         [=](int type, QByteArray data, QString from) {
                             add(QString("data:%1:%2:%3").arg(type).arg(QString::fromUtf8(data), from));
                         },
                         Qt::DirectConnection);
        QObject::connect(&c, &RySignalChannel::userJoinRoom, &c, [=](QString who) { add("joined:" + who); },
                         Qt::DirectConnection);
        QObject::connect(&c, &RySignalChannel::userLeaveRoom, &c,
                         [=](QString who, bool disc) { add("left:" + who + ":" + flag(disc)); },
                         Qt::DirectConnection);
        QObject::connect(&c, &RySignalChannel::reconnectFailed, &c, [=] { add("reconnectFailed"); },
                         Qt::DirectConnection);
        QObject::connect(&c, &RySignalChannel::loginReplaced, &c, [=] { add("loginReplaced"); },
                         Qt::DirectConnection);
        QObject::connect(&c, &RySignalChannel::connectionLost, &c, [=] { add("lost"); }, Qt::DirectConnection);
    }

    QVector<Seen> seen()
    {
        QMutexLocker lock(&m_mutex);
        return m_seen;
    }
    QStringList texts()
    {
        QStringList out;
        for (const auto& s : seen())
            out << s.text;
        return out;
    }
    int count(const QString& text)
    {
        return texts().count(text);
    }
    int countPrefix(const QString& prefix)
    {
        int n = 0;
        for (const auto& t : texts())
            n += t.startsWith(prefix) ? 1 : 0;
        return n;
    }
    bool waitFor(const QString& text, int times, int ms)
    {
        return waitUntil([&] { return count(text) >= times; }, ms);
    }
    // Whether every signal named by prefix came on the main thread (true)
    // or every one on another thread (false); fails for a mix.
    ::testing::AssertionResult allOn(const QString& prefix, bool main)
    {
        for (const auto& s : seen())
            if (s.text.startsWith(prefix) && s.onMain != main)
                return ::testing::AssertionFailure()
                       << s.text.toStdString() << " came on the " << (s.onMain ? "main" : "library") << " thread";
        return ::testing::AssertionSuccess();
    }

private:
    QMutex m_mutex;
    QVector<Seen> m_seen;
};

// ---- the bookkeeping of lost connections, through the callbacks ----

struct FlagCase {
    const char* name;
    // "disconnect", "login:<code>[:<login id>]", "join:<code>", "nty:<login id>"
    std::vector<std::string> steps;
    QStringList want;
};

void PrintTo(const FlagCase& c, std::ostream* os)
{
    *os << c.name;
}

class RySignalClientFlags : public ::testing::TestWithParam<FlagCase> {};

TEST_P(RySignalClientFlags, SignalsFollowTheCallbacks)
{
    app();
    RySignalClient client;
    Recorder rec(client);
    CNetPkgIdx idx;
    for (const std::string& step : GetParam().steps) {
        if (step == "disconnect") {
            CNetResult r;
            r.Code = 9;
            r.Text = "keepalive timeout";
            client.OnDisconnect(r);
        } else if (step.rfind("login:", 0) == 0) {
            auto rsp = std::make_shared<CSigLoginRsp>();
            const std::string rest = step.substr(6);
            rsp->Code = static_cast<uint32_t>(std::stoul(rest));
            if (rest.find(':') != std::string::npos)
                rsp->LoginId = rest.substr(rest.find(':') + 1);
            client.OnLoginRsp(rsp, idx, 1);
        } else if (step.rfind("nty:", 0) == 0) {
            auto nty = std::make_shared<CSigLoginNty>();
            nty->UserId = "rx";
            nty->LoginId = step.substr(4);
            client.OnLoginNty(nty, idx);
        } else if (step.rfind("join:", 0) == 0) {
            auto rsp = std::make_shared<CSigGroupJoinRsp>();
            rsp->Code = static_cast<uint32_t>(std::stoul(step.substr(5)));
            client.OnGroupJoinRsp(rsp, idx);
        }
    }
    // Login, join and failure results are posted: nothing before the loop runs.
    EXPECT_TRUE(rec.texts().isEmpty());
    QCoreApplication::processEvents();
    EXPECT_EQ(rec.texts(), GetParam().want);
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, RySignalClientFlags,
    ::testing::Values(
        FlagCase{"FirstFailedReloginOnlyReportsTheLogin", {"disconnect", "login:6003"}, {"lost", "login:false"}},
        FlagCase{"SecondFailedReloginAlsoFailsTheReconnect",
                 {"disconnect", "login:6003", "login:6006"},
                 {"lost", "login:false", "reconnectFailed", "login:false"}},
        FlagCase{"FailedLoginsWithoutALostConnectionAreOnlyLogins",
                 {"login:6003", "login:6003", "login:6003"},
                 {"login:false", "login:false", "login:false"}},
        FlagCase{"ASuccessfulLoginRestartsTheCount",
                 {"disconnect", "login:6003", "login:0", "login:6003"},
                 {"lost", "login:false", "login:true", "login:false"}},
        FlagCase{"JoinAfterALostConnectionIsMarkedOnce",
                 {"disconnect", "join:0", "join:0"},
                 {"lost", "join:true:true", "join:true:false"}},
        FlagCase{"RejoinAfterAReloginIsNoLongerMarked", {"disconnect", "login:0", "join:0"},
                 {"lost", "login:true", "join:true:false"}},
        FlagCase{"RefusedJoin", {"join:6001"}, {"join:false:false"}},
        FlagCase{"JoinAnswerEndsTheLostConnection",
                 {"disconnect", "join:0", "login:6003", "login:6003"},
                 {"lost", "join:true:true", "login:false", "login:false"}},
        // The library reports each failed receive of a dead connection: one loss
        // until a login or a join answer ends it.
        FlagCase{"RepeatedReportsAreOneLoss", {"disconnect", "disconnect", "disconnect"}, {"lost"}},
        FlagCase{"ALossAfterALoginIsANewOne", {"disconnect", "disconnect", "login:0", "disconnect"},
                 {"lost", "login:true", "lost"}},
        // Login notices: one of another login ends ours (the library stops).
        FlagCase{"ANoticeOfOurOwnLoginChangesNothing", {"login:0:L1", "nty:L1"}, {"login:true"}},
        FlagCase{"ANoticeOfAnotherLoginReplacesOurs", {"login:0:L1", "nty:L1", "nty:L2"},
                 {"login:true", "loginReplaced"}},
        FlagCase{"OnlyOnceUntilTheNextLogin", {"login:0:L1", "nty:L2", "nty:L3"}, {"login:true", "loginReplaced"}},
        FlagCase{"EveryLoginCanBeReplacedAgain", {"login:0:L1", "nty:L2", "login:0:L3", "nty:L3", "nty:L4"},
                 {"login:true", "loginReplaced", "login:true", "loginReplaced"}},
        FlagCase{"NothingToReplaceBeforeALogin", {"nty:L2"}, {}},
        FlagCase{"NothingToReplaceAfterAFailedLogin", {"login:0:L1", "login:6003", "nty:L2"},
                 {"login:true", "login:false"}}),
    [](const ::testing::TestParamInfo<FlagCase>& info) { return std::string(info.param.name); });

TEST(RySignalClientBeforeInit, EveryOperationRefuses)
{
    app();
    RySignalClient client;
    EXPECT_EQ(client.login("rx", "Room PC", "127.0.0.1", 1979), -1);
    EXPECT_EQ(client.joinGroup("room", ""), -1);
    EXPECT_EQ(client.sendGroupData(1003, "x"), -1);
    EXPECT_EQ(client.sendData("someone", 5, "x"), -1);
}

// A port whose program reads what comes and never answers, as another
// program holding the server's UDP port does: the library's connect waits
// its whole time there.
TEST(RySignalClientSilentPort, TheLoginWaitsOffTheCallersThreadAndTheClientEndsWithoutWaitingForIt)
{
    app();
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len), 0);

    QElapsedTimer t;
    {
        auto client = std::make_unique<RySignalClient>();
        Recorder rec(*client);
        ASSERT_EQ(client->init(), 0);
        t.start();
        EXPECT_EQ(client->login("rx", "Room PC", "127.0.0.1", ntohs(a.sin_port)), 0);
        EXPECT_LT(t.elapsed(), 1000) << "the caller waited for the connect";
        // The connect request has reached the port: the login waits.
        pollfd p{fd, POLLIN, 0};
        ASSERT_EQ(::poll(&p, 1, 5000), 1) << "no connect request came";
        t.start();
        client.reset();
        EXPECT_LT(t.elapsed(), 3000) << "the client's end waited for the login";
    }
    ::close(fd);
}

// ---- a second client in the room: plain Tessel with a recording callback ----

class Peer : public QuietTesselCb {
public:
    ~Peer() override { rytest::tesselStop(m_client); }

    bool start(uint16_t port, const std::string& userId)
    {
        if (!rytest::tesselStartLogin(m_client, this, userId, port))
            return false;
        m_self = userId;
        return wait([this] { return m_loginCode >= 0; }) && m_loginCode == 0;
    }

    bool join(const std::string& group)
    {
        if (!rytest::tesselSendJoin(*m_client, m_self, group))
            return false;
        return wait([this] { return m_joinCode >= 0; }) && m_joinCode == 0;
    }

    int send(const std::string& to, uint32_t msgType, uint32_t srvType, const std::string& content)
    {
        return rytest::tesselSendMessage(*m_client, m_self, to, "peer-" + std::to_string(++m_sent), msgType, srvType,
                                         content);
    }

    // The application messages (service types 1000..1199) received so far.
    std::vector<CSigMessage> messages()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_messages;
    }
    bool waitMessages(size_t n)
    {
        return wait([&] { return m_messages.size() >= n; });
    }

    void OnLoginRsp(std::shared_ptr<CSigLoginRsp>& r, CNetPkgIdx&, int) override { set(m_loginCode, r->Code); }
    void OnGroupJoinRsp(std::shared_ptr<CSigGroupJoinRsp>& r, CNetPkgIdx&) override { set(m_joinCode, r->Code); }
    void OnMessage(std::shared_ptr<CSigMessage>& m, CNetPkgIdx&) override
    {
        if (!rytest::tesselAppMessage(*m))
            return;
        std::lock_guard<std::mutex> lock(m_mutex);
        m_messages.push_back(*m);
        m_cond.notify_all();
    }

private:
    void set(int& field, uint32_t code)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        field = static_cast<int>(code);
        m_cond.notify_all();
    }
    template <typename Pred>
    bool wait(Pred pred)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_cond.wait_for(lock, std::chrono::seconds(10), pred);
    }

    std::shared_ptr<CTessel> m_client;
    std::string m_self;
    int m_sent = 0;
    std::mutex m_mutex;
    std::condition_variable m_cond;
    int m_loginCode = -1;
    int m_joinCode = -1;
    std::vector<CSigMessage> m_messages;
};

// ---- against the real Signalling ----

class RySignalClientServer : public ::testing::Test {
protected:
    void SetUp() override
    {
        app();
        ASSERT_TRUE(std::filesystem::exists(SignallingServer::binary()))
            << "Signalling is not built: " << SignallingServer::binary();
        ASSERT_TRUE(server.start()) << "Signalling did not start";
        self = QString("rx%1").arg(::getpid());
        room = QString("room%1").arg(::getpid());
    }

    // init, login and join, each answer checked.
    void enterRoom(RySignalClient& client, Recorder& rec)
    {
        ASSERT_EQ(client.init(), 0);
        ASSERT_EQ(client.init(), 0) << "a second init changes nothing";
        ASSERT_EQ(client.login(self, QString::fromUtf8("Classroom 1 · east"), "127.0.0.1", server.port()), 0);
        ASSERT_TRUE(rec.waitFor("login:true", 1, 10000)) << rec.texts().join(" ").toStdString();
        ASSERT_EQ(client.joinGroup(room, ""), 0);
        ASSERT_TRUE(rec.waitFor("join:true:false", 1, 10000)) << rec.texts().join(" ").toStdString();
    }

    SignallingServer server;
    QString self;
    QString room;
};

TEST_F(RySignalClientServer, TalksInItsRoomByChannel)
{
    RySignalClient client;
    Recorder rec(client);
    ASSERT_NO_FATAL_FAILURE(enterRoom(client, rec));

    Peer peer;
    ASSERT_TRUE(peer.start(server.port(), "peer1"));
    ASSERT_TRUE(peer.join(room.toStdString()));
    ASSERT_TRUE(rec.waitFor("joined:peer1", 1, 10000)) << rec.texts().join(" ").toStdString();

    // Types outside the application range go nowhere.
    EXPECT_EQ(client.sendGroupData(12, "low"), -1);
    EXPECT_EQ(client.sendGroupData(1200, "high"), -1);
    EXPECT_EQ(client.sendGroupData(999, "below"), -1);
    EXPECT_EQ(client.sendGroupData(1003, "to the room"), 0);
    EXPECT_EQ(client.sendData("peer1", 5, "to you"), 0);
    ASSERT_TRUE(peer.waitMessages(2));
    ASSERT_TRUE(peer.waitMessages(2));
    const auto got = peer.messages();
    ASSERT_EQ(got.size(), 2u) << "only the two valid messages arrive";
    const CSigMessage& group = got[0].SrvType == 1003 ? got[0] : got[1];
    const CSigMessage& direct = got[0].SrvType == 1003 ? got[1] : got[0];
    EXPECT_EQ(group.SrvType, 1003u);
    EXPECT_EQ(group.MsgType, 2u);
    EXPECT_EQ(group.Content, "to the room");
    EXPECT_EQ(group.SenderId, self.toStdString());
    EXPECT_EQ(group.SenderName, self.toStdString()) << "room messages carry the id as the name";
    EXPECT_EQ(group.RecverId, room.toStdString());
    EXPECT_EQ(group.MsgId.size(), 36u) << "a UUID without braces";
    EXPECT_EQ(direct.SrvType, 1005u);
    EXPECT_EQ(direct.MsgType, 1u);
    EXPECT_EQ(direct.Content, "to you");
    EXPECT_EQ(direct.SenderName, "Classroom 1 · east");

    // The peer talks to the room and to the receiver.
    ASSERT_EQ(peer.send(room.toStdString(), 2, 1007, "room from peer"), 0);
    ASSERT_EQ(peer.send(self.toStdString(), 1, 1002, "only for rx"), 0);
    ASSERT_TRUE(rec.waitFor("data:7:room from peer:peer1", 1, 10000)) << rec.texts().join(" ").toStdString();
    ASSERT_TRUE(rec.waitFor("data:2:only for rx:peer1", 1, 10000)) << rec.texts().join(" ").toStdString();
    // Nothing the receiver sent came back to it.
    for (const QString& t : rec.texts())
        EXPECT_FALSE(t.contains("to the room") || t.contains("to you")) << t.toStdString();

    // A message under the receiver's own id is dropped; the same from
    // another sender passes (the server never echoes one, so it is handed
    // to the callback directly).
    auto own = std::make_shared<CSigMessage>();
    own->SenderId = self.toStdString();
    own->SrvType = 1004;
    own->Content = "echo";
    CNetPkgIdx idx;
    client.OnMessage(own, idx);
    EXPECT_EQ(rec.countPrefix("data:4:"), 0);
    own->SenderId = self.toStdString() + "x";
    client.OnMessage(own, idx);
    EXPECT_EQ(rec.countPrefix("data:4:echo:"), 1);

    EXPECT_TRUE(rec.allOn("login:", true));
    EXPECT_TRUE(rec.allOn("join:", true));
    EXPECT_TRUE(rec.allOn("data:7", false)) << "data arrives on the library's thread";
    EXPECT_TRUE(rec.allOn("joined:", false));
}

TEST_F(RySignalClientServer, LogsInAgainAfterTheServerRestarts)
{
    RySignalClient client;
    Recorder rec(client);
    ASSERT_NO_FATAL_FAILURE(enterRoom(client, rec));

    server.kill();
    ASSERT_TRUE(server.start()) << "Signalling did not start again";

    // The library notices the loss, logs in again and joins the room again;
    // the successful re-login came before that join answer, so it is not
    // marked as a join after a lost connection.
    ASSERT_TRUE(rec.waitFor("login:true", 2, 45000)) << rec.texts().join(" ").toStdString();
    ASSERT_TRUE(rec.waitFor("join:true:false", 2, 15000)) << rec.texts().join(" ").toStdString();
    EXPECT_EQ(rec.count("reconnectFailed"), 0);
    EXPECT_TRUE(rec.allOn("login:", true));
    EXPECT_TRUE(rec.allOn("join:", true));

    // And it talks again.
    Peer peer;
    ASSERT_TRUE(peer.start(server.port(), "peer2"));
    ASSERT_TRUE(peer.join(room.toStdString()));
    ASSERT_EQ(client.sendGroupData(1001, "back"), 0);
    ASSERT_TRUE(peer.waitMessages(1));
    EXPECT_EQ(peer.messages()[0].Content, "back");
}

// Another client logging in under the receiver's id (a server that
// reserves nothing takes it): the library ends the receiver's login, the
// client reports it once, and a login of the receiver's own then goes
// through and the room works again.
TEST_F(RySignalClientServer, AnotherLoginUnderItsIdIsReportedOnceAndALoginAfterwardsWorks)
{
    RySignalClient client;
    Recorder rec(client);
    ASSERT_NO_FATAL_FAILURE(enterRoom(client, rec));

    {
        Peer impostor;
        ASSERT_TRUE(impostor.start(server.port(), self.toStdString()));
        ASSERT_TRUE(rec.waitFor("loginReplaced", 1, 10000)) << rec.texts().join(" ").toStdString();
    }
    EXPECT_TRUE(rec.allOn("loginReplaced", true));
    EXPECT_EQ(rec.count("login:true"), 1) << "the library logged in again by itself";

    ASSERT_EQ(client.login(self, QStringLiteral("Classroom 1"), "127.0.0.1", server.port()), 0);
    ASSERT_TRUE(rec.waitFor("login:true", 2, 10000)) << rec.texts().join(" ").toStdString();
    ASSERT_EQ(client.joinGroup(room, ""), 0);
    ASSERT_TRUE(waitUntil([&] { return rec.countPrefix("join:true") >= 2; }, 10000))
        << rec.texts().join(" ").toStdString();
    EXPECT_EQ(rec.count("loginReplaced"), 1) << "its own new login counted as another";

    Peer peer;
    ASSERT_TRUE(peer.start(server.port(), "peer3"));
    ASSERT_TRUE(peer.join(room.toStdString()));
    ASSERT_EQ(peer.send(self.toStdString(), 1, 1005, "still there?"), 0);
    ASSERT_TRUE(rec.waitFor("data:5:still there?:peer3", 1, 10000)) << rec.texts().join(" ").toStdString();
}

TEST_F(RySignalClientServer, ALostServerIsReportedOnceAndTheReconnectFailsAfterTwoFailedRelogins)
{
    RySignalClient client;
    Recorder rec(client);
    ASSERT_NO_FATAL_FAILURE(enterRoom(client, rec));

    server.kill();  // and left down

    ASSERT_TRUE(rec.waitFor("reconnectFailed", 1, 55000)) << rec.texts().join(" ").toStdString();
    ASSERT_TRUE(rec.waitFor("login:false", 2, 5000)) << rec.texts().join(" ").toStdString();
    const QStringList after = rec.texts().mid(rec.texts().indexOf("join:true:false") + 1);
    EXPECT_EQ(after, (QStringList{"lost", "login:false", "reconnectFailed", "login:false"}));
    EXPECT_TRUE(rec.allOn("lost", true));
    EXPECT_TRUE(rec.allOn("reconnectFailed", true));
    EXPECT_TRUE(rec.allOn("login:", true));
}

}  // namespace
