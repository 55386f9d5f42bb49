// The mouse holder's input against the real Visorra program, mostly with a
// second party: what the holder held down is let go however its control
// ends, before the next holder steers, and when the receiver itself ends;
// numbers no device gives leave the receiver answering everyone else;
// another sender's request for the mouse holds up neither the holder's
// input nor gets a success it cannot use; text the keyboard layout lacks
// leaves the others' keep-alives fast.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <climits>
#include <csignal>
#include <string>
#include <vector>

#include "ProgramTestFlood.h"
#include "ProgramTestHeld.h"
#include "ProgramTestInput.h"
#include "ProgramTestInputFlood.h"
#include "ProgramTestSender.h"
#include "ProgramTestSupport.h"

namespace {

using namespace apptest;

// The size the test's X server was started with (ProgramTestMain.cpp).
constexpr int kStartW = 3840;
constexpr int kStartH = 2160;

constexpr int kQtShift = 0x01000020;
constexpr int kQtControl = 0x01000021;

QByteArray inputOf(int type, const QJsonValue& data, const std::string& to)
{
    return QJsonDocument(QJsonObject{{"type", type}, {"data", data}, {"id", QString::fromStdString(to)}})
        .toJson(QJsonDocument::Compact);
}

std::string joined(const std::vector<std::string>& v)
{
    std::string s;
    for (const std::string& x : v)
        s += (s.empty() ? "" : " ") + x;
    return s.empty() ? "(none)" : s;
}

bool nothingHeld()
{
    return buttonsHeld().empty() && keysHeld().empty();
}

class HeldInput : public ProgramTest {
protected:
    void TearDown() override
    {
        // Whatever a failing case left down goes up for the tests after it.
        for (const char* k : {"Shift_L", "Control_L", "a", "b"})
            pressKey(k, false);
        pressButton(1, false);
        ProgramTest::TearDown();
        EXPECT_TRUE(restoreOutput(kStartW, kStartH, kScreenW, kScreenH)) << "the screen was not restored";
    }
    void startOn(int width, int height)
    {
        ASSERT_TRUE(switchOutputMode(width, height));
        m_heard = startAndHear(*m_receiver, &m_run);
        ASSERT_TRUE(m_heard.heard()) << "no announcement heard";
        ASSERT_TRUE(m_receiver->waitForLog(0, "signalling ========== online", 20000));
        ASSERT_TRUE(pumpUntil(nothingHeld, 5000)) << "the X server holds " << joined(keysHeld());
    }

    // The holder presses the left button and holds Shift, Control and A,
    // and the X server has them all down.
    void holdButtonAndKeys(TimedSender& holder)
    {
        const std::string& own = m_heard.id;
        const QJsonObject at{{"x", 500}, {"y", 500}, {"width", 1000}, {"height", 1000}, {"button", 1}};
        ASSERT_EQ(0, holder.send(own, 1001, inputOf(2, at, own)));
        ASSERT_EQ(0, holder.send(own, 1001, inputOf(1, at, own)));
        for (const int key : {kQtShift, kQtControl, int('A')})
            ASSERT_EQ(0, holder.send(own, 1001, inputOf(6, QJsonObject{{"key", key}}, own)));
        ASSERT_TRUE(pumpUntil([] { return buttonsHeld() == std::vector<int>{1} && keysHeld().size() == 3; }, 5000))
            << "the holder's presses did not all act: buttons " << buttonsHeld().size() << ", keys "
            << joined(keysHeld());
    }

    HeardReceiver m_heard;
    Process* m_run = nullptr;
};

// The holder presses the left button and holds Shift, Control and A; then
// its control ends by command 9, by command 2, or by a connection that
// drops (after the drop grace). The X server holds nothing afterwards, and
// the next sender granted the mouse types a plain b.
TEST_F(HeldInput, WhatTheHolderHeldDownIsLetGoHoweverItsControlEnds)
{
    ASSERT_NO_FATAL_FAILURE(startOn(1280, 720));
    const std::string& own = m_heard.id;
    enum class End { Release, Leave, Drop };
    const struct {
        const char* what;
        End end;
        int withinMs;
    } cases[] = {{"command 9", End::Release, 5000}, {"command 2", End::Leave, 5000},
                 {"a dropped connection", End::Drop, 90000}};
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ++n;
        TimedSender holder, next;
        ASSERT_EQ(0, connectToReceiver(holder, m_heard, "holder" + std::to_string(n)).value("code").toInt(-99));
        ASSERT_EQ(0, connectToReceiver(next, m_heard, "next" + std::to_string(n)).value("code").toInt(-99));
        ASSERT_EQ(0, holder.command(own, 8, QJsonObject(), kSenderIp).value("code").toInt(-99));

        ASSERT_NO_FATAL_FAILURE(holdButtonAndKeys(holder));

        switch (c.end) {
        case End::Release:
            ASSERT_EQ(0, holder.command(own, 9, QJsonObject(), kSenderIp).value("code").toInt(-99));
            break;
        case End::Leave:
            ASSERT_EQ(0, holder.command(own, 2, QJsonObject(), kSenderIp).value("code").toInt(-99));
            break;
        case End::Drop:
            holder.close();
            break;
        }
        EXPECT_TRUE(pumpUntil(nothingHeld, c.withinMs))
            << "still held after the holder's control ended: buttons " << buttonsHeld().size() << ", keys "
            << joined(keysHeld());

        // The next holder's first key comes without any of it.
        ASSERT_TRUE(pumpUntil([&] { return next.command(own, 8, QJsonObject(), kSenderIp).value("code").toInt(-99) == 0; },
                              c.withinMs))
            << "the next sender got no control";
        ASSERT_EQ(0, next.send(own, 1001, inputOf(6, QJsonObject{{"key", int('B')}}, own)));
        EXPECT_TRUE(pumpUntil([] { return keysHeld() == std::vector<std::string>{"b"}; }, 5000))
            << "the next holder's key came with " << joined(keysHeld());
        ASSERT_EQ(0, next.command(own, 9, QJsonObject(), kSenderIp).value("code").toInt(-99));
        EXPECT_TRUE(pumpUntil(nothingHeld, 5000)) << "the next holder's key stayed down";
    }
    EXPECT_TRUE(m_run->running());
}

// A sender leaves the room and, within the grace its seat keeps, asks for
// the mouse and gets it, and holds Shift, Control and A. When the grace
// ends its seat is free and so is the mouse: nothing stays held down, its
// input acts no more, and another sender is granted the mouse.
TEST_F(HeldInput, ASenderWhoseSeatIsFreedSteersNoMore)
{
    ASSERT_NO_FATAL_FAILURE(startOn(1280, 720));
    const std::string& own = m_heard.id;
    TimedSender holder, next;
    ASSERT_EQ(0, connectToReceiver(holder, m_heard, "holder").value("code").toInt(-99));
    ASSERT_EQ(0, connectToReceiver(next, m_heard, "next").value("code").toInt(-99));
    ASSERT_TRUE(holder.leaveGroup(m_heard.room.toStdString()));
    const auto left = SteadyClock::now();
    // Its own leave, not any other line that names a disconnect.
    const QString leftLine = "\"" + QString::fromStdString(holder.id()) + "\" disconnect";
    ASSERT_TRUE(m_receiver->waitForLog(0, leftLine, 5000)) << "the receiver did not see the sender leave";
    ASSERT_EQ(0, holder.command(own, 8, QJsonObject(), kSenderIp).value("code").toInt(-99))
        << "no control within the grace";
    ASSERT_NO_FATAL_FAILURE(holdButtonAndKeys(holder));
    ASSERT_LT(msBetween(left, SteadyClock::now()), 9000.0) << "took too long to look inside the grace";
    EXPECT_EQ(-1003, next.command(own, 8, QJsonObject(), kSenderIp).value("code").toInt(-99))
        << "granted while the leaver steers";

    EXPECT_TRUE(pumpUntil(nothingHeld, 20000))
        << "still held after the seat was freed: buttons " << buttonsHeld().size() << ", keys "
        << joined(keysHeld());
    ASSERT_EQ(0, holder.send(own, 1001, inputOf(6, QJsonObject{{"key", int('B')}}, own)));
    int code = -99;
    EXPECT_TRUE(pumpUntil(
        [&] {
            code = next.command(own, 8, QJsonObject(), kSenderIp).value("code").toInt(-99);
            return code == 0;
        },
        10000))
        << "the next sender got no control: " << code;
    pumpFor(300);
    EXPECT_TRUE(keysHeld().empty()) << "the freed sender's key acted: " << joined(keysHeld());
    ASSERT_EQ(0, next.command(own, 9, QJsonObject(), kSenderIp).value("code").toInt(-99));
    EXPECT_TRUE(m_run->running());
}

// The holder presses the left button and holds Shift, Control and A; then
// the receiver is asked to end (SIGTERM, as the desktop session ends it).
// It ends cleanly, and the X server holds nothing it pressed.
TEST_F(HeldInput, WhatTheHolderHeldDownIsLetGoWhenTheReceiverEnds)
{
    ASSERT_NO_FATAL_FAILURE(startOn(1280, 720));
    const std::string& own = m_heard.id;
    TimedSender holder;
    ASSERT_EQ(0, connectToReceiver(holder, m_heard, "holder").value("code").toInt(-99));
    ASSERT_EQ(0, holder.command(own, 8, QJsonObject(), kSenderIp).value("code").toInt(-99));
    ASSERT_NO_FATAL_FAILURE(holdButtonAndKeys(holder));

    m_run->kill(SIGTERM);
    EXPECT_EQ(0, m_run->wait(20000)) << "the receiver did not end cleanly";
    EXPECT_TRUE(pumpUntil(nothingHeld, 5000))
        << "still held after the receiver ended: buttons " << buttonsHeld().size() << ", keys "
        << joined(keysHeld());
}

// Every input type with 0, negative, 2^31 - 1, -2^31, 1e308, NaN and
// values of the wrong JSON type in every field, from the holder, while a
// second sender keeps alive: all its keep-alives are answered quickly, a
// fresh sender's command 1 too, the holder's next move acts at once, and
// nothing stays held.
TEST_F(HeldInput, NumbersNoDeviceGivesLeaveTheReceiverAnsweringEveryoneElse)
{
    ASSERT_NO_FATAL_FAILURE(startOn(1280, 720));
    const std::string& own = m_heard.id;
    TimedSender holder, bystander, fresh;
    ASSERT_EQ(0, connectToReceiver(holder, m_heard, "holder").value("code").toInt(-99));
    ASSERT_EQ(0, connectToReceiver(bystander, m_heard, "bystander").value("code").toInt(-99));
    ASSERT_TRUE(enterRoom(fresh, m_heard, "fresh"));
    ASSERT_EQ(0, holder.command(own, 8, QJsonObject(), kSenderIp).value("code").toInt(-99));

    const QJsonValue values[] = {0, -1, INT_MAX, INT_MIN, 1e308, -1e308, "12", QJsonArray{1, 2}, QJsonObject{}, true};
    const char* fields[] = {"x", "y", "width", "height", "button", "key", "modifiers", "text", "cursor"};
    KeepAliveWatcher keeper(bystander, own, 20);
    const auto start = SteadyClock::now();
    int sent = 0;
    for (const int type : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 13, 14}) {
        const bool touch = type >= 7 && type <= 9;
        for (const QJsonValue& v : values) {
            QJsonObject fieldsOf;
            for (const char* f : fields)
                fieldsOf.insert(f, v);
            // Sizes that scale a huge position onto the screen.
            QJsonObject sized = fieldsOf;
            sized.insert("width", 1);
            sized.insert("height", 1);
            QJsonValue data = fieldsOf;
            QJsonValue sizedData = sized;
            if (touch) {
                QJsonArray points;
                for (int i = 0; i < 12; ++i) {
                    QJsonObject p = sized;
                    p.insert("pointId", v.isDouble() ? v.toDouble() + i : QJsonValue(i));
                    p.insert("pressure", v);
                    p.insert("area", QJsonObject{{"width", v}, {"left", v}, {"top", v}, {"right", v}, {"bottom", v}});
                    points.append(p);
                }
                sizedData = points;
            }
            for (const QJsonValue& d : {data, sizedData, v}) {
                ASSERT_EQ(0, holder.send(own, 1001, inputOf(type, d, own)));
                ++sent;
            }
        }
        // NaN is no JSON number: as a sender's text it makes no message.
        const QByteArray nan = "{\"type\":" + QByteArray::number(type) +
                               ",\"data\":{\"x\":NaN,\"y\":NaN,\"width\":NaN,\"height\":NaN,\"key\":NaN}}";
        ASSERT_EQ(0, holder.send(own, 1001, nan));
        ++sent;
    }
    // The holder's own next move acts soon: nothing it sent keeps the
    // injection busy.
    ASSERT_EQ(0, holder.send(own, 1001, pointerMessage(2, 250, 750, 1000, own)));
    const auto lastSent = SteadyClock::now();
    fresh.sendCommand(own, 1, "fresh-connect", QJsonObject());
    EXPECT_TRUE(pumpUntil([] { return pointerNow() == QPoint(320, 540); }, 5000))
        << "the holder's move after the extreme ones did not act: " << pointerNow().x() << "," << pointerNow().y();
    EXPECT_TRUE(pumpUntil([&] { return fresh.arrived("fresh-connect") != 0; }, 10000)) << "a new sender was not answered";
    pumpFor(2000);
    keeper.stop();
    pumpUntil([&] { return keeper.allAnswered(); }, 10000);
    KeepAliveFigures f;
    KeepAliveWatcher::tally(keeper.roundTrips(), f);
    const auto connected = fresh.arrivals();
    ASSERT_TRUE(connected.count("fresh-connect"));
    // Bounds far above what the receiver takes (a few ms) and far below
    // what a wheel turned 2^31 - 1 units does (seconds).
    EXPECT_LT(msBetween(lastSent, connected.at("fresh-connect").at), 2000) << "a new sender was answered late";
    EXPECT_EQ(connected.at("fresh-connect").code, 0);
    EXPECT_GT(f.keepAlivesSent, 50);
    EXPECT_EQ(f.keepAlivesAnswered, f.keepAlivesSent) << "the other sender's keep-alives went unanswered";
    EXPECT_LT(f.keepAliveMax(), 1000) << "the other sender's keep-alives were held up, " << sent << " messages sent in "
                                      << msBetween(start, lastSent) << " ms";
    ASSERT_EQ(0, holder.command(own, 9, QJsonObject(), kSenderIp).value("code").toInt(-99));
    EXPECT_TRUE(pumpUntil(nothingHeld, 5000)) << "still held: buttons " << buttonsHeld().size() << ", keys "
                                              << joined(keysHeld());
    EXPECT_TRUE(m_run->running());
}

// A steers. B keeps the main thread busy (picture lists and keep-alive
// requests) and then
// asks for the mouse; A's move right behind B's question acts before B's
// question is answered, B is refused, and B's input behind it does
// nothing. Once A lets go, B's request is granted and its input acts.
TEST_F(HeldInput, AnotherSendersRequestForTheMouseHoldsUpNeitherTheHolderNorGrantsWhatCannotAct)
{
    ASSERT_NO_FATAL_FAILURE(startOn(1920, 1080));
    const std::string& own = m_heard.id;
    TimedSender a, b;
    ASSERT_EQ(0, connectToReceiver(a, m_heard, "steerer").value("code").toInt(-99));
    // A fresh id each run: its list file starts empty, so every list below
    // is taken and written.
    const std::string asker = "asker" + std::to_string(SteadyClock::now().time_since_epoch().count());
    ASSERT_EQ(0, connectToReceiver(b, m_heard, asker).value("code").toInt(-99));
    ASSERT_EQ(0, a.command(own, 8, QJsonObject(), kSenderIp).value("code").toInt(-99));
    ASSERT_EQ(0, a.send(own, 1001, pointerMessage(2, 100, 100, 1000, own)));
    ASSERT_TRUE(pumpUntil([&] { return pointerNow() == QPoint(192, 108); }, 5000));

    // Lists of 900 pictures and 900 documents, 60 to a message: the main
    // thread records and shows them, which the receiving thread has no
    // part in.
    for (const int type : {10, 16}) {
        for (int part = 0; part < 15; ++part) {
            QJsonArray entries;
            for (int k = 0; k < 60; ++k)
                entries.append(QJsonObject{{"url", QString("http://10.66.0.2:1989/f%1-%2.png").arg(part).arg(k)},
                                           {"name", QString("f%1-%2.png").arg(part).arg(k)}});
            ASSERT_TRUE(b.sendCommand(own, type, QString("busy-%1-%2").arg(type).arg(part),
                                      QJsonObject{{type == 10 ? "pixs" : "docs", entries}}));
        }
    }
    for (int i = 0; i < 1000; ++i)
        ASSERT_TRUE(b.sendCommand(own, 3, QString("keep-%1").arg(i), QJsonObject()));
    ASSERT_TRUE(b.sendCommand(own, 8, "ask", QJsonObject()));
    ASSERT_EQ(0, b.send(own, 1001, pointerMessage(2, 900, 100, 1000, own)));
    const auto moveSent = SteadyClock::now();
    ASSERT_EQ(0, a.send(own, 1001, pointerMessage(2, 500, 500, 1000, own)));
    SteadyClock::time_point movedAt{};
    ASSERT_TRUE(pumpUntil(
        [&] {
            if (movedAt == SteadyClock::time_point{} && pointerNow() == QPoint(960, 540))
                movedAt = SteadyClock::now();
            return movedAt != SteadyClock::time_point{} && b.arrived("ask") == 1;
        },
        20000))
        << "the holder's move or the answer to the request did not come";
    const auto asked = b.arrivals().at("ask");
    // The move does not wait for the main thread to reach B's request: it
    // lands in well under half the time the main thread still needed.
    const double moveMs = msBetween(moveSent, movedAt);
    const double askMs = msBetween(moveSent, asked.at);
    EXPECT_LT(moveMs, askMs / 2) << "the holder's move waited for another sender's question: it took " << moveMs
                                 << " ms, the answer to the question " << askMs << " ms";
    EXPECT_EQ(asked.code, -1003) << "a request was granted while another held the mouse";
    pumpFor(300);
    EXPECT_EQ(pointerNow(), QPoint(960, 540)) << "the refused sender's move acted";

    ASSERT_EQ(0, a.command(own, 9, QJsonObject(), kSenderIp).value("code").toInt(-99));
    ASSERT_EQ(0, b.command(own, 8, QJsonObject(), kSenderIp).value("code").toInt(-99));
    ASSERT_EQ(0, b.send(own, 1001, pointerMessage(2, 900, 100, 1000, own)));
    EXPECT_TRUE(pumpUntil([&] { return pointerNow() == QPoint(1728, 108); }, 5000))
        << "the granted sender's move did not act: " << pointerNow().x() << "," << pointerNow().y();
    EXPECT_TRUE(m_run->running());
}

// Eight texts of 1,100 characters each that no key of the layout types,
// while a second sender keeps alive: its keep-alives stay fast, the
// holder's command 2 is answered soon, and the desktop's clients see the
// keymap change no faster than its pace.
TEST_F(HeldInput, TextTheLayoutLacksLeavesTheOtherSendersKeepAlivesFast)
{
    ASSERT_NO_FATAL_FAILURE(startOn(1280, 720));
    const std::string& own = m_heard.id;
    TimedSender holder, bystander;
    ASSERT_EQ(0, connectToReceiver(holder, m_heard, "typist").value("code").toInt(-99));
    ASSERT_EQ(0, connectToReceiver(bystander, m_heard, "bystander").value("code").toInt(-99));
    ASSERT_EQ(0, holder.command(own, 8, QJsonObject(), kSenderIp).value("code").toInt(-99));

    KeepAliveWatcher keeper(bystander, own, 20);
    KeymapChangeCounter keymap;
    ASSERT_TRUE(keymap.ready());
    const auto textSent = SteadyClock::now();
    for (int t = 0; t < 8; ++t) {
        QString text;
        for (int i = 0; i < 1100; ++i)
            text.append(QChar(0x4E00 + t * 1100 + i));
        ASSERT_EQ(0, holder.send(own, 1001, inputOf(12, QJsonObject{{"text", text}}, own)));
    }
    pumpFor(3000);
    const auto leaveSent = SteadyClock::now();
    ASSERT_TRUE(holder.sendCommand(own, 2, "leave", QJsonObject()));
    ASSERT_TRUE(pumpUntil([&] { return holder.arrived("leave") == 1; }, 20000)) << "command 2 not answered";
    const double leaveMs = msBetween(leaveSent, holder.arrivals().at("leave").at);
    // Every change the desktop's clients saw came at the keymap's pace (a
    // few per 100 ms), counted from before the first text was sent.
    const int keymapChanges = keymap.count();
    const double typingMs = msBetween(textSent, SteadyClock::now());
    EXPECT_GT(keymapChanges, 0) << "the texts changed no keymap";
    EXPECT_LE(keymapChanges, 4 * (static_cast<int>(typingMs / 100) + 2))
        << "the keymap changed faster than its pace: " << keymapChanges << " times in " << typingMs << " ms";
    pumpFor(1000);
    keeper.stop();
    pumpUntil([&] { return keeper.allAnswered(); }, 10000);
    KeepAliveFigures f;
    KeepAliveWatcher::tally(keeper.roundTrips(), f);
    // Far above the healthy figure (a few ms), far below the seconds the
    // receiver took when every character changed the keymap.
    EXPECT_LT(leaveMs, 1500) << "the holder's command 2 was answered late";
    EXPECT_EQ(f.keepAlivesAnswered, f.keepAlivesSent);
    EXPECT_LT(f.keepAliveMax(), 1000) << "the other sender's keep-alives were held up";
    EXPECT_TRUE(m_run->running());
}

}  // namespace
