// Sender sessions against the real Visorra program: a flood of pictures
// from one sender leaves the room working for the others, and seats of
// senders that left cleanly free at the end of the grace.
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>
#include <memory>
#include <vector>

#include "HubTestSupport.h"
#include "ProgramTestFlood.h"
#include "ProgramTestSender.h"
#include "ProgramTestSupport.h"
#include "RequireTool.h"

namespace {

using namespace apptest;

class SessionsProgram : public UploadProgramTest {};

// The entries a sender's list holds; a command 10 or 16 that would take it
// beyond is refused with -1007.
constexpr int kListBound = 1000;

// 1,000 commands 10 of 28 entries at 200 a second: every one is answered
// once, those past the sender's bound of entries with a refusal; the other
// sender's keep-alives are answered all along, a new sender connects at
// once afterwards, the main window comes forward once, the pictures page
// takes only the commands taken, and the list file holds their entries
// when the receiver has ended.
TEST_F(SessionsProgram, AFloodOfPicturesLeavesTheRoomWorking)
{
    Receiver& r = *m_receiver;
    Process* run = nullptr;
    const HeardReceiver heard = startAndHear(r, &run);
    ASSERT_TRUE(heard.heard()) << "no announcement heard";

    const FloodFigures f = runFlood(heard);
    ASSERT_TRUE(f.ready) << f.failure;
    std::printf("flood: %d sent in %.0f ms, %d answered (%d twice), last answer %.0f ms after the last command; "
                "keep-alives %d/%d answered, p50 %.1f ms, p99 %.1f ms, max %.1f ms; fresh command 1 in %.0f ms\n",
                f.sent, f.sendingMs, f.answered, f.answeredTwice, f.lastAnswerMs, f.keepAlivesAnswered,
                f.keepAlivesSent, f.keepAlivePercentile(50), f.keepAlivePercentile(99), f.keepAliveMax(),
                f.freshConnectMs);
    EXPECT_EQ(f.sent, 1000);
    EXPECT_EQ(f.answered, f.sent) << "commands left unanswered";
    EXPECT_EQ(f.answeredTwice, 0);
    const int taken = kListBound / 28;
    EXPECT_EQ(f.refused, f.sent - taken);
    EXPECT_EQ(f.listFull, f.sent - taken) << "refused otherwise than for a full list";
    EXPECT_EQ(f.keepAlivesAnswered, f.keepAlivesSent) << "keep-alives left unanswered";
    // Deadlines a sender lives with, generous enough for a machine with
    // every core busy, where the receiver's main thread gets a fraction of
    // a core; the figures on a quiet machine are in bench/flood/RESULTS.md.
    EXPECT_LT(f.keepAliveMax(), 5000.0) << "p50 " << f.keepAlivePercentile(50) << " ms, p99 "
                                        << f.keepAlivePercentile(99) << " ms";
    EXPECT_LT(f.lastAnswerMs, 10000.0);
    EXPECT_EQ(f.freshConnectCode, 0);
    EXPECT_LT(f.freshConnectMs, 5000.0);

    EXPECT_EQ(r.stderrOf(0).count("airPixmap ========== main window brought forward"), 1)
        << "the main window is brought forward once per burst";
    // The pictures page got the commands taken, 28 rows each.
    EXPECT_EQ(r.stderrOf(0).count("current Name ==="), taken);

    run->kill(SIGTERM);
    ASSERT_EQ(0, run->wait(30000)) << "Visorra did not end in order";
    QFile list(r.filesFolder() + "/flooder/flooder.json");
    ASSERT_TRUE(list.open(QIODevice::ReadOnly));
    const QByteArray bytes = list.readAll();
    EXPECT_TRUE(bytes.startsWith("{\n    \"data\": [\n")) << "written indented";
    const QJsonObject o = QJsonDocument::fromJson(bytes).object();
    EXPECT_EQ(o.value("size").toInt(), taken * 28);
    const QJsonArray data = o.value("data").toArray();
    ASSERT_EQ(data.size(), taken * 28);
    EXPECT_EQ(data.last().toObject().value("path").toString(), r.filesFolder() + "/flooder/p27.png");
}

// 100 senders register, then each leaves the room, logs out and closes:
// their seats hold for the grace and then free for a new sender.
TEST_F(SessionsProgram, SeatsOfSendersThatLeftFreeAfterTheGrace)
{
    Receiver& r = *m_receiver;
    const HeardReceiver heard = startAndHear(r);
    ASSERT_TRUE(heard.heard()) << "no announcement heard";

    std::vector<std::unique_ptr<hubtest::Sender>> seated;
    for (int i = 0; i < 100; ++i) {
        seated.push_back(std::make_unique<hubtest::Sender>());
        const std::string name = "seat" + std::to_string(i);
        const QJsonObject reply = connectToReceiver(*seated.back(), heard, name);
        ASSERT_EQ(0, reply.value("code").toInt(-99)) << name << ": " << text(reply);
    }
    hubtest::Sender late;
    ASSERT_TRUE(enterRoom(late, heard, "late"));
    const QJsonObject full = late.command(heard.id, 1, QJsonObject(), kSenderIp);
    ASSERT_EQ(-1004, full.value("code").toInt(-99)) << text(full);

    const auto firstLeft = SteadyClock::now();
    for (auto& sender : seated) {
        ASSERT_TRUE(sender->leaveAndLogOut(heard.room.toStdString())) << sender->id();
        sender->close();
    }
    const auto allLeft = SteadyClock::now();
    // Within the grace the seats still count, as they did before.
    const QJsonObject during = late.command(heard.id, 1, QJsonObject(), kSenderIp);
    const double duringMs = msBetween(firstLeft, SteadyClock::now());
    std::printf("seats: 100 left in %.0f ms\n", msBetween(firstLeft, allLeft));
    ASSERT_LT(duringMs, 9000.0) << "leaving took too long to look inside the grace";
    EXPECT_EQ(-1004, during.value("code").toInt(-99)) << text(during) << " after " << duringMs << " ms";

    // At the end of the grace (10 s after each leave) a seat is free.
    int code = -99;
    SteadyClock::time_point freed;
    pumpUntil(
        [&] {
            code = late.command(heard.id, 1, QJsonObject(), kSenderIp).value("code").toInt(-99);
            freed = SteadyClock::now();
            if (code == 0)
                return true;
            pumpFor(200);
            return false;
        },
        25000);
    ASSERT_EQ(0, code) << "no seat freed";
    EXPECT_GE(msBetween(firstLeft, freed), 9000.0) << "freed before the grace ended";
    EXPECT_LE(msBetween(allLeft, freed), 13000.0) << "freed long after the grace";
}

}  // namespace
