// What senders send, against the real Visorra program: a flood of media
// controls from several senders leaves the receiver's memory near its idle
// figure, answers each flooder's next request promptly and serves an
// observer meanwhile; the mouse and this screen going out are never both
// granted, however their commands fall together; one sender's answers come
// in the order of its commands; and its join comes after its leave.
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "ProgramTestFlood.h"
#include "ProgramTestMediaFlood.h"
#include "ProgramTestSender.h"
#include "ProgramTestSupport.h"

namespace {

using namespace apptest;

class SenderStrand : public ProgramTest {
protected:
    void start()
    {
        m_heard = startAndHear(*m_receiver, &m_run);
        ASSERT_TRUE(m_heard.heard()) << "no announcement heard";
        ASSERT_TRUE(m_receiver->waitForLog(0, "signalling ========== online", 20000));
    }
    // Requests that keep the main thread busy for a while: commands 3 of
    // sender, not waited for.
    void keepBusy(TimedSender& sender, int requests, const std::string& tag)
    {
        for (int i = 0; i < requests; ++i)
            ASSERT_TRUE(sender.sendCommand(m_heard.id, 3, QString::fromStdString(tag) + QString::number(i),
                                           QJsonObject()));
    }

    HeardReceiver m_heard;
    Process* m_run = nullptr;
};

// A sender that notes the order in which its replies arrive, by id.
class OrderedSender : public TimedSender {
public:
    ~OrderedSender() override { close(); }

    void OnMessage(std::shared_ptr<CSigMessage>& m, CNetPkgIdx& idx) override
    {
        if (m->SrvType == 1006) {
            const QJsonObject o = QJsonDocument::fromJson(QByteArray::fromStdString(m->Content)).object();
            std::lock_guard<std::mutex> lock(m_orderMutex);
            m_order.push_back(o.value("id").toString().toStdString());
        }
        TimedSender::OnMessage(m, idx);
    }
    // Where id's reply came among the replies (-1: not yet).
    int placeOf(const std::string& id)
    {
        std::lock_guard<std::mutex> lock(m_orderMutex);
        for (size_t i = 0; i < m_order.size(); ++i)
            if (m_order[i] == id)
                return int(i);
        return -1;
    }

private:
    std::mutex m_orderMutex;
    std::vector<std::string> m_order;
};

// Four senders flood media controls for 8 s, none with a cell playing for
// them. The receiver refuses what passes its bounds: its memory stays
// within tens of MB of idle, each flooder's next request is answered
// within seconds of the flood's end, and an observer's keep-alives and
// request are answered meanwhile.
TEST_F(SenderStrand, AFloodOfMediaControlsIsBoundedAndEveryoneIsAnswered)
{
    ASSERT_NO_FATAL_FAILURE(start());
    MediaFloodSetup setup;
    setup.floodMs = 8000;
    const MediaFloodFigures f = runMediaFlood(m_heard, m_run->pid(), setup);
    ASSERT_TRUE(f.ready) << f.failure;
    std::printf("media flood: %ld sent (%.0f MB); receiver %.0f MiB idle, %.0f MiB at most, %.0f MiB after; "
                "next requests %.0f ms after at worst; observer's request %.0f ms (code %d); keep-alives %d/%d, "
                "p99 %.1f ms, max %.1f ms\n",
                f.sent, double(f.sentBytes) / 1e6, f.idleMiB, f.peakMiB, f.afterMiB, f.worstNextAnswerMs(),
                f.observerMs, f.observerCode, f.keepAlivesAnswered, f.keepAlivesSent, f.keepAlivePercentile(99),
                f.keepAliveMax());
    // The flood is one the receiver's bounds meet: far more than they hold.
    ASSERT_GT(f.sentBytes, 100L * 1000 * 1000) << "the flood was too small to judge";
    EXPECT_LT(f.peakMiB - f.idleMiB, 64.0) << "what the flood left waiting was not bounded";
    for (size_t i = 0; i < f.nextAnswerMs.size(); ++i) {
        EXPECT_GE(f.nextAnswerMs[i], 0) << "flooder " << i << "'s next request was not answered";
        // About a second on a quiet machine, ten on one with every core
        // busy, where the receiver's main thread (and the server relaying
        // what it still holds of the flood) gets a fraction of a core; half
        // a minute and more on a quiet machine when the flood waits unbounded
        // (bench/senderflood/RESULTS.md).
        EXPECT_LT(f.nextAnswerMs[i], 15000.0) << "flooder " << i << "'s next request was answered late";
    }
    EXPECT_EQ(f.observerCode, 0) << "the observer's request during the flood was not answered";
    EXPECT_LT(f.observerMs, 5000.0);
    EXPECT_EQ(f.keepAlivesAnswered, f.keepAlivesSent) << "the observer's keep-alives went unanswered";
    EXPECT_LT(f.keepAliveMax(), 5000.0);
    EXPECT_GE(m_receiver->stderrOf(0).count("sender turns ========== messages of"), 1)
        << "nothing was refused, or it was not logged";
    EXPECT_TRUE(m_run->running());
}

// B was granted this screen (command 15); behind requests that keep the
// main thread busy, A asks for the mouse (command 8) and B starts the
// screen going out (command 6) at the same moment, in either order. Each
// round exactly one of them is granted, the other refused.
TEST_F(SenderStrand, TheMouseAndTheScreenGoingOutAreNeverBothGranted)
{
    ASSERT_NO_FATAL_FAILURE(start());
    const std::string& own = m_heard.id;
    TimedSender a, b, busy;
    ASSERT_EQ(0, connectToReceiver(a, m_heard, "asker").value("code").toInt(-99));
    ASSERT_EQ(0, connectToReceiver(b, m_heard, "viewer").value("code").toInt(-99));
    ASSERT_EQ(0, connectToReceiver(busy, m_heard, "busy").value("code").toInt(-99));
    int mouseWins = 0, screenWins = 0;
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        // The last round's release and stop are answered as they are
        // dispatched; the worker takes the release, and the sending object
        // stops, a moment later on a loaded machine.
        QJsonObject granted;
        pumpUntil(
            [&] {
                granted = b.command(own, 15, QJsonObject{{"ip", kSenderIp}, {"airPort", 30000}}, kSenderIp);
                if (granted.value("code").toInt(-99) == 0)
                    return true;
                pumpFor(100);
                return false;
            },
            10000);
        ASSERT_EQ(0, granted.value("code").toInt(-99)) << text(granted);
        const int port = granted.value("data").toObject().value("airPort").toInt();
        const QJsonObject start{{"ip", kSenderIp}, {"airPort", 30000}, {"port", port}};
        ASSERT_NO_FATAL_FAILURE(keepBusy(busy, 400, "busy-" + std::to_string(round) + "-"));
        const QString take = QString("take-%1").arg(round), show = QString("show-%1").arg(round);
        if (round % 2 == 0) {
            ASSERT_TRUE(a.sendCommand(own, 8, take, QJsonObject()));
            ASSERT_TRUE(b.sendCommand(own, 6, show, start));
        } else {
            ASSERT_TRUE(b.sendCommand(own, 6, show, start));
            ASSERT_TRUE(a.sendCommand(own, 8, take, QJsonObject()));
        }
        ASSERT_TRUE(pumpUntil([&] { return a.arrived(take.toStdString()) == 1 && b.arrived(show.toStdString()) == 1; },
                              20000))
            << "the two commands were not answered";
        const int mouse = a.arrivals()[take.toStdString()].code;
        const int screen = b.arrivals()[show.toStdString()].code;
        EXPECT_FALSE(mouse == 0 && screen == 0) << "A steers while this screen goes out to B";
        EXPECT_TRUE(mouse == 0 || screen == 0) << "both refused: " << mouse << ", " << screen;
        if (mouse == 0) {
            ++mouseWins;
            EXPECT_EQ(screen, -1002);
        }
        if (screen == 0) {
            ++screenWins;
            EXPECT_EQ(mouse, -1003);
        }
        // Both let go for the next round.
        ASSERT_EQ(0, a.command(own, 9, QJsonObject(), kSenderIp).value("code").toInt(-99));
        ASSERT_EQ(0, b.command(own, 7, QJsonObject(), kSenderIp).value("code").toInt(-99));
        ASSERT_TRUE(pumpUntil([&] { return busy.arrived("busy-" + std::to_string(round) + "-") == 400; }, 30000));
    }
    std::printf("mouse granted %d times, screen %d times\n", mouseWins, screenWins);
    EXPECT_TRUE(m_run->running());
}

// Behind requests that keep the main thread busy, a sender sends command 8
// and command 9 back to back: the answer to 8 comes before the answer to
// 9, and afterwards the mouse is free for another sender.
TEST_F(SenderStrand, CommandEightThenNineInABurstAreAnsweredInTheirOrder)
{
    ASSERT_NO_FATAL_FAILURE(start());
    const std::string& own = m_heard.id;
    OrderedSender a;
    TimedSender busy, other;
    ASSERT_EQ(0, connectToReceiver(a, m_heard, "asker").value("code").toInt(-99));
    ASSERT_EQ(0, connectToReceiver(busy, m_heard, "busy").value("code").toInt(-99));
    ASSERT_EQ(0, connectToReceiver(other, m_heard, "other").value("code").toInt(-99));
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        ASSERT_NO_FATAL_FAILURE(keepBusy(busy, 300, "busy-" + std::to_string(round) + "-"));
        const std::string take = "take-" + std::to_string(round), release = "release-" + std::to_string(round);
        ASSERT_TRUE(a.sendCommand(own, 8, QString::fromStdString(take), QJsonObject()));
        ASSERT_TRUE(a.sendCommand(own, 9, QString::fromStdString(release), QJsonObject()));
        ASSERT_TRUE(pumpUntil([&] { return a.placeOf(take) >= 0 && a.placeOf(release) >= 0; }, 20000))
            << "the burst was not answered";
        EXPECT_LT(a.placeOf(take), a.placeOf(release)) << "9 was answered before 8";
        EXPECT_EQ(0, a.arrivals()[take].code);
        EXPECT_EQ(0, a.arrivals()[release].code);
        // The last word the sender has is that it gave the mouse up; so it is.
        EXPECT_EQ(0, other.command(own, 8, QJsonObject(), kSenderIp).value("code").toInt(-99))
            << "the mouse stayed held after the release";
        ASSERT_EQ(0, other.command(own, 9, QJsonObject(), kSenderIp).value("code").toInt(-99));
    }
    EXPECT_TRUE(m_run->running());
}

// A sender with a cell on the wall and requests waiting leaves the room and
// joins it again at once: the layout its join brings counts the wall
// after its leave closed its cell.
TEST_F(SenderStrand, AJoinComesAfterItsSendersLeave)
{
    ASSERT_NO_FATAL_FAILURE(start());
    const std::string& own = m_heard.id;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        TimedSender s;
        ASSERT_EQ(0, connectToReceiver(s, m_heard, "caster" + std::to_string(round)).value("code").toInt(-99));
        const QJsonObject cast = askToCast(s, own);
        ASSERT_EQ(0, cast.value("code").toInt(-99)) << text(cast);
        ASSERT_TRUE(s.waitFor(1012, [](const auto& m) {
            return QJsonDocument::fromJson(m.content).object().value("nums").toInt() == 1;
        })) << "the cell did not come";
        ASSERT_NO_FATAL_FAILURE(keepBusy(s, 1000, "busy-"));
        const size_t before = s.messages(1012).size();
        ASSERT_TRUE(s.leaveGroup(m_heard.room.toStdString()));
        ASSERT_TRUE(s.join(m_heard.room.toStdString()));
        // The join's layout, and the room's when the cell goes.
        ASSERT_TRUE(pumpUntil([&] { return s.messages(1012).size() >= before + 1; }, 20000)) << "no layout came";
        pumpUntil([&] { return s.arrived("busy-") == 1000; }, 20000);
        pumpFor(300);
        const auto layouts = s.messages(1012);
        for (size_t i = before; i < layouts.size(); ++i)
            EXPECT_EQ(0, QJsonDocument::fromJson(layouts[i].content).object().value("nums").toInt(-1))
                << "a layout after the leave still counts its cell: " << layouts[i].content.toStdString();
    }
    EXPECT_TRUE(m_run->running());
}

}  // namespace
