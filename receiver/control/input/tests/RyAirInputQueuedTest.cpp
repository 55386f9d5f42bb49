// Remote input on its queued path, over a recording injection layer: who
// may steer is decided in the order a sender's input and its requests for
// mouse control were queued; runs of moves reach the desktop as their
// newest position while presses, keys and text keep their order; the
// cursor is looked at a few times a second, not after every move.
#include "FakeInputFixture.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QJsonDocument>
#include <QThread>

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

namespace {

using Kind = RemoteInput::CursorKind;

QByteArray message(int type, const QJsonValue& data)
{
    return QJsonDocument(QJsonObject{{"type", type}, {"data", data}, {"id", "receiver"}}).toJson(QJsonDocument::Compact);
}

// A position on a picture of the receiver's own size (2560 x 1440), so that
// x and y are the pixels.
QJsonObject at(int x, int y, int button = 0)
{
    return QJsonObject{{"x", x}, {"y", y}, {"width", 2560}, {"height", 1440}, {"button", button}};
}

QByteArray key(int qtKey)
{
    return message(6, QJsonObject{{"key", qtKey}});
}

// Pumps the Qt loop until done() or ms passed.
template <typename Done>
bool pumpUntil(Done done, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

class RyAirInputQueued : public FakeInputFixture {
protected:
    void TearDown() override { input->stopQueue(); }

    // The keys injected so far (read once the queue is idle).
    std::vector<int> keys() const
    {
        std::vector<int> out;
        for (const auto& call : fake->keyCalls)
            for (const auto& k : call)
                out.push_back(k.key);
        return out;
    }
    // Cursor reports sent so far (the Qt loop delivers them).
    std::vector<int> reports() const
    {
        std::vector<int> out;
        for (const auto& s : channel.sent)
            if (s.json().value("type").toInt() == 14)
                out.push_back(s.json().value("data").toObject().value("cursor").toInt());
        return out;
    }
};

// Steps of "ctl" (and of "other"), queued in one go, as the receiving
// thread queues them when the main thread is slower to serve the requests:
// every answer to a request comes only after all of them are queued.
TEST_F(RyAirInputQueued, InputActsAsTheRequestsBeforeItInItsOwnOrderLeftTheControl)
{
    struct Step {
        enum What { Key, Grant, Release } what;
        const char* user;
        int keyOrAnswer;  // Key: the key; Grant: 1 granted, 0 refused
    };
    struct Case {
        const char* what;
        std::vector<Step> steps;
        std::vector<int> injected;
    };
    const Case cases[] = {
        {"input before a grant and after the release does not act",
         {{Step::Key, "ctl", 'A'}, {Step::Grant, "ctl", 1}, {Step::Key, "ctl", 'B'}, {Step::Release, "ctl", 0},
          {Step::Key, "ctl", 'C'}},
         {'B'}},
        {"a refused request gives nothing", {{Step::Grant, "ctl", 0}, {Step::Key, "ctl", 'B'}}, {}},
        {"control taken again acts again",
         {{Step::Grant, "ctl", 1}, {Step::Key, "ctl", 'B'}, {Step::Release, "ctl", 0}, {Step::Key, "ctl", 'C'},
          {Step::Grant, "ctl", 1}, {Step::Key, "ctl", 'D'}},
         {'B', 'D'}},
        {"another's release changes nothing",
         {{Step::Grant, "ctl", 1}, {Step::Release, "other", 0}, {Step::Key, "ctl", 'B'}, {Step::Key, "other", 'X'}},
         {'B'}},
        {"another's grant is not ctl's",
         {{Step::Grant, "other", 1}, {Step::Key, "ctl", 'B'}, {Step::Key, "other", 'X'}}, {'X'}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        input->stopQueue();
        fake->keyCalls.clear();
        std::vector<std::pair<QString, bool>> answers;
        for (const Step& s : c.steps) {
            switch (s.what) {
            case Step::Key:
                input->queueInput(key(s.keyOrAnswer), s.user);
                break;
            case Step::Grant:
                input->queueGrantQuestion(s.user);
                answers.push_back({s.user, s.keyOrAnswer == 1});
                break;
            case Step::Release:
                input->queueRelease(s.user);
                break;
            }
        }
        for (const auto& [user, allowed] : answers)
            input->handQuestion(user, QString(), allowed);
        ASSERT_TRUE(input->waitForQueueIdle(10000));
        EXPECT_EQ(keys(), c.injected);
    }
}

// ctl asks, types B, and is revoked before its question is answered; the
// answer comes anyway, and ctl types C: neither acts, as if ctl had never
// asked.
TEST_F(RyAirInputQueued, ARevocationDropsTheSendersWaitingInputAndALaterAnswerGrantsNothing)
{
    for (const bool revoke : {false, true}) {
        SCOPED_TRACE(revoke ? "revoked" : "not revoked");
        input->stopQueue();
        fake->keyCalls.clear();
        input->queueGrantQuestion("ctl");
        input->queueInput(key('B'), "ctl");
        if (revoke)
            input->revokeControl("ctl");
        EXPECT_EQ(input->handQuestion("ctl", QString(), true) != 0, !revoke);
        input->queueInput(key('C'), "ctl");
        ASSERT_TRUE(input->waitForQueueIdle(10000));
        EXPECT_EQ(keys(), revoke ? std::vector<int>{} : (std::vector<int>{'B', 'C'}));
    }
}

// The holder presses the left button, holds Shift, Control and A and
// types a text; then its control ends, each way it can. Whatever its
// input held down goes up before the next holder's first input.
TEST_F(RyAirInputQueued, WhatTheHoldersInputHeldDownGoesUpWheneverItsControlEndsBeforeTheNextHoldersInput)
{
    enum class End { GivesUp, Revoked, Stopped };
    const struct {
        const char* what;
        End end;
    } cases[] = {{"command 9", End::GivesUp}, {"revoked (cell closed, left, seat gone)", End::Revoked},
                 {"the queue stopped (shutdown)", End::Stopped}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        input->revokeControl("b");
        input->stopQueue();
        fake->order.clear();
        fake->down.clear();
        ASSERT_TRUE(steer("a", "A"));
        input->queueInput(message(1, at(10, 10, 1)), "a");
        for (const int k : {0x01000020, 0x01000021, int('A')})
            input->queueInput(key(k), "a");
        input->queueInput(message(12, QJsonObject{{"text", "Ab"}}), "a");
        ASSERT_TRUE(input->waitForQueueIdle(10000));
        EXPECT_EQ(fake->down.size(), 4u) << "the holder's presses did not all act";
        switch (c.end) {
        case End::GivesUp:
            input->queueRelease("a");
            break;
        case End::Revoked:
            input->revokeControl("a");
            break;
        case End::Stopped:
            input->stopQueue();
            break;
        }
        ASSERT_TRUE(input->waitForQueueIdle(10000));
        EXPECT_TRUE(input->controlHolder().isEmpty());
        ASSERT_TRUE(steer("b", "B"));
        input->queueInput(key('Z'), "b");
        ASSERT_TRUE(input->waitForQueueIdle(10000));
        ASSERT_GE(fake->order.size(), 2u);
        EXPECT_EQ(fake->order[fake->order.size() - 2], "release-held");
        EXPECT_EQ(fake->order.back(), "key") << "the next holder's key did not act";
        EXPECT_EQ(fake->down, (std::set<int>{'Z'}));
    }
}

// A steers; B asks for control while the main thread has not handed its
// part yet: A's input goes past it. Handed, the answer is what the worker
// does: refused while A holds control, and B's input then does not act;
// A asking again keeps its control; a question that never waited is
// refused outright, and so is one the main thread does not allow.
TEST_F(RyAirInputQueued, AQuestionHoldsBackOnlyTheAskersInputAndItsAnswerIsWhatTheWorkerDoes)
{
    std::map<quint64, bool> decided;
    std::mutex decidedLock;
    QObject::connect(input.get(), &RyAirInput::controlDecided, input.get(),
                     [&](quint64 ticket, const QString&, bool granted) {
                         std::lock_guard<std::mutex> lock(decidedLock);
                         decided[ticket] = granted;
                     },
                     Qt::DirectConnection);
    const auto answer = [&](quint64 ticket) {
        std::lock_guard<std::mutex> lock(decidedLock);
        const auto it = decided.find(ticket);
        return it == decided.end() ? -1 : int(it->second);
    };
    ASSERT_TRUE(steer("a", "A"));
    input->queueGrantQuestion("b");
    input->queueInput(key('X'), "b");
    input->queueInput(key('K'), "a");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (fake->keyCallCount.load() < 1 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(fake->keyCallCount.load(), 1) << "the controller's key waited behind another's question";

    const quint64 b = input->handQuestion("b", "B", true);
    ASSERT_NE(b, 0u);
    ASSERT_TRUE(input->waitForQueueIdle(10000));
    EXPECT_EQ(answer(b), 0) << "granted while another holds control";
    EXPECT_EQ(keys(), std::vector<int>{'K'});
    EXPECT_EQ(input->controlHolder(), "a");

    input->queueGrantQuestion("a");
    const quint64 again = input->handQuestion("a", "A", true);
    input->queueInput(key('L'), "a");
    ASSERT_TRUE(input->waitForQueueIdle(10000));
    EXPECT_EQ(answer(again), 0) << "nothing new was granted";
    EXPECT_EQ(input->controlHolder(), "a") << "the holder's repeated question took its control away";
    EXPECT_EQ(keys(), (std::vector<int>{'K', 'L'}));

    input->queueRelease("a");
    ASSERT_TRUE(input->waitForQueueIdle(10000));
    EXPECT_EQ(input->handQuestion("c", "C", true), 0u) << "a question that never waited was handed";
    input->queueGrantQuestion("b");
    const quint64 forbidden = input->handQuestion("b", "B", false);
    ASSERT_TRUE(input->waitForQueueIdle(10000));
    EXPECT_EQ(answer(forbidden), 0) << "granted though not allowed";
    EXPECT_TRUE(input->controlHolder().isEmpty());
}

// A burst of a sender's requests and keys, queued before the main thread
// hands anything; then the main thread dispatches each command 8 in turn.
// Each answer is what the worker did at that point of the burst, the keys
// that act are those behind a granted question and before the next
// release, and the holder at the end is what the last answer left.
TEST_F(RyAirInputQueued, EachQuestionOfABurstIsAnsweredWithWhatActsAtItsPoint)
{
    struct Case {
        const char* what;
        const char* steps;  // 8, 9, or a key letter, of ctl
        std::vector<bool> answers;
        std::vector<int> injected;
        bool holdsAtTheEnd;
    };
    const Case cases[] = {
        {"8 9 8", "8A9B8C", {true, true}, {'A', 'C'}, true},
        {"8 9 8 with nothing between", "898C", {true, true}, {'C'}, true},
        {"8 9 8 9 with nothing between", "8989C", {true, true}, {}, false},
        {"8 9", "8A9B", {true}, {'A'}, false},
        {"8 8 9", "8A8B9C", {true, false}, {'A', 'B'}, false},
        {"9 8 9 8", "9A8B9C8D", {true, true}, {'B', 'D'}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        input->stopQueue();
        fake->keyCalls.clear();
        std::vector<std::pair<quint64, bool>> decided;
        std::mutex decidedLock;
        const auto connection = QObject::connect(
            input.get(), &RyAirInput::controlDecided, input.get(),
            [&](quint64 ticket, const QString&, bool granted) {
                std::lock_guard<std::mutex> lock(decidedLock);
                decided.push_back({ticket, granted});
            },
            Qt::DirectConnection);
        int questions = 0;
        for (const char* step = c.steps; *step; ++step) {
            if (*step == '8') {
                input->queueGrantQuestion("ctl");
                ++questions;
            } else if (*step == '9') {
                input->queueRelease("ctl");
            } else {
                input->queueInput(key(*step), "ctl");
            }
        }
        std::vector<quint64> tickets;
        for (int i = 0; i < questions; ++i)
            tickets.push_back(input->handQuestion("ctl", "Ctl", true));
        ASSERT_TRUE(input->waitForQueueIdle(10000));
        QObject::disconnect(connection);
        std::vector<bool> answers;
        for (const quint64 t : tickets)
            for (const auto& [ticket, granted] : decided)
                if (ticket == t)
                    answers.push_back(granted);
        EXPECT_EQ(answers, c.answers);
        EXPECT_EQ(keys(), c.injected);
        EXPECT_EQ(input->controlHolder() == "ctl", c.holdsAtTheEnd);
    }
}

// A crowd of fresh ids fills the bound of questions; the holder's release
// still acts (nothing it sends after it is injected), and a further fresh
// id's question is refused.
TEST_F(RyAirInputQueued, TheHoldersReleaseIsNeverDroppedAtTheBoundOfQuestions)
{
    ASSERT_TRUE(steer("a", "A"));
    for (size_t i = 0; i < RyInputQueue::Bounds{}.control; ++i)
        ASSERT_NE(input->queueGrantQuestion(QStringLiteral("fresh%1").arg(i)), 0u);
    EXPECT_EQ(input->queueGrantQuestion("one-more"), 0u) << "a question past the bound was queued";
    input->queueInput(key('K'), "a");
    input->queueRelease("a");
    input->queueInput(key('L'), "a");
    // The questions of the crowd still wait (nobody handed them).
    ASSERT_TRUE(pumpUntil([&] { return input->controlHolder().isEmpty(); }, 10000))
        << "the holder's command 9 was dropped";
    input->queueInput(key('M'), "a");
    for (size_t i = 0; i < RyInputQueue::Bounds{}.control; ++i)
        input->revokeControl(QStringLiteral("fresh%1").arg(i));
    ASSERT_TRUE(input->waitForQueueIdle(10000));
    EXPECT_EQ(keys(), std::vector<int>{'K'});
}

// Four askers queue their whole share of input behind questions nobody
// answers yet; the holder's keys still all act.
TEST_F(RyAirInputQueued, InputOfSendersThatWaitForAnAnswerTakesNoRoomFromTheHolder)
{
    ASSERT_TRUE(steer("a", "A"));
    // Held: the worker serves nothing of the askers until they are handed.
    for (const char* asker : {"b", "c", "d", "e"}) {
        input->queueGrantQuestion(asker);
        for (size_t i = 0; i < RyInputQueue::Bounds{}.inputPerSender; ++i)
            input->queueInput(key('X'), asker);
    }
    fake->keyCalls.clear();
    for (int i = 0; i < 200; ++i)
        input->queueInput(key('K'), "a");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (fake->keyCallCount.load() < 200 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(fake->keyCallCount.load(), 200) << "the holder's keys were dropped";
    input->revokeControl("b");
    input->revokeControl("c");
    input->revokeControl("d");
    input->revokeControl("e");
    ASSERT_TRUE(input->waitForQueueIdle(10000));
    EXPECT_EQ(keys(), std::vector<int>(200, 'K'));
}

// The holder types a long text; while its first slice is typed, its
// control is revoked. The rest of the text is not typed, and what the
// text held goes up before anything else.
TEST_F(RyAirInputQueued, AChangeOfControlComesBetweenTheSlicesOfAText)
{
    ASSERT_TRUE(steer("a", "A"));
    fake->currentLayout = {{u'x', 0x58}};
    std::mutex gate;
    std::condition_variable opened;
    bool typing = false, open = false;
    fake->onSendKeys = [&] {
        std::unique_lock<std::mutex> lock(gate);
        typing = true;
        opened.notify_all();
        opened.wait_for(lock, std::chrono::seconds(10), [&] { return open; });
    };
    input->queueInput(message(12, QJsonObject{{"text", QString(RyAirInput::MaxTextUnits, QChar('x'))}}), "a");
    {
        std::unique_lock<std::mutex> lock(gate);
        ASSERT_TRUE(opened.wait_for(lock, std::chrono::seconds(10), [&] { return typing; }));
    }
    input->revokeControl("a");
    {
        std::lock_guard<std::mutex> lock(gate);
        open = true;
        opened.notify_all();
    }
    ASSERT_TRUE(input->waitForQueueIdle(10000));
    fake->onSendKeys = nullptr;
    EXPECT_EQ(fake->keyCallCount.load(), 1) << "the text went on after its sender's control ended";
    EXPECT_LT(keys().size(), 2u * RyAirInput::MaxTextUnits) << "the text was typed whole, in one go";
    EXPECT_TRUE(input->controlHolder().isEmpty());
}

// 20,000 moves that queue up while the worker is held (at ctl's own
// request, answered last), with a press, a key and a text among them.
TEST_F(RyAirInputQueued, AFloodOfMovesReachesTheDesktopAsItsNewestPositionsWithEverythingElseInOrder)
{
    input->queueGrantQuestion("ctl");
    for (int i = 1; i <= 20000; ++i) {
        const int x = i * 2559 / 20000;
        switch (i) {
        case 5000:
            input->queueInput(message(1, at(x, 700, 1)), "ctl");
            break;
        case 10000:
            input->queueInput(key('K'), "ctl");
            break;
        case 15000:
            input->queueInput(message(12, QJsonObject{{"text", "t"}}), "ctl");
            break;
        default:
            input->queueInput(message(2, at(x, i == 20000 ? 1439 : 700)), "ctl");
            break;
        }
    }
    input->handQuestion("ctl", QString(), true);
    ASSERT_TRUE(input->waitForQueueIdle(10000));
    EXPECT_EQ(fake->order,
              (std::vector<std::string>{"move", "move", "press", "move", "key", "move", "text", "move"}));
    ASSERT_FALSE(fake->mice.empty());
    EXPECT_EQ(fake->mice.back().dx, 65535) << "the last move is not where the pointer ends";
    EXPECT_EQ(fake->mice.back().dy, 65535);
    EXPECT_EQ(keys(), (std::vector<int>{'K', 0, 0}));
}

// Moves one a millisecond for 600 ms: the cursor is looked at a few times
// a second, and a shape that changes after the last move is still told.
TEST_F(RyAirInputQueued, TheCursorIsLookedAtAFewTimesASecondAndAChangeAfterTheLastMoveIsTold)
{
    fake->shownKind = static_cast<int>(Kind::Arrow);
    ASSERT_TRUE(steer("ctl"));
    QElapsedTimer t;
    t.start();
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 600; ++i) {
        std::this_thread::sleep_until(start + std::chrono::milliseconds(i));
        input->queueInput(message(2, at(i % 2000, 500)), "ctl");
    }
    ASSERT_TRUE(input->waitForQueueIdle(10000));
    fake->shownKind = static_cast<int>(Kind::IBeam);
    EXPECT_TRUE(pumpUntil([&] { return reports() == std::vector<int>{4}; }, 3000))
        << "the shape shown after the last move was not told";
    const qint64 elapsed = t.elapsed();
    EXPECT_GE(fake->cursorLooks.load(), 2);
    EXPECT_LE(fake->cursorLooks.load(), elapsed / RyAirInput::CursorLookIntervalMs + 3)
        << "looked at " << fake->cursorLooks.load() << " times in " << elapsed << " ms";
    for (const auto& s : channel.sent)
        EXPECT_EQ(s.to, "ctl");
}

TEST_F(RyAirInputQueued, ASendersCursorShapesReachItsCellOnTheObjectsThreadMergedIntoTheNewest)
{
    QObject cell;
    std::vector<int> shown;
    Qt::HANDLE shownOn = nullptr;
    input->addControlWidget(&cell, "pc", QRect(0, 0, 100, 100), [&](int c) {
        shown.push_back(c);
        shownOn = QThread::currentThreadId();
    });
    // Shapes that arrive before the cell showed the one before merge into
    // the newest; a user without a cell posts nothing. What is posted to
    // this object's thread is counted: a flood of shapes must not become
    // a flood of posted calls, whatever is shown in the end.
    struct PostedCalls : QObject {
        int count = 0;
        bool eventFilter(QObject*, QEvent* e) override
        {
            count += e->type() == QEvent::MetaCall;
            return false;
        }
    } posted;
    input->installEventFilter(&posted);
    std::thread receiving([&] {
        input->queueInput(message(14, QJsonObject{{"cursor", 13}}), "pc");
        for (int i = 0; i < 1000; ++i)
            input->queueInput(message(14, QJsonObject{{"cursor", 4}}), "stranger");
        input->queueInput(message(14, QJsonObject{{"cursor", 2}}), "pc");
    });
    receiving.join();
    EXPECT_TRUE(shown.empty());
    EXPECT_TRUE(pumpUntil([&] { return !shown.empty(); }, 3000));
    QCoreApplication::processEvents();
    EXPECT_EQ(shown, std::vector<int>{2});
    EXPECT_EQ(shownOn, QThread::currentThreadId());
    EXPECT_EQ(posted.count, 1) << "shapes posted one call each, or a user without a cell posted";
    EXPECT_TRUE(fake->nothingInjected());
    input->removeEventFilter(&posted);
    input->removeControlWidget("pc");
}

}  // namespace
