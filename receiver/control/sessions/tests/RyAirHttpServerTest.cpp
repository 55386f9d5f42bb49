// RyAirHttp over the real signalling client, against a real Signalling that
// this test starts on free loopback ports, with a plain Tessel client in
// the room acting as a sender.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>

#include "RyAirHttp.h"
#include "RySignalClient.h"
#include "SignallingConfig.h"
#include "Tessel.h"

namespace {

QCoreApplication* app()
{
    static int argc = 1;
    static char name[] = "RyAirHttpServerTest";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* a = new QCoreApplication(argc, argv);
    return a;
}

// Runs the Qt event loop until done() holds or ms pass.
bool pumpUntil(const std::function<bool()>& done, int ms = 10000)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    return true;
}

// One Signalling process in its own folder, killed by pid at the end.
class SignallingProcess {
public:
    ~SignallingProcess()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            int status = 0;
            ::waitpid(m_pid, &status, 0);
        }
        if (!m_dir.empty()) {
            std::error_code ec;
            std::filesystem::remove_all(m_dir, ec);
        }
    }

    bool start()
    {
        char tmpl[] = "/tmp/ryairhttp-sig-XXXXXX";
        if (::mkdtemp(tmpl) == nullptr)
            return false;
        m_dir = tmpl;
        m_ports = sigconf::PickPorts();
        if (m_ports.tcp == 0)
            return false;
        auto keys = sigconf::BaseKeys(m_ports);
        keys["OuterIPv4"] = "127.0.0.1";
        keys["HttpPort"] = std::to_string(sigconf::FreePort(SOCK_STREAM));
        keys["HttpAddr"] = "127.0.0.1";
        std::ofstream(m_dir + "/configure.xml") << sigconf::ConfigXml(keys, m_dir, "");
        m_pid = ::fork();
        if (m_pid == 0) {
            if (::chdir(m_dir.c_str()) != 0)
                ::_exit(127);
            std::freopen("stdout.txt", "a", stdout);
            ::execl(SIGNALLING_BIN, "Signalling", "-c", "configure.xml", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        if (m_pid < 0)
            return false;
        // Listening once a TCP connect to its port succeeds (KCP shares the number).
        for (int waited = 0; waited < 10000; waited += 50) {
            const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in a = sigconf::Ipv4(INADDR_LOOPBACK, m_ports.tcp);
            const bool up = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
            ::close(fd);
            if (up) {
                QThread::msleep(200);
                return true;
            }
            int status = 0;
            if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_pid = -1;
                return false;
            }
            QThread::msleep(50);
        }
        return false;
    }

    uint16_t port() const { return m_ports.udp; }

private:
    std::string m_dir;
    sigconf::Ports m_ports;
    pid_t m_pid = -1;
};

// A sender: a plain Tessel client that records the application messages
// it gets.
class Sender : public CTesselCb {
public:
    ~Sender() override
    {
        if (m_client) {
            m_client->Stop();
            m_client->Uninit();
            TesselDestroySP(m_client);
        }
    }

    bool start(uint16_t port, const std::string& userId)
    {
        m_self = userId;
        TesselCreateSP(m_client);
        m_client->SetCallback(this);
        CTesselConf conf;
        conf.NetProto = 1;
        conf.ReconnectMax = 0;
        if (m_client->Init(conf) < 0 || m_client->Start() < 0)
            return false;
        CLoginInfo user;
        user.UserId = userId;
        user.UserName = userId;
        CAddr server;
        server.IP = "127.0.0.1";
        server.Port = port;
        CSigLoginReq req;
        req.UserId = userId;
        req.UserName = userId;
        CNetPkgIdx idx;
        if (m_client->Login(idx, user, server, req, CNetSendRule(), false) != 0)
            return false;
        return pumpUntil([this] { return code(m_loginCode) >= 0; }) && code(m_loginCode) == 0;
    }

    bool join(const std::string& group)
    {
        CSigGroupJoinReq req;
        req.OperId = m_self;
        req.UserId = m_self;
        req.GroupId = group;
        CNetPkgIdx idx;
        if (m_client->GroupJoin(idx, req, CNetSendRule(), false) != 0)
            return false;
        return pumpUntil([this] { return code(m_joinCode) >= 0; }) && code(m_joinCode) == 0;
    }

    int send(const std::string& to, uint32_t srvType, const QByteArray& content)
    {
        CSigMessage m;
        m.SenderId = m_self;
        m.RecverId = to;
        m.SenderName = m_self;
        m.MsgId = "sender-" + std::to_string(++m_sent);
        m.Content = content.toStdString();
        m.MsgType = 1;
        m.SrvType = srvType;
        CNetPkgIdx idx;
        CNetSendRule rule;
        rule.Flag = 1;
        return m_client->Message(idx, m, rule, false);
    }

    // Sends content and waits for the next message of service type answerType.
    QByteArray ask(const std::string& to, uint32_t srvType, const QByteArray& content, uint32_t answerType)
    {
        const size_t before = count(answerType);
        if (send(to, srvType, content) != 0)
            return "<not sent>";
        if (!pumpUntil([&] { return count(answerType) > before; }))
            return "<no answer>";
        std::lock_guard<std::mutex> lock(m_mutex);
        size_t skip = before;
        for (const CSigMessage& m : m_messages)
            if (m.SrvType == answerType && skip-- == 0)
                return QByteArray::fromStdString(m.Content);
        return "<lost>";
    }

    size_t count(uint32_t srvType)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        size_t n = 0;
        for (const CSigMessage& m : m_messages)
            n += m.SrvType == srvType ? 1 : 0;
        return n;
    }

    void OnLoginRsp(std::shared_ptr<CSigLoginRsp>& r, CNetPkgIdx&, int) override { set(m_loginCode, r->Code); }
    void OnGroupJoinRsp(std::shared_ptr<CSigGroupJoinRsp>& r, CNetPkgIdx&) override { set(m_joinCode, r->Code); }
    void OnMessage(std::shared_ptr<CSigMessage>& m, CNetPkgIdx&) override
    {
        if (m->SrvType < 1000 || m->SrvType > 1199)
            return;
        std::lock_guard<std::mutex> lock(m_mutex);
        m_messages.push_back(*m);
    }
    void OnLoginNty(std::shared_ptr<CSigLoginNty>&, CNetPkgIdx&) override {}
    void OnLogoutRsp(std::shared_ptr<CSigLogoutRsp>&, CNetPkgIdx&) override {}
    void OnLogoutNty(std::shared_ptr<CSigLogoutNty>&, CNetPkgIdx&) override {}
    void OnGroupJoinNty(std::shared_ptr<CSigGroupJoinNty>&, CNetPkgIdx&) override {}
    void OnGroupLeaveRsp(std::shared_ptr<CSigGroupLeaveRsp>&, CNetPkgIdx&) override {}
    void OnGroupLeaveNty(std::shared_ptr<CSigGroupLeaveNty>&, CNetPkgIdx&) override {}
    void OnGURoleSetRsp(std::shared_ptr<CSigGURoleSetRsp>&, CNetPkgIdx&) override {}
    void OnGUserInfoRsp(std::shared_ptr<CSigGUserInfoRsp>&, CNetPkgIdx&) override {}
    void OnGUserListRsp(std::shared_ptr<CSigGUserListRsp>&, CNetPkgIdx&) override {}
    void OnGUserSearchRsp(std::shared_ptr<CSigGUserSearchRsp>&, CNetPkgIdx&) override {}
    void OnGStreamListRsp(std::shared_ptr<CSigGStreamListRsp>&, CNetPkgIdx&) override {}
    void OnLUserInfoRsp(std::shared_ptr<CSigLUserInfoRsp>&, CNetPkgIdx&) override {}
    void OnLUserListRsp(std::shared_ptr<CSigLUserListRsp>&, CNetPkgIdx&) override {}
    void OnLUserSearchRsp(std::shared_ptr<CSigLUserSearchRsp>&, CNetPkgIdx&) override {}
    void OnMsgDeleteRsp(std::shared_ptr<CSigMsgDeleteRsp>&, CNetPkgIdx&) override {}
    void OnMsgObtainRsp(std::shared_ptr<CSigMsgObtainRsp>&, CNetPkgIdx&) override {}
    void OnReconnect(int) override {}
    void OnDisconnect(CNetResult&) override {}
    void OnSendResult(CNetResult&, CNetCacheNode&) override {}
    void OnMessageAck(std::shared_ptr<CSigMessageAck>&, CNetPkgIdx&) override {}

private:
    void set(int& field, uint32_t value)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        field = static_cast<int>(value);
    }
    int code(const int& field)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return field;
    }

    std::shared_ptr<CTessel> m_client;
    std::string m_self;
    int m_sent = 0;
    std::mutex m_mutex;
    int m_loginCode = -1;
    int m_joinCode = -1;
    std::vector<CSigMessage> m_messages;
};

TEST(RyAirHttpServer, SenderConnectsKeepsAliveAndCasts)
{
    app();
    ASSERT_TRUE(std::filesystem::exists(SIGNALLING_BIN)) << "Signalling is not built: " << SIGNALLING_BIN;
    SignallingProcess server;
    ASSERT_TRUE(server.start()) << "Signalling did not start";

    QTemporaryDir dir;
    RyAirHttp http(dir.path() + "/setting.ini", nullptr);
    const QString room = QString("room-%1").arg(::getpid());
    http.setIp("127.0.0.1");
    http.setPort(server.port());
    http.setRoomId(room);
    http.setUploadUrl(":1989/file");
    http.setFilesDir(dir.path() + "/files");

    // The receiver's side: the real client, logged in under the own id.
    RySignalClient client;
    bool loggedIn = false;
    bool joined = false;
    QObject::connect(&client, &RySignalChannel::loginResult, &client, [&](bool ok, QString) { loggedIn = ok; });
    QObject::connect(&client, &RySignalChannel::joinRoomResult, &client, [&](bool ok, QString, bool) { joined = ok; });
    http.setSignalClient(&client);
    ASSERT_EQ(client.init(), 0);
    ASSERT_EQ(client.login(http.uuid(), http.name(), "127.0.0.1", server.port()), 0);
    ASSERT_TRUE(pumpUntil([&] { return loggedIn; })) << "the receiver did not log in";
    ASSERT_EQ(client.joinGroup(room, ""), 0);
    ASSERT_TRUE(pumpUntil([&] { return joined; })) << "the receiver did not join its room";

    // What the hub would do for a cast, and every signal written down.
    QStringList events;
    QObject::connect(&http, &RyAirHttp::requestAir, &http, [&](QString u) {
        events << "requestAir:" + u;
        http.setPortBase(u, http.allocatePortBase());
    });
    QObject::connect(&http, &RyAirHttp::userConnectedChanged, &http, [&](QString u, QString n, bool c) {
        events << QString("connected:%1:%2:%3").arg(u, n, c ? "true" : "false");
    });
    QObject::connect(&http, &RyAirHttp::userConnect, &http, [&](QString u, QString ip) { events << "userConnect:" + u + ":" + ip; });
    QObject::connect(&http, &RyAirHttp::startAir, &http,
                     [&](QString u, QString n, QString ip, int port, int local, int dev, int w, int h) {
                         events << QString("startAir:%1:%2:%3:%4:%5:%6:%7:%8").arg(u, n, ip).arg(port).arg(local).arg(dev).arg(w).arg(h);
                     });
    QObject::connect(&http, &RyAirHttp::stopAir, &http, [&](QString u) { events << "stopAir:" + u; });

    Sender sender;
    ASSERT_TRUE(sender.start(server.port(), "phone1"));
    ASSERT_TRUE(sender.join(room.toStdString()));
    const std::string rx = http.uuid().toStdString();

    // Before connecting, only connect and keep-alive are taken.
    EXPECT_EQ(sender.ask(rx, 1005, R"({"type":5,"userId":"phone1","id":"early"})", 1006),
              QByteArray(R"({"code":-1,"msg":"not contains type or userId"})"));
    EXPECT_EQ(sender.ask(rx, 1007, R"({"id":"k0"})", 1008), QByteArray(R"({"code":-1,"id":"k0"})"));

    const QByteArray connected =
        QString(R"({"code":0,"data":{"ip":"127.0.0.1","nickName":"%1","port":%2,"roomId":"%3",)"
                R"("uploadUrl":":1989/file"},"id":"c1","msg":"ok","type":1})")
            .arg(http.name())
            .arg(server.port())
            .arg(room)
            .toUtf8();
    EXPECT_EQ(sender.ask(rx, 1005, R"({"type":1,"userId":"phone1","nickName":"Phone","ip":"127.0.0.1","id":"c1"})", 1006),
              connected);
    EXPECT_EQ(sender.ask(rx, 1007, R"({"id":"k1"})", 1008), QByteArray(R"({"code":0,"id":"k1"})"));
    // Speaking for another sender is refused.
    EXPECT_EQ(sender.ask(rx, 1005, R"({"type":5,"userId":"phone2","id":"x"})", 1006),
              QByteArray(R"({"code":-1,"msg":"not contains type or userId"})"));
    EXPECT_EQ(sender.ask(rx, 1005,
                         R"({"type":4,"userId":"phone1","nickName":"Phone","id":"a1",)"
                         R"("data":{"ip":"127.0.0.1","airPort":20000,"width":1280,"height":720,"device":2}})",
                         1006),
              QByteArray(R"({"code":0,"data":{"airPort":10900,"ip":"127.0.0.1"},"id":"a1","msg":"ok","type":4})"));
    EXPECT_EQ(sender.ask(rx, 1005, R"({"type":5,"userId":"phone1","nickName":"Phone","id":"s1"})", 1006),
              QByteArray(R"({"code":0,"data":{},"id":"s1","msg":"ok","type":5})"));

    // A moment for anything late, then each signal exactly once.
    pumpUntil([] { return false; }, 300);
    EXPECT_EQ(events, QStringList({"connected:phone1:Phone:true", "userConnect:phone1:127.0.0.1", "requestAir:phone1",
                                   "startAir:phone1:Phone:127.0.0.1:20000:10900:2:1280:720", "stopAir:phone1"}))
        << events.join(" | ").toStdString();
    EXPECT_EQ(sender.count(1006), 5u);
    EXPECT_EQ(sender.count(1008), 2u);
}

}  // namespace
