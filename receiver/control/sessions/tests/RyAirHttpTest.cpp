// The command table: every reply and refusal byte for byte, and the signals
// each command raises.
#include <QSettings>
#include <QTranslator>

#include <functional>

#include "HttpFixture.h"

namespace {

struct ReplyCase {
    const char* name;
    const char* sender;
    const char* request;
    const char* reply;
    QStringList events;
};

class RyAirHttpReplies : public HttpFixture, public ::testing::WithParamInterface<ReplyCase> {};

TEST_P(RyAirHttpReplies, AnswerAndEffect)
{
    const ReplyCase& c = GetParam();
    connectSender("u1");
    connectSender("u2", "10.0.0.8");
    EXPECT_EQ(call(c.request, c.sender), QByteArray(c.reply));
    EXPECT_EQ(events, c.events);
}

const char* const kNotContains = R"({"code":-1,"msg":"not contains type or userId"})";

INSTANTIATE_TEST_SUITE_P(
    Envelope, RyAirHttpReplies,
    ::testing::Values(
        ReplyCase{"MissingUserId", "u1", R"({"type":5,"id":"r"})", kNotContains, {}},
        ReplyCase{"MissingType", "u1", R"({"userId":"u1","id":"r"})", kNotContains, {}},
        ReplyCase{"NotJson", "u1", "stop it", kNotContains, {}},
        ReplyCase{"JsonArray", "u1", R"([{"type":5,"userId":"u1"}])", kNotContains, {}},
        ReplyCase{"UserIdNotText", "u1", R"({"type":5,"userId":5})", kNotContains, {}},
        ReplyCase{"UserIdOfAnotherSender", "u1", R"({"type":5,"userId":"u2","id":"r"})", kNotContains, {}},
        ReplyCase{"DisconnectAnotherSender", "u1", R"({"type":2,"userId":"u2","id":"r"})", kNotContains, {}},
        ReplyCase{"ConnectAsAnotherSender", "u1", R"({"type":1,"userId":"u2","id":"r"})", kNotContains, {}},
        ReplyCase{"NotConnectedMayNotStop", "u9", R"({"type":5,"userId":"u9","id":"r"})", kNotContains, {}},
        ReplyCase{"NotConnectedMayNotReconnect", "u9", R"({"type":19,"userId":"u9","id":"r"})", kNotContains, {}},
        ReplyCase{"NotConnectedMayKeepAlive", "u9", R"({"type":3,"userId":"u9","id":"r"})",
                  R"({"code":0,"data":{},"id":"r","msg":"ok","type":3})", {}},
        ReplyCase{"UnlistedType", "u1", R"({"type":11,"userId":"u1","id":"r9"})",
                  R"({"code":-1,"data":{},"id":"r9","msg":"type not exist","type":11})", {}},
        ReplyCase{"TypeZeroNumericId", "u1", R"({"type":0,"userId":"u1","id":7})",
                  R"({"code":-1,"data":{},"id":7,"msg":"type not exist","type":0})", {}},
        ReplyCase{"NoticeNumberIsNoCommand", "u1", R"({"type":21,"userId":"u1","id":"r"})",
                  R"({"code":-1,"data":{},"id":"r","msg":"type not exist","type":21})", {}},
        ReplyCase{"NegativeType", "u1", R"({"type":-3,"userId":"u1"})",
                  R"({"code":-1,"data":{},"msg":"type not exist","type":-3})", {}},
        ReplyCase{"TypeAsText", "u1", R"({"type":"5","userId":"u1","id":"r"})",
                  R"({"code":-1,"data":{},"id":"r","msg":"type not exist","type":0})", {}},
        ReplyCase{"NoIdNoEcho", "u1", R"({"type":5,"userId":"u1"})", R"({"code":0,"data":{},"msg":"ok","type":5})",
                  {"stopAir:u1"}},
        ReplyCase{"IdEchoedUnchanged", "u1", R"({"type":5,"userId":"u1","id":{"n":[1,"x"]}})",
                  R"({"code":0,"data":{},"id":{"n":[1,"x"]},"msg":"ok","type":5})", {"stopAir:u1"}},
        ReplyCase{"CastWithoutAirPort", "u1", R"({"type":4,"userId":"u1","id":"r","data":{"ip":"10.0.0.7"}})",
                  R"({"code":-1,"id":"r","msg":"type not exist","type":4})", {}},
        ReplyCase{"CastWithoutIp", "u1", R"({"type":4,"userId":"u1","id":"r","data":{"airPort":20000}})",
                  R"({"code":-1,"id":"r","msg":"type not exist","type":4})", {}},
        ReplyCase{"DesktopWithoutPort", "u1",
                  R"({"type":6,"userId":"u1","id":"r","data":{"ip":"10.0.0.7","airPort":20000}})",
                  R"({"code":-1,"id":"r","msg":"type not exist","type":6})", {}},
        ReplyCase{"DesktopRequestWithoutIp", "u1", R"({"type":15,"userId":"u1","id":"r","data":{"airPort":1}})",
                  R"({"code":-1,"id":"r","msg":"type not exist","type":15})", {}},
        ReplyCase{"Disconnect", "u1", R"({"type":2,"userId":"u1","nickName":"Bye","id":"r"})",
                  R"({"code":0,"data":{},"id":"r","msg":"ok","type":2})", {"connected:u1:Bye:false"}},
        ReplyCase{"KeepAlive", "u1", R"({"type":3,"userId":"u1","id":"r"})",
                  R"({"code":0,"data":{},"id":"r","msg":"ok","type":3})", {}},
        ReplyCase{"StopDesktop", "u1", R"({"type":7,"userId":"u1","id":"r"})",
                  R"({"code":0,"data":{},"id":"r","msg":"ok","type":7})", {"stopDesktop:u1"}},
        ReplyCase{"ReleaseMouse", "u1", R"({"type":9,"userId":"u1","id":"r"})",
                  R"({"code":0,"data":{},"id":"r","msg":"ok","type":9})", {"stopMouse:u1"}},
        ReplyCase{"Rotate", "u1", R"({"type":14,"userId":"u1","id":"r","data":{"angle":90}})",
                  R"({"code":0,"data":{},"id":"r","msg":"ok","type":14})", {"airRotationAngle:u1:90"}},
        ReplyCase{"ReconnectedWithoutDrop", "u1", R"({"type":19,"userId":"u1","id":"r"})",
                  R"({"code":-1,"id":"r","msg":"is disconnected","type":19})", {}},
        ReplyCase{"FullScreenFree", "u1", R"({"type":20,"userId":"u1","id":"r"})",
                  R"({"code":0,"data":{},"id":"r","msg":"ok","type":20})", {}}),
    [](const ::testing::TestParamInfo<ReplyCase>& info) { return std::string(info.param.name); });

using RyAirHttpCommands = HttpFixture;

TEST_F(RyAirHttpCommands, ConnectAnswersWithTheReceiversAddresses)
{
    const QByteArray want = QString(R"({"code":0,"data":{"ip":"10.0.0.2","nickName":"%1","port":1979,)"
                                    R"("roomId":"room-1","uploadUrl":":1989/file"},"id":"c1","msg":"ok","type":1})")
                                .arg(http->name())
                                .toUtf8();
    EXPECT_EQ(call(R"({"type":1,"userId":"u1","nickName":"Tab","ip":"10.0.0.7","id":"c1"})"), want);
    EXPECT_EQ(events, QStringList({"connected:u1:Tab:true", "userConnect:u1:10.0.0.7"}));
    EXPECT_EQ(http->ipForUser("u1"), "10.0.0.7");
    EXPECT_EQ(http->userIdForIp("10.0.0.7"), "u1");

    // Without an address there is no userConnect, and nothing is found for "".
    events.clear();
    call(R"({"type":1,"userId":"u2","nickName":"Pen"})", "u2");
    EXPECT_EQ(events, QStringList({"connected:u2:Pen:true"}));
    EXPECT_EQ(http->userIdForIp(""), "");
    EXPECT_EQ(http->ipForUser("nobody"), "");
}

TEST_F(RyAirHttpCommands, UserForIpIsTheFirstInIdOrder)
{
    connectSender("zed", "10.0.0.9");
    connectSender("amy", "10.0.0.9");
    EXPECT_EQ(http->userIdForIp("10.0.0.9"), "amy");
    call(R"({"type":2,"userId":"amy"})", "amy");
    EXPECT_EQ(http->userIdForIp("10.0.0.9"), "zed");
}

TEST_F(RyAirHttpCommands, AtMostOneHundredSendersConnect)
{
    for (int i = 0; i < RyAirHttp::kMaxSenders; ++i)
        ASSERT_NO_FATAL_FAILURE(connectSender(QString("s%1").arg(i, 3, 10, QChar('0'))));
    // Senders known only by keep-alives do not count.
    call(R"({"type":3,"userId":"k1"})", "k1");

    const QByteArray refused =
        R"({"code":-1004,"id":"x","msg":"The number of connections has reached the upper limit","type":1})";
    EXPECT_EQ(call(R"({"type":1,"userId":"late","id":"x"})", "late"), refused);
    EXPECT_TRUE(events.isEmpty());
    // One already in may connect again.
    EXPECT_TRUE(call(R"({"type":1,"userId":"s042","id":"x"})", "s042").startsWith(R"({"code":0,)"));
    // A disconnect frees a place.
    call(R"({"type":2,"userId":"s000"})", "s000");
    EXPECT_TRUE(call(R"({"type":1,"userId":"late","id":"x"})", "late").startsWith(R"({"code":0,)"));
    EXPECT_EQ(call(R"({"type":1,"userId":"later","id":"x"})", "later"), refused);
}

// The refusal text goes through the translator (the receiver installs its
// Chinese translation at start).
class LimitTranslator : public QTranslator {
public:
    QString translate(const char* context, const char* source, const char*, int) const override
    {
        if (QByteArray(context) == "RyAirHttp" &&
            QByteArray(source) == "The number of connections has reached the upper limit")
            return QString::fromUtf8("连接数已经达到上限");
        return QString();
    }
    bool isEmpty() const override { return false; }
};

TEST_F(RyAirHttpCommands, LimitTextIsTranslated)
{
    LimitTranslator translator;
    QCoreApplication::installTranslator(&translator);
    for (int i = 0; i < RyAirHttp::kMaxSenders; ++i)
        ASSERT_NO_FATAL_FAILURE(connectSender(QString("s%1").arg(i)));
    const QByteArray reply = call(R"({"type":1,"userId":"late"})", "late");
    QCoreApplication::removeTranslator(&translator);
    EXPECT_EQ(reply, QString::fromUtf8(R"({"code":-1004,"msg":"连接数已经达到上限","type":1})").toUtf8());
}

struct WallCase {
    int count;
    const char* request;
    const char* reply;
    QStringList events;
};

class RyAirHttpWall : public HttpFixture, public ::testing::WithParamInterface<WallCase> {};

const char* const kWallFull = "The number of screen projectors has reached the limit, please wait for other devices "
                              "to disconnect and initiate the screen project";

TEST_P(RyAirHttpWall, SixCellsFillTheWall)
{
    connectSender("u1");
    QObject::connect(http.get(), &RyAirHttp::requestAir, http.get(),
                     [this](QString u) { http->setPortBase(u, http->allocatePortBase()); });
    http->setForScreenCount(GetParam().count);
    EXPECT_EQ(http->isScreenFull(), GetParam().count > 5);
    EXPECT_EQ(call(GetParam().request), QString(GetParam().reply).arg(kWallFull).toUtf8());
    EXPECT_EQ(events, GetParam().events);
}

INSTANTIATE_TEST_SUITE_P(
    Cells, RyAirHttpWall,
    ::testing::Values(
        WallCase{5, R"({"type":4,"userId":"u1","nickName":"T","id":"a","data":{"ip":"10.0.0.7","airPort":30000,"width":1280,"height":720,"device":1}})",
                 R"({"code":0,"data":{"airPort":10900,"ip":"10.0.0.2"},"id":"a","msg":"ok","type":4})",
                 {"requestAir:u1", "startAir:u1:T:10.0.0.7:30000:10900:1:1280:720"}},
        WallCase{6, R"({"type":4,"userId":"u1","id":"a","data":{"ip":"10.0.0.7","airPort":30000}})",
                 R"({"code":-1006,"id":"a","msg":"%1","type":4})", {}},
        WallCase{5, R"({"type":12,"userId":"u1","nickName":"T","id":"a","data":{"path":"http://127.0.0.1:1989/www/files/u1/song.mp3"}})",
                 R"({"code":0,"data":{},"id":"a","msg":"ok","type":12})",
                 {"airVideo:u1:T:http://127.0.0.1:1989/www/files/u1/song.mp3:false"}},
        WallCase{6, R"({"type":12,"userId":"u1","id":"a","data":{"path":"song.mp3"}})",
                 R"({"code":-1006,"id":"a","msg":"%1","type":12})", {}},
        WallCase{5, R"({"type":13,"userId":"u1","nickName":"T","id":"a","data":{"path":"http://127.0.0.1:1989/www/files/u1/clip.mp4"}})",
                 R"({"code":0,"data":{},"id":"a","msg":"ok","type":13})",
                 {"airVideo:u1:T:http://127.0.0.1:1989/www/files/u1/clip.mp4:true"}},
        WallCase{7, R"({"type":13,"userId":"u1","id":"a","data":{"path":"clip.mp4"}})",
                 R"({"code":-1006,"id":"a","msg":"%1","type":13})", {}}));

TEST_F(RyAirHttpCommands, MouseFollowsTheGrantOfItsHandler)
{
    connectSender("u1");
    bool grant = true;
    QObject::connect(http.get(), &RyAirHttp::requestMouse, http.get(), [&](QString) { http->setGrantFlag(grant); });
    EXPECT_EQ(call(R"({"type":8,"userId":"u1","id":"m"})"), QByteArray(R"({"code":0,"data":{},"id":"m","msg":"ok","type":8})"));
    grant = false;  // someone holds the mouse now
    EXPECT_EQ(call(R"({"type":8,"userId":"u1","id":"m"})"),
              QByteArray(R"({"code":-1003,"id":"m","msg":"can not desktop","type":8})"));
    EXPECT_EQ(events, QStringList({"requestMouse:u1", "requestMouse:u1"}));
}

TEST_F(RyAirHttpCommands, DesktopGoesOnlyWhereItWasGranted)
{
    connectSender("u1", "10.0.0.7");
    connectSender("u2", "10.0.0.8");
    bool grant = false;
    QObject::connect(http.get(), &RyAirHttp::requestDesktop, http.get(), [&](QString) {
        http->setGrantFlag(grant);
        if (grant) {
            http->setDesktopPort(http->allocatePortBase());
            http->setScreenSize(QSize(1920, 1080));
        }
    });
    const QByteArray ask = R"({"type":15,"userId":"u1","id":"d","data":{"ip":"10.0.0.7","airPort":40000}})";
    EXPECT_EQ(call(ask), QByteArray(R"({"code":-1002,"id":"d","msg":"can not desktop","type":15})"));
    grant = true;
    EXPECT_EQ(call(ask), QByteArray(R"({"code":0,"data":{"airPort":10900,"height":1080,"ip":"10.0.0.2","width":1920},)"
                                    R"("id":"d","msg":"ok","type":15})"));
    EXPECT_EQ(events, QStringList({"requestDesktop:u1", "requestDesktop:u1"}));
    events.clear();

    const QByteArray refused6 = R"({"code":-1002,"id":"s","msg":"can not desktop","type":6})";
    // Another sender, another address or another port: refused, nothing starts.
    EXPECT_EQ(call(R"({"type":6,"userId":"u2","id":"s","data":{"ip":"10.0.0.8","airPort":40000,"port":10900}})", "u2"), refused6);
    EXPECT_EQ(call(R"({"type":6,"userId":"u1","id":"s","data":{"ip":"192.0.2.1","airPort":40000,"port":10900}})"), refused6);
    EXPECT_EQ(call(R"({"type":6,"userId":"u1","id":"s","data":{"ip":"10.0.0.7","airPort":40000,"port":10904}})"), refused6);
    EXPECT_TRUE(events.isEmpty());
    EXPECT_EQ(call(R"({"type":6,"userId":"u1","nickName":"T","id":"s","data":{"ip":"10.0.0.7","airPort":40000,"port":10900}})"),
              QByteArray(R"({"code":0,"data":{},"id":"s","msg":"ok","type":6})"));
    EXPECT_EQ(events, QStringList({"startDesktop:u1:T:10.0.0.7:40000:10900"}));
}

// A grant lets command 6 start this screen until it ends: with the
// sender's command 7, 1 or 2, its close or drop, the hub closing it, or
// a mouse grant. A later 6 without a new granted 15 starts nothing.
TEST_F(RyAirHttpCommands, DesktopGrantEndsAndALaterStartNeedsANewGrant)
{
    struct Case {
        const char* what;
        std::function<void()> end;
    };
    const QByteArray start6 = R"({"type":6,"userId":"u1","nickName":"T","id":"s","data":{"ip":"10.0.0.7","airPort":40000,"port":%1}})";
    const QByteArray started = R"({"code":0,"data":{},"id":"s","msg":"ok","type":6})";
    const QByteArray refused6 = R"({"code":-1002,"id":"s","msg":"can not desktop","type":6})";
    const Case cases[] = {
        {"command 7", [&] { call(R"({"type":7,"userId":"u1","id":"x"})"); }},
        {"command 1 again", [&] { connectSender("u1", "10.0.0.7"); }},
        {"command 2, then 1", [&] {
             call(R"({"type":2,"userId":"u1","id":"x"})");
             connectSender("u1", "10.0.0.7");
         }},
        {"closed connection", [&] { channel.leave("u1", false); QCoreApplication::processEvents(); }},
        {"dropped connection, back by 19", [&] {
             channel.leave("u1", true);
             QCoreApplication::processEvents();
             EXPECT_TRUE(call(R"({"type":19,"userId":"u1","id":"x"})").startsWith(R"({"code":0,)"));
         }},
        {"closed by the hub", [&] { http->endDesktopGrant("u1"); }},
        {"mouse granted to another sender", [&] { call(R"({"type":8,"userId":"u2","id":"x"})", "u2"); }},
    };
    QObject::connect(http.get(), &RyAirHttp::requestDesktop, http.get(), [&](QString) {
        http->setGrantFlag(true);
        http->setDesktopPort(http->allocatePortBase());
        http->setScreenSize(QSize(1920, 1080));
    });
    QObject::connect(http.get(), &RyAirHttp::requestMouse, http.get(), [&](QString) { http->setGrantFlag(true); });
    const QByteArray ask = R"({"type":15,"userId":"u1","id":"d","data":{"ip":"10.0.0.7","airPort":40000}})";
    auto portOf = [](const QByteArray& reply) {
        return QJsonDocument::fromJson(reply).object().value("data").toObject().value("airPort").toInt();
    };
    for (const Case& c : cases) {
        connectSender("u1", "10.0.0.7");
        connectSender("u2", "10.0.0.8");
        const int port = portOf(call(ask));
        ASSERT_GT(port, 0) << c.what;
        const QByteArray start = QString::fromUtf8(start6).arg(port).toUtf8();
        EXPECT_EQ(call(start), started) << c.what << ": the grant starts it";
        EXPECT_EQ(call(start), started) << c.what << ": and again while the grant lasts";
        c.end();
        events.clear();
        EXPECT_EQ(call(start), refused6) << c.what;
        EXPECT_FALSE(events.join(",").contains("startDesktop")) << c.what;
        // A new grant starts it again.
        const int next = portOf(call(ask));
        ASSERT_GT(next, 0) << c.what;
        EXPECT_EQ(call(QString::fromUtf8(start6).arg(next).toUtf8()), started) << c.what;
        call(R"({"type":7,"userId":"u1","id":"x"})");
    }
}

TEST_F(RyAirHttpCommands, FullScreenQuestion)
{
    connectSender("u1");
    http->setExistsFullScreenPlayer(true);
    EXPECT_EQ(call(R"({"type":20,"userId":"u1","id":"f"})"),
              QByteArray(R"({"code":-1005,"id":"f","msg":"Other users are playing full screen, please try again later","type":20})"));
    http->setExistsFullScreenPlayer(false);
    EXPECT_EQ(call(R"({"type":20,"userId":"u1","id":"f"})"), QByteArray(R"({"code":0,"data":{},"id":"f","msg":"ok","type":20})"));
}

TEST_F(RyAirHttpCommands, MediaStatusIsAnsweredLaterWithTheLastRequestsId)
{
    connectSender("u1");
    EXPECT_EQ(call(R"({"type":18,"userId":"u1","id":"q1","data":{"path":"clip.mp4"}})"), QByteArray("<none>"));
    EXPECT_EQ(events, QStringList({"mediaStatus:u1:clip.mp4"}));
    call(R"({"type":14,"userId":"u1","id":"q2","data":{"angle":0}})");

    channel.take();
    http->answerMediaStatus("u1", R"({"status":1,"progress":30})");
    const auto sent = channel.take();
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].to, "u1");
    EXPECT_EQ(sent[0].channel, 6);
    EXPECT_EQ(sent[0].data, QByteArray(R"({"code":0,"data":{"progress":30,"status":1},"id":"q2","msg":"ok","type":18})"));
    // It waits under an id of its own, which no answer carries.
    ASSERT_EQ(http->pendingRequestIds().size(), 1);
    EXPECT_EQ(http->pendingRequestIds()[0].size(), 36);

    // A status that is no JSON object goes out as {}.
    LogCapture log;
    http->answerMediaStatus("u1", "not json");
    EXPECT_EQ(channel.take()[0].data, QByteArray(R"({"code":0,"data":{},"id":"q2","msg":"ok","type":18})"));
    EXPECT_EQ(log.count("Connect to the server failed"), 1);
}

TEST_F(RyAirHttpCommands, OtherChannelsAreNotOurs)
{
    connectSender("u1");
    for (int ch : {1, 2, 3, 4, 9, 10, 11, 12, 0, -1})
        channel.deliver(ch, R"({"type":5,"userId":"u1","id":"r"})", "u1");
    QCoreApplication::processEvents();
    EXPECT_TRUE(channel.take().isEmpty());
    EXPECT_TRUE(events.isEmpty());
}

TEST(RyAirHttpIdentity, OwnIdIsKeptAndTheNameWrittenAtEveryStart)
{
    testApp();
    QTemporaryDir dir;
    const QString ini = dir.path() + "/setting.ini";
    QString first;
    {
        RyAirHttp http(ini, nullptr);
        first = http.uuid();
        EXPECT_TRUE(QRegExp("[0-9a-f]{32}").exactMatch(first)) << first.toStdString();
        EXPECT_FALSE(http.name().isEmpty());
        EXPECT_LE(http.name().size(), 15);
    }
    {
        QSettings s(ini, QSettings::IniFormat);
        EXPECT_EQ(s.value("system/uuid").toString(), first);
        s.setValue("system/name", "stale");
    }
    RyAirHttp again(ini, nullptr);
    EXPECT_EQ(again.uuid(), first);
    QSettings s(ini, QSettings::IniFormat);
    EXPECT_EQ(s.value("system/name").toString(), again.name());
}

}  // namespace
