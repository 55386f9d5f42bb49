// Sender sessions: connect and reconnect events, the grace period after a
// lost connection, keep-alives, port bases and our messages that wait for
// an answer.
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

#include "HttpFixture.h"

namespace {

bool runUntil(const std::function<bool()>& done, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    return done();
}

// ---- connect, drop and come back ----

struct SessionCase {
    const char* name;
    QStringList steps;  // "1", "2", "3", "19", "drop", "left", "+<ms>", "ip"
    QStringList want;
};

class RyAirHttpSessions : public HttpFixture, public ::testing::WithParamInterface<SessionCase> {
protected:
    void run(const QString& step)
    {
        if (step == "1") {
            call(R"({"type":1,"userId":"u1","nickName":"Tab","ip":"10.0.0.7"})");
        } else if (step == "2" || step == "3") {
            call(QString(R"({"type":%1,"userId":"u1","nickName":"Tab"})").arg(step).toUtf8());
        } else if (step == "19") {
            const QJsonObject r = QJsonDocument::fromJson(call(R"({"type":19,"userId":"u1"})")).object();
            events << QString("19:%1:%2").arg(r.value("code").toInt()).arg(r.value("msg").toString());
        } else if (step == "drop" || step == "left") {
            channel.leave("u1", step == "drop");
            QCoreApplication::processEvents();
        } else if (step.startsWith('+')) {
            now += step.mid(1).toLongLong();
            http->expireDropTimers();
        } else if (step == "ip") {
            events << "ip:" + http->ipForUser("u1");
        }
    }
};

TEST_P(RyAirHttpSessions, EventsInOrder)
{
    for (const QString& step : GetParam().steps)
        run(step);
    EXPECT_EQ(events, GetParam().want);
}

const QString kOn = "connected:u1:Tab:true";
const QString kOff = "connected:u1:Tab:false";
const QString kUc = "userConnect:u1:10.0.0.7";
const QString kRenewed = "renewed:u1";

INSTANTIATE_TEST_SUITE_P(
    Steps, RyAirHttpSessions,
    ::testing::Values(
        SessionCase{"BackWithinTheGrace", {"1", "drop", "+9999", "19", "+20000", "ip"},
                    {kOn, kUc, "19:0:ok", "ip:10.0.0.7"}},
        SessionCase{"DroppedAtTenSeconds", {"1", "drop", "+9999", "ip", "+1", "ip", "19"},
                    {kOn, kUc, "ip:10.0.0.7", kOff, "ip:", "19:-1:not contains type or userId"}},
        // Connected all along for the room: the old session ends quietly.
        SessionCase{"ConnectDuringTheGrace", {"1", "drop", "+5000", "1", "+10000"},
                    {kOn, kUc, kRenewed, kOn, kUc}},
        SessionCase{"ConnectTwice", {"1", "1"}, {kOn, kUc, kRenewed, kOn, kUc}},
        SessionCase{"ConnectMany", {"1", "1", "1"}, {kOn, kUc, kRenewed, kOn, kUc, kRenewed, kOn, kUc}},
        SessionCase{"LeftKeepsItsSeatForTheGrace", {"1", "left", "19", "+9999", "ip", "+1", "ip", "19"},
                    {kOn, kUc, kOff, "19:-1:is disconnected", "ip:10.0.0.7", "ip:",
                     "19:-1:not contains type or userId"}},
        // Told it left when it left, not once more when it comes back.
        SessionCase{"ConnectAfterLeavingKeepsTheSeat", {"1", "left", "+5000", "1", "+10000", "ip"},
                    {kOn, kUc, kOff, kOn, kUc, "ip:10.0.0.7"}},
        SessionCase{"ConnectAfterTheGrace", {"1", "drop", "+10000", "1"}, {kOn, kUc, kOff, kOn, kUc}},
        SessionCase{"ConnectAfterKeepAliveOnly", {"3", "1"}, {kOn, kUc}},
        SessionCase{"LeftThenDroppedGoesByTheDropTimer", {"1", "left", "+5000", "drop", "+5000", "19", "+20000", "ip"},
                    {kOn, kUc, kOff, "19:0:ok", "ip:10.0.0.7"}},
        SessionCase{"DisconnectAfterLeaving", {"1", "left", "2", "+10000", "ip"}, {kOn, kUc, kOff, kOff, "ip:"}},
        SessionCase{"SecondDropRestartsTheTimer", {"1", "drop", "+6000", "drop", "+4000", "19"},
                    {kOn, kUc, "19:0:ok"}},
        SessionCase{"SecondDropEndsOnce", {"1", "drop", "+6000", "drop", "+4000", "+5999", "+1", "+10000"},
                    {kOn, kUc, kOff}},
        SessionCase{"DisconnectKeepsTheTimerOut", {"1", "2", "drop", "+10000"}, {kOn, kUc, kOff}},
        SessionCase{"LeaveOfAStrangerIsIgnored", {"drop", "left", "+10000"}, {}},
        SessionCase{"KeepAliveOnlySenderDrops", {"3", "drop", "+10000"}, {"connected:u1::false"}}),
    [](const ::testing::TestParamInfo<SessionCase>& info) { return std::string(info.param.name); });

using RyAirHttpTimers = HttpFixture;

TEST_F(RyAirHttpTimers, TheDropTimerItselfEndsTheGrace)
{
    // The clock stands still: only the timer can end the grace here.
    http->setDropInterval(30);
    connectSender("u1");
    channel.leave("u1", true);
    EXPECT_TRUE(runUntil([&] { return events.size() == 1; }, 5000));
    EXPECT_EQ(events, QStringList({"connected:u1:N-u1:false"}));
    EXPECT_EQ(http->ipForUser("u1"), "");
}

TEST_F(RyAirHttpTimers, DroppedSendersStopCountingTowardTheLimit)
{
    for (int i = 0; i < RyAirHttp::kMaxSenders; ++i)
        ASSERT_NO_FATAL_FAILURE(connectSender(QString("s%1").arg(i)));
    channel.leave("s7", true);
    QCoreApplication::processEvents();
    EXPECT_TRUE(call(R"({"type":1,"userId":"late"})", "late").startsWith(R"({"code":-1004,)"));
    now += RyAirHttp::kDropMs;
    http->expireDropTimers();
    EXPECT_TRUE(call(R"({"type":1,"userId":"late"})", "late").startsWith(R"({"code":0,)"));
}

TEST_F(RyAirHttpTimers, SendersThatLeftStopCountingTowardTheLimitAfterTheGrace)
{
    for (int i = 0; i < RyAirHttp::kMaxSenders; ++i)
        ASSERT_NO_FATAL_FAILURE(connectSender(QString("s%1").arg(i)));
    for (int i = 0; i < RyAirHttp::kMaxSenders; ++i)
        channel.leave(QString("s%1").arg(i), false);
    QCoreApplication::processEvents();
    EXPECT_TRUE(call(R"({"type":1,"userId":"late"})", "late").startsWith(R"({"code":-1004,)"));
    now += RyAirHttp::kDropMs - 1;
    http->expireDropTimers();
    EXPECT_TRUE(call(R"({"type":1,"userId":"late"})", "late").startsWith(R"({"code":-1004,)"));
    now += 1;
    http->expireDropTimers();
    EXPECT_TRUE(call(R"({"type":1,"userId":"late"})", "late").startsWith(R"({"code":0,)"));
    // The one disconnected event each came when it left.
    EXPECT_EQ(events.filter(":false").size(), RyAirHttp::kMaxSenders);
}

TEST_F(RyAirHttpTimers, TheSeatTimerItselfEndsTheGrace)
{
    // The clock stands still: only the timer can free the seat here.
    http->setDropInterval(30);
    connectSender("u1");
    channel.leave("u1", false);
    EXPECT_TRUE(runUntil([&] { return http->ipForUser("u1").isEmpty(); }, 5000));
    EXPECT_EQ(events, QStringList({"connected:u1:N-u1:false"}));
}

// The seat frees once, when the sender table forgets the sender, and not
// while the seat holds: the upload server's front trusts the sender's
// address until then. Each freed seat is stamped with the time since the
// case began, so a seat freed a step too early or too late shows.
TEST_F(RyAirHttpTimers, SeatFreedWhenTheTablesForgetTheSender)
{
    struct Case {
        const char* what;
        QStringList steps;  // "2", "drop", "left", "1", "+<ms>"
        QStringList want;   // "freed:<address the table still held>@<ms>", or "ip:<address now>"
    };
    const Case cases[] = {
        {"command 2", {"+500", "2", "+20000"}, {"freed:@500"}},
        {"dropped, the grace ends", {"drop", "+9999", "ip", "+1", "+20000"}, {"ip:10.0.0.7", "freed:@10000"}},
        {"left, the grace ends", {"left", "+9999", "ip", "+1", "+20000"}, {"ip:10.0.0.7", "freed:@10000"}},
        {"left, back within the grace", {"left", "+5000", "1", "+20000", "ip"}, {"ip:10.0.0.7"}},
        {"left, then dropped: the drop grace holds", {"left", "+5000", "drop", "+9999", "ip", "+1"},
         {"ip:10.0.0.7", "freed:@15000"}},
        {"dropped, then left: the drop grace holds", {"drop", "+5000", "left", "+4999", "ip", "+1", "+20000"},
         {"ip:10.0.0.7", "freed:@10000"}},
        {"command 2 twice", {"2", "2", "+20000"}, {"freed:@0"}},
    };
    QStringList seen;
    qint64 began = 0;
    QObject::connect(http.get(), &RyAirHttp::seatFreed, http.get(), [&](const QString& u) {
        seen << QString("freed:%1@%2").arg(http->ipForUser(u)).arg(now - began);
    });
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A sender of its own for each case.
        const QString u = QString("u%1").arg(++n);
        const QByteArray connect =
            QString(R"({"type":1,"userId":"%1","nickName":"Tab","ip":"10.0.0.7"})").arg(u).toUtf8();
        call(connect, u);
        seen.clear();
        began = now;
        for (const QString& step : c.steps) {
            if (step == "2") {
                call(QString(R"({"type":2,"userId":"%1","nickName":"Tab"})").arg(u).toUtf8(), u);
            } else if (step == "1") {
                call(connect, u);
            } else if (step == "drop" || step == "left") {
                channel.leave(u, step == "drop");
                QCoreApplication::processEvents();
            } else if (step == "ip") {
                seen << "ip:" + http->ipForUser(u);
            } else {
                now += step.mid(1).toLongLong();
                http->expireDropTimers();
            }
        }
        EXPECT_EQ(seen, c.want);
    }
}

// ---- keep-alives on channel 7 ----

struct KeepAliveCase {
    const char* name;
    QStringList before;  // requests from u1 first
    const char* message;
    const char* answer;
};

class RyAirHttpKeepAlive : public HttpFixture, public ::testing::WithParamInterface<KeepAliveCase> {};

TEST_P(RyAirHttpKeepAlive, AnsweredOnChannelEight)
{
    for (const QString& r : GetParam().before)
        call(r.toUtf8());
    channel.take();
    channel.deliver(7, GetParam().message, "u1");
    QCoreApplication::processEvents();
    const auto sent = channel.take();
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].to, "u1");
    EXPECT_EQ(sent[0].channel, 8);
    EXPECT_EQ(sent[0].data, QByteArray(GetParam().answer));
}

INSTANTIATE_TEST_SUITE_P(
    Senders, RyAirHttpKeepAlive,
    ::testing::Values(
        KeepAliveCase{"NeverSeen", {}, R"({"id":"k1"})", R"({"code":-1,"id":"k1"})"},
        KeepAliveCase{"Connected", {R"({"type":1,"userId":"u1"})"}, R"({"id":"k1"})", R"({"code":0,"id":"k1"})"},
        KeepAliveCase{"KnownByCommandThree", {R"({"type":3,"userId":"u1"})"}, R"({"id":"k2"})",
                      R"({"code":0,"id":"k2"})"},
        KeepAliveCase{"Disconnected", {R"({"type":1,"userId":"u1"})", R"({"type":2,"userId":"u1"})"},
                      R"({"id":"k3"})", R"({"code":-1,"id":"k3"})"},
        KeepAliveCase{"IdNotText", {R"({"type":3,"userId":"u1"})"}, R"({"id":5})", R"({"code":0,"id":""})"},
        KeepAliveCase{"NotJson", {}, "ping", R"({"code":-1,"id":""})"}),
    [](const ::testing::TestParamInfo<KeepAliveCase>& info) { return std::string(info.param.name); });

TEST_F(RyAirHttpTimers, KeepAliveOfAStrangerCreatesNothing)
{
    channel.deliver(7, R"({"id":"k1"})", "u9");
    QCoreApplication::processEvents();
    channel.deliver(7, R"({"id":"k2"})", "u9");
    QCoreApplication::processEvents();
    const auto sent = channel.take();
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent[1].data, QByteArray(R"({"code":-1,"id":"k2"})"));
    EXPECT_EQ(call(R"({"type":5,"userId":"u9"})", "u9"), QByteArray(R"({"code":-1,"msg":"not contains type or userId"})"));
}

// ---- port bases ----

TEST_F(RyAirHttpTimers, PortBasesGrowByFourAndShareOneCounter)
{
    connectSender("u1");
    connectSender("u2");
    QObject::connect(http.get(), &RyAirHttp::requestAir, http.get(),
                     [this](QString u) { http->setPortBase(u, http->allocatePortBase()); });
    QObject::connect(http.get(), &RyAirHttp::requestDesktop, http.get(),
                     [this](QString) { http->setDesktopPort(http->allocatePortBase()); });
    const QByteArray cast = R"({"type":4,"userId":"%1","data":{"ip":"10.0.0.7","airPort":5000}})";
    EXPECT_TRUE(call(QString(cast).arg("u1").toUtf8(), "u1").contains(R"("airPort":10900)"));
    EXPECT_TRUE(call(R"({"type":15,"userId":"u2","data":{"ip":"10.0.0.7","airPort":5000}})", "u2")
                    .contains(R"("airPort":10904)"));
    EXPECT_TRUE(call(QString(cast).arg("u2").toUtf8(), "u2").contains(R"("airPort":10908)"));
    EXPECT_EQ(http->portBase("u1"), 10900);
    EXPECT_EQ(http->portBase("u2"), 10908);
    EXPECT_TRUE(events.contains("startAir:u2::10.0.0.7:5000:10908:0:0:0")) << events.join(" ").toStdString();
}

TEST_F(RyAirHttpTimers, PortBasesWrapAndSkipThoseInUse)
{
    connectSender("u1");
    connectSender("u2");
    http->setPortBase("u1", http->allocatePortBase());  // 10900, u1 stays registered
    http->setDesktopPort(http->allocatePortBase());     // 10904
    http->setPortBase("u2", http->allocatePortBase());  // 10908, u2 goes away
    call(R"({"type":2,"userId":"u2"})", "u2");
    int last = 0;
    int n = 3;
    for (int base = http->allocatePortBase(); base != RyAirHttp::kFirstPortBase + 8; base = http->allocatePortBase()) {
        ASSERT_GE(base, RyAirHttp::kFirstPortBase);
        ASSERT_LE(base + 3, 65535);
        ASSERT_EQ((base - RyAirHttp::kFirstPortBase) % 4, 0);
        ASSERT_LT(++n, 20000) << "never came round";
        last = base;
    }
    EXPECT_EQ(last, RyAirHttp::kLastPortBase) << "the last base before the wrap";
    EXPECT_EQ(n, (RyAirHttp::kLastPortBase - RyAirHttp::kFirstPortBase) / 4 + 1);
}

// ---- our notices and what waits for their answers ----

struct NoticeCase {
    const char* name;
    int type;
    void (RyAirHttp::*send)(const QString&);
    const char* failure;
};

class RyAirHttpNotices : public HttpFixture, public ::testing::WithParamInterface<NoticeCase> {};

TEST_P(RyAirHttpNotices, SentAndAwaited)
{
    const NoticeCase& c = GetParam();
    (http.get()->*c.send)("u1");
    const auto sent = channel.take();
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].to, "u1");
    EXPECT_EQ(sent[0].channel, 6);
    const QJsonObject msg = QJsonDocument::fromJson(sent[0].data).object();
    const QString id = msg.value("id").toString();
    EXPECT_EQ(id.size(), 36);
    EXPECT_EQ(sent[0].data, QString(R"({"data":{},"id":"%1","nickName":"%2","type":%3,"userId":"%4"})")
                                .arg(id, http->name())
                                .arg(c.type)
                                .arg(http->uuid())
                                .toUtf8());
    EXPECT_EQ(http->pendingRequestIds(), QStringList({id}));

    LogCapture log;
    // Another sender cannot answer for u1; an unknown id completes nothing.
    channel.deliver(6, QString(R"({"id":"%1","code":0})").arg(id).toUtf8(), "u2");
    channel.deliver(8, R"({"id":"other","code":0})", "u1");
    QCoreApplication::processEvents();
    EXPECT_EQ(http->pendingRequestIds(), QStringList({id}));
    EXPECT_EQ(log.count("request answer"), 0);

    channel.deliver(GetParam().type == 22 ? 8 : 6, QString(R"({"id":"%1","code":0})").arg(id).toUtf8(), "u1");
    QCoreApplication::processEvents();
    EXPECT_TRUE(http->pendingRequestIds().isEmpty());
    EXPECT_EQ(log.count("request answer"), 1);
    EXPECT_TRUE(channel.take().isEmpty()) << "an answer is not answered";
}

TEST_P(RyAirHttpNotices, RefusedSendWaitsForNothing)
{
    channel.result = -1;
    LogCapture log;
    (http.get()->*GetParam().send)("u1");
    EXPECT_EQ(log.count(GetParam().failure), 1);
    EXPECT_TRUE(http->pendingRequestIds().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Types, RyAirHttpNotices,
                         ::testing::Values(NoticeCase{"AirPlayStart", 21, &RyAirHttp::sendAirPlayStart,
                                                      "send AirPlayStart failed"},
                                           NoticeCase{"AirPlayStop", 22, &RyAirHttp::sendAirPlayStop,
                                                      "send AirPlayStop failed"},
                                           NoticeCase{"ScreenMax", 23, &RyAirHttp::sendScreenMax,
                                                      "send Screen max failed"}),
                         [](const ::testing::TestParamInfo<NoticeCase>& info) { return std::string(info.param.name); });

TEST_F(RyAirHttpTimers, UnansweredRequestsExpireAfterTenSeconds)
{
    QStringList done;
    auto record = [&done](const char* tag) {
        return [&done, tag](const QByteArray& answer, const QString& user) {
            done << QString("%1:%2:%3").arg(tag, QString::fromUtf8(answer), user);
        };
    };
    http->addPendingRequest("b", "u1", record("b"));
    now += 500;
    http->addPendingRequest("a", "u2", record("a"));
    now += 9500;  // b is exactly 10,000 ms old
    http->expirePendingRequests();
    EXPECT_TRUE(done.isEmpty());
    now += 1;
    http->expirePendingRequests();
    EXPECT_EQ(done, QStringList({"b:{\"code\":-1}:u1"}));
    now += 500;  // a is now 10,001 ms old, b is gone
    http->expirePendingRequests();
    EXPECT_EQ(done, QStringList({"b:{\"code\":-1}:u1", "a:{\"code\":-1}:u2"}));
    EXPECT_TRUE(http->pendingRequestIds().isEmpty());
    http->expirePendingRequests();
    EXPECT_EQ(done.size(), 2) << "each completion runs once";
    EXPECT_TRUE(channel.take().isEmpty()) << "nothing is sent again";
}

TEST_F(RyAirHttpTimers, ThePendingTimerRunsTheExpiry)
{
    int completed = 0;
    http->addPendingRequest("x", "u1", [&](const QByteArray&, const QString&) { ++completed; });
    now += RyAirHttp::kPendingMs + 1;
    EXPECT_TRUE(runUntil([&] { return completed == 1; }, 2000));
    EXPECT_TRUE(http->pendingRequestIds().isEmpty());
}

TEST_F(RyAirHttpTimers, ThePendingCheckRunsOnlyWhileAMessageWaits)
{
    EXPECT_FALSE(http->isCheckingPending()) << "nothing waits";
    http->addPendingRequest("x", "u1", [](const QByteArray&, const QString&) {});
    http->addPendingRequest("y", "u2", [](const QByteArray&, const QString&) {});
    EXPECT_TRUE(http->isCheckingPending());
    channel.deliver(6, R"({"id":"x","code":0})", "u1");
    QCoreApplication::processEvents();
    EXPECT_EQ(http->pendingRequestIds(), QStringList({"y"}));
    EXPECT_TRUE(http->isCheckingPending()) << "y still waits";
    now += RyAirHttp::kPendingMs + 1;
    http->expirePendingRequests();
    EXPECT_TRUE(http->pendingRequestIds().isEmpty());
    EXPECT_FALSE(http->isCheckingPending());
    http->addPendingRequest("z", "u1", [](const QByteArray&, const QString&) {});
    EXPECT_TRUE(http->isCheckingPending());
    channel.deliver(6, R"({"id":"z","code":0})", "u1");
    QCoreApplication::processEvents();
    EXPECT_FALSE(http->isCheckingPending());
}

}  // namespace
