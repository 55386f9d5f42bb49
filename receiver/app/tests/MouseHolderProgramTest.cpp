// The sender that holds this machine's mouse, against the real Visorra
// program: a flood of its pointer moves leaves the receiver online and
// answering everyone else, with the pointer where the last move put it;
// and its own release of the mouse (command 9) stops the moves it sends
// right behind it, while moves right behind a granted command 8 act; the
// answers to a burst of requests for the mouse, from one sender or from
// four, are what acts and what the receiver then says of its mouse.
#include <gtest/gtest.h>

#include <QJsonObject>

#include <string>
#include <vector>

#include "ProgramTestInput.h"
#include "ProgramTestInputFlood.h"
#include "ProgramTestSender.h"
#include "ProgramTestSupport.h"

namespace {

using namespace apptest;

// The size the test's X server was started with (ProgramTestMain.cpp).
constexpr int kStartW = 3840;
constexpr int kStartH = 2160;

class MouseHolder : public ProgramTest {
protected:
    void TearDown() override
    {
        ProgramTest::TearDown();
        if (m_modeChanged) {
            EXPECT_TRUE(restoreOutput(kStartW, kStartH, kScreenW, kScreenH)) << "the screen was not restored";
        }
    }
    // A monitor of width x height on the X server's output, then the receiver.
    void startOn(int width, int height)
    {
        m_modeChanged = true;
        ASSERT_TRUE(switchOutputMode(width, height));
        m_heard = startAndHear(*m_receiver, &m_run);
        ASSERT_TRUE(m_heard.heard()) << "no announcement heard";
        ASSERT_TRUE(m_receiver->waitForLog(0, "signalling ========== online", 20000));
    }

    HeardReceiver m_heard;
    Process* m_run = nullptr;
    bool m_modeChanged = false;
};

// 20,000 moves at 10,000 a second, on a 1280 x 720 screen.
TEST_F(MouseHolder, AFloodOfMovesLeavesTheReceiverOnlineAnsweringAndThePointerAtTheLastMove)
{
    ASSERT_NO_FATAL_FAILURE(startOn(1280, 720));
    InputFloodSetup setup;
    setup.lastOnScreen = QPoint(setup.last.x() * 1280 / setup.pictureSize, setup.last.y() * 720 / setup.pictureSize);
    const InputFloodFigures f = runInputFlood(m_heard, *m_receiver, 0, setup);
    ASSERT_TRUE(f.ready) << f.failure;
    EXPECT_EQ(f.sent, setup.moves);

    // Bounds far above what the receiver takes and far below what a
    // receiver does that falls behind (seconds to tens of seconds).
    EXPECT_GE(f.lastPositionMs, 0) << "the pointer never reached the last move's point; it stands at "
                                   << pointerNow().x() << "," << pointerNow().y();
    EXPECT_LT(f.lastPositionMs, 5000) << "the pointer reached the last move's point late";
    EXPECT_EQ(f.keepAlivesAnswered, f.keepAlivesSent) << "keep-alives of the other sender went unanswered";
    EXPECT_LT(f.keepAliveMax(), 3000) << "the other sender's keep-alives were held up";
    EXPECT_EQ(f.freshConnectCode, 0) << "a new sender was not answered";
    EXPECT_LT(f.freshConnectMs, 5000);
    EXPECT_EQ(f.disconnects, 0) << "the receiver lost its server during the flood";
    EXPECT_EQ(f.logins, 0) << "the receiver logged in again during the flood";
    // The cursor's shape goes to the holder when it changes, a few times a
    // second at most.
    EXPECT_LE(f.cursorReports, 2 + int((f.sendingMs + f.lastPositionMs + 1000) / 200));
    EXPECT_TRUE(m_run->running());
}

// Command 9 with moves right behind it, while the main thread is busy:
// none of them acts. Command 8 with a move right behind it: it acts. On a
// 1920 x 1080 screen.
TEST_F(MouseHolder, MovesRightBehindAReleaseDoNotActAndMovesRightBehindAGrantDo)
{
    ASSERT_NO_FATAL_FAILURE(startOn(1920, 1080));
    const std::string& own = m_heard.id;
    TimedSender holder;
    ASSERT_EQ(0, connectToReceiver(holder, m_heard, "holder").value("code").toInt(-99));
    ASSERT_EQ(0, holder.command(own, 8, QJsonObject(), kSenderIp).value("code").toInt(-99));

    // Where the pointer stands: (250, 750) of a 1000 x 1000 picture.
    ASSERT_EQ(0, holder.send(own, 1001, pointerMessage(2, 250, 750, 1000, own)));
    const QPoint start(480, 810);
    ASSERT_TRUE(pumpUntil([&] { return pointerNow() == start; }, 5000))
        << "the holder's move did not act: " << pointerNow().x() << "," << pointerNow().y();

    // Requests that keep the main thread busy for a while (keep-alive
    // requests), the release, and at once 50 moves to (800, 200) of the
    // picture: the moves arrive while the release waits to be served.
    for (int i = 0; i < 500; ++i)
        ASSERT_TRUE(holder.sendCommand(own, 3, QString("busy-%1").arg(i), QJsonObject()));
    ASSERT_TRUE(holder.sendCommand(own, 9, "release", QJsonObject()));
    for (int i = 0; i < 50; ++i)
        ASSERT_EQ(0, holder.send(own, 1001, pointerMessage(2, 800, 200, 1000, own)));
    ASSERT_TRUE(pumpUntil([&] { return holder.arrived("release") == 1; }, 5000)) << "command 9 not answered";
    EXPECT_EQ(0, holder.arrivals()["release"].code);

    // Control again, its answer awaited; then a move by an offset of
    // (100, 100) of the picture shows where the pointer stood: it lands
    // 192 x 108 pixels off the start when no move behind the release
    // acted, and as far off (1536, 216) when one did.
    ASSERT_EQ(0, holder.command(own, 8, QJsonObject(), kSenderIp).value("code").toInt(-99));
    ASSERT_EQ(0, holder.send(own, 1001, pointerMessage(13, 100, 100, 1000, own)));
    const QPoint clean = start + QPoint(192, 108);
    const QPoint leaked = QPoint(1536, 216) + QPoint(192, 108);
    ASSERT_TRUE(pumpUntil([&] { return pointerNow() == clean || pointerNow() == leaked; }, 5000))
        << "the offset did not act: " << pointerNow().x() << "," << pointerNow().y();
    EXPECT_TRUE(pointerNow() == clean) << "a move sent behind the release acted: the pointer stands at "
                                       << pointerNow().x() << "," << pointerNow().y();

    // The release once more, answered; then command 8 and at once a move to
    // (900, 900) of the picture, which acts as the grant's.
    ASSERT_EQ(0, holder.command(own, 9, QJsonObject(), kSenderIp).value("code").toInt(-99));
    ASSERT_TRUE(holder.sendCommand(own, 8, "take", QJsonObject()));
    ASSERT_EQ(0, holder.send(own, 1001, pointerMessage(2, 900, 900, 1000, own)));
    ASSERT_TRUE(pumpUntil([&] { return holder.arrived("take") == 1; }, 5000)) << "command 8 not answered";
    EXPECT_EQ(0, holder.arrivals()["take"].code);
    EXPECT_TRUE(pumpUntil([&] { return pointerNow() == QPoint(1728, 972); }, 5000))
        << "the move right behind the granted command 8 did not act: " << pointerNow().x() << ","
        << pointerNow().y();
    EXPECT_TRUE(m_run->running());
}

// Behind requests that keep the main thread busy, one sender's burst of
// command 8, a move, command 9 and command 8 at once, a move; a second
// sender watches. Every answer is code 0, the last move acts, and the
// receiver then says its mouse is held:
// the second sender's command 15 and command 8 are refused, until the
// holder lets go.
TEST_F(MouseHolder, TheAnswersToABurstOfRequestsAreWhatActsAndWhatTheReceiverSays)
{
    ASSERT_NO_FATAL_FAILURE(startOn(1920, 1080));
    const std::string& own = m_heard.id;
    const QJsonObject desktop{{"ip", kSenderIp}, {"airPort", 10000}};
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        TimedSender holder, other;
        ASSERT_EQ(0, connectToReceiver(holder, m_heard, "holder" + std::to_string(round)).value("code").toInt(-99));
        ASSERT_EQ(0, connectToReceiver(other, m_heard, "other" + std::to_string(round)).value("code").toInt(-99));
        for (int i = 0; i < 300; ++i)
            ASSERT_TRUE(holder.sendCommand(own, 3, QString("busy-%1").arg(i), QJsonObject()));
        ASSERT_TRUE(holder.sendCommand(own, 8, "take1", QJsonObject()));
        ASSERT_EQ(0, holder.send(own, 1001, pointerMessage(2, 100, 100, 1000, own)));
        ASSERT_TRUE(holder.sendCommand(own, 9, "release", QJsonObject()));
        ASSERT_TRUE(holder.sendCommand(own, 8, "take2", QJsonObject()));
        ASSERT_EQ(0, holder.send(own, 1001, pointerMessage(2, 900, 100 + round, 1000, own)));
        ASSERT_TRUE(pumpUntil([&] { return holder.arrived("take2") == 1; }, 10000)) << "the burst was not answered";
        EXPECT_EQ(0, holder.arrivals()["take1"].code);
        EXPECT_EQ(0, holder.arrivals()["release"].code);
        EXPECT_EQ(0, holder.arrivals()["take2"].code) << "the answer says the holder does not steer";
        const QPoint last(1728, 108 + (round * 108) / 100);
        EXPECT_TRUE(pumpUntil([&] { return pointerNow() == last; }, 5000))
            << "the move behind the last grant did not act: " << pointerNow().x() << "," << pointerNow().y();

        EXPECT_EQ(-1002, other.command(own, 15, desktop, kSenderIp).value("code").toInt(-99))
            << "the receiver says nobody holds its mouse";
        EXPECT_EQ(-1003, other.command(own, 8, QJsonObject(), kSenderIp).value("code").toInt(-99))
            << "a second sender was granted the held mouse";
        ASSERT_EQ(0, holder.command(own, 9, QJsonObject(), kSenderIp).value("code").toInt(-99));
        EXPECT_EQ(0, other.command(own, 8, QJsonObject(), kSenderIp).value("code").toInt(-99))
            << "the mouse stayed held after the release";
        ASSERT_EQ(0, other.command(own, 9, QJsonObject(), kSenderIp).value("code").toInt(-99));
    }
    EXPECT_TRUE(m_run->running());
}

// Four senders ask for the mouse at once, each with a move right behind
// its request. Exactly one is answered code 0, its move is the one that
// acts, and the three others are refused the mouse and the screen until
// it lets go.
TEST_F(MouseHolder, OfFourSendersAskingAtOnceOnlyTheOneAnsweredZeroSteers)
{
    ASSERT_NO_FATAL_FAILURE(startOn(1920, 1080));
    const std::string& own = m_heard.id;
    const QJsonObject desktop{{"ip", kSenderIp}, {"airPort", 10000}};
    TimedSender senders[4];
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(0, connectToReceiver(senders[i], m_heard, "asker" + std::to_string(i)).value("code").toInt(-99));
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(senders[i].sendCommand(own, 8, "take", QJsonObject()));
        ASSERT_EQ(0, senders[i].send(own, 1001, pointerMessage(2, 100 + 200 * i, 500, 1000, own)));
    }
    std::vector<int> granted;
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(pumpUntil([&] { return senders[i].arrived("take") == 1; }, 10000)) << "asker " << i;
        if (senders[i].arrivals()["take"].code == 0)
            granted.push_back(i);
        else
            EXPECT_EQ(-1003, senders[i].arrivals()["take"].code);
    }
    ASSERT_EQ(granted.size(), 1u) << "not exactly one sender was granted the mouse";
    const int winner = granted.front();
    const QPoint at(((100 + 200 * winner) * 1920) / 1000, 540);
    EXPECT_TRUE(pumpUntil([&] { return pointerNow() == at; }, 5000))
        << "the pointer stands at " << pointerNow().x() << "," << pointerNow().y() << ", not where asker "
        << winner << " moved it";
    for (int i = 0; i < 4; ++i) {
        if (i == winner)
            continue;
        EXPECT_EQ(-1002, senders[i].command(own, 15, desktop, kSenderIp).value("code").toInt(-99)) << "asker " << i;
        ASSERT_EQ(0, senders[i].send(own, 1001, pointerMessage(2, 10, 10, 1000, own)));
    }
    pumpFor(300);
    EXPECT_EQ(pointerNow(), at) << "a refused sender's move acted";
    ASSERT_EQ(0, senders[winner].command(own, 9, QJsonObject(), kSenderIp).value("code").toInt(-99));
    const int next = (winner + 1) % 4;
    EXPECT_EQ(0, senders[next].command(own, 8, QJsonObject(), kSenderIp).value("code").toInt(-99));
    EXPECT_TRUE(m_run->running());
}

}  // namespace
