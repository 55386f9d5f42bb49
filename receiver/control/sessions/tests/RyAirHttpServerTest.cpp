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
#include "SignallingServer.h"
#include "TesselSender.h"

namespace {

QCoreApplication* app()
{
    static int argc = 1;
    static char name[] = "RyAirHttpServerTest";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* a = new QCoreApplication(argc, argv);
    return a;
}

using rytest::pumpUntil;
using Sender = rytest::TesselSender;
using SignallingProcess = SignallingServer;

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
    ASSERT_TRUE(sender.login("phone1", server.port()));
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
