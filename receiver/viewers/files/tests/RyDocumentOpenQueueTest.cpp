// The line of files handed to the desktop: one open per sender at a time,
// a few in all, the programs that still run bounded, one waiting request
// per sender served in the senders' turn (a sender whose request waits is
// refused, never replaced), a full line that refuses the newcomer instead
// of dropping one it took, the room's clicks each opened at once or waiting
// first, a sender that leaves losing its place, and a file opened a moment
// ago not opened again.
#include "RyDocumentOpenQueue.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <vector>

namespace {

using Answer = RyDocumentOpenQueue::Answer;

// Opens that were started: the desktop's answer and the end of the program
// each wait for the test.
struct Desktop {
    explicit Desktop(int maxWaiting = RyDocumentOpenQueue::kMaxWaiting)
        : queue(
              [this](const QString& path, std::function<void()> decided, std::function<void()> ended) {
                  started << path;
                  deciding[path] = std::move(decided);
                  showing[path] = std::move(ended);
              },
              [this] { return now; }, maxWaiting)
    {
    }

    QStringList started;
    std::map<QString, std::function<void()>> deciding;
    std::map<QString, std::function<void()>> showing;
    qint64 now = 0;
    RyDocumentOpenQueue queue;

    // The desktop answered for path; its viewer still runs.
    void decide(const QString& path)
    {
        auto decided = deciding.at(path);
        deciding.erase(path);
        decided();
    }
    // The program started for path has gone.
    void end(const QString& path)
    {
        deciding.erase(path);
        auto ended = showing.at(path);
        showing.erase(path);
        ended();
    }
    // Ends whatever runs until nothing is left.
    void drain()
    {
        for (int guard = 0; !showing.empty() && guard < 10000; ++guard)
            end(showing.begin()->first);
    }
};

// A sender's file; a name with a slash names another's ("who/name").
QString file(const char* who, const char* name)
{
    if (QString(name).contains('/'))
        return QString("/f/%1").arg(name);
    return QString("/f/%1/%2").arg(who, name);
}

TEST(RyDocumentOpenQueue, TheLineAsACrowdAndAVictimUseIt)
{
    struct Step {
        char op;           // a ask, d the desktop answers, e the program ends, l the sender leaves
        const char* who;   // a sender ("room": the room's own key)
        const char* name;  // the file (a, d, e)
        Answer answer;     // what an ask gets
    };
    const Answer T = Answer::Taken, B = Answer::Busy, D = Answer::Duplicate;
    struct Case {
        const char* what;
        int maxWaiting;
        std::vector<Step> steps;
        QStringList startedAfterAll;  // once everything that runs has ended
    } cases[] = {
        {"each sender waits its turn: while its request waits, a sender's newer ones are refused",
         10,
         {{'a', "c1", "1", T}, {'a', "c2", "1", T}, {'a', "c3", "1", T}, {'a', "c1", "2", T},
          {'a', "v", "doc", T}, {'a', "c2", "2", T}, {'a', "c1", "3", B}, {'a', "c1", "4", B},
          {'a', "c1", "2", D}, {'e', "c1", "1", T}, {'a', "c1", "5", T}, {'e', "c2", "1", T},
          {'e', "c3", "1", T}},
         {file("c1", "1"), file("c2", "1"), file("c3", "1"), file("c1", "2"), file("v", "doc"), file("c2", "2"),
          file("c1", "5")}},
        {"one sender is not opened twice at once, others go past it",
         10,
         {{'a', "c1", "1", T}, {'a', "c1", "2", T}, {'a', "c2", "1", T}, {'d', "c2", "1", T},
          {'a', "c2", "2", T}},
         {file("c1", "1"), file("c2", "1"), file("c2", "2"), file("c1", "2")}},
        {"a full line refuses the newcomer and keeps what it took; a sender whose request waits is refused; "
         "the room's clicks open at once past the senders' limits",
         2,
         {{'a', "c1", "1", T}, {'a', "c2", "1", T}, {'a', "c3", "1", T}, {'a', "c4", "1", T},
          {'a', "c5", "1", T}, {'a', "v", "doc", B}, {'a', "c4", "2", B}, {'a', "v", "doc", B},
          {'a', "room", "r", T}, {'a', "room", "s", T}, {'a', "room", "r", D}},
         {file("c1", "1"), file("c2", "1"), file("c3", "1"), file("room", "r"), file("room", "s"),
          file("c4", "1"), file("c5", "1")}},
        {"a place that frees is there for the next to ask",
         1,
         {{'a', "c1", "1", T}, {'a', "c2", "1", T}, {'a', "c3", "1", T}, {'a', "c4", "1", T},
          {'a', "v", "doc", B}, {'d', "c1", "1", T}, {'a', "v", "doc", T}, {'a', "c5", "1", B}},
         {file("c1", "1"), file("c2", "1"), file("c3", "1"), file("c4", "1"), file("v", "doc")}},
        {"a sender that leaves loses its place, what runs for it runs on",
         10,
         {{'a', "c1", "1", T}, {'a', "c2", "1", T}, {'a', "c3", "1", T}, {'a', "v", "doc", T},
          {'a', "c4", "1", T}, {'l', "v", "", T}, {'l', "c1", "", T}, {'a', "c1", "2", T}},
         {file("c1", "1"), file("c2", "1"), file("c3", "1"), file("c4", "1"), file("c1", "2")}},
        {"the room asks for a file that waits for its sender: it goes first and stays when the sender leaves",
         10,
         {{'a', "c1", "1", T}, {'a', "c2", "1", T}, {'a', "c3", "1", T}, {'a', "c4", "1", T},
          {'a', "v", "doc", T}, {'a', "room", "v/doc", T}, {'a', "v", "doc", D}, {'l', "v", "", T}},
         {file("c1", "1"), file("c2", "1"), file("c3", "1"), file("v", "doc"), file("c4", "1")}},
        {"a file being opened, waiting or still shown is not asked for again",
         10,
         {{'a', "c1", "1", T}, {'a', "c1", "1", D}, {'d', "c1", "1", T}, {'a', "c1", "1", D},
          {'a', "c2", "1", T}, {'a', "c3", "1", T}, {'a', "c4", "1", T}, {'a', "c5", "1", T},
          {'a', "c5", "1", D}},
         {file("c1", "1"), file("c2", "1"), file("c3", "1"), file("c4", "1"), file("c5", "1")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Desktop d(c.maxWaiting);
        bool roomAsked = false;
        for (const Step& s : c.steps) {
            const QString who = QString(s.who) == "room" ? RyDocumentOpenQueue::roomKey() : QString(s.who);
            switch (s.op) {
            case 'a':
                EXPECT_EQ(d.queue.request(who, file(s.who, s.name)), s.answer) << s.who << " " << s.name;
                break;
            case 'd':
                d.decide(file(s.who, s.name));
                break;
            case 'e':
                d.end(file(s.who, s.name));
                break;
            case 'l':
                d.queue.forget(who);
                break;
            }
            // The room's clicks come on top of the senders' few.
            roomAsked = roomAsked || QString(s.who) == "room";
            EXPECT_LE(d.queue.running(), roomAsked ? RyDocumentOpenQueue::kMaxProcesses : RyDocumentOpenQueue::kMaxRunning);
            EXPECT_LE(d.queue.processes(), RyDocumentOpenQueue::kMaxProcesses);
            EXPECT_LE(d.queue.waiting(), c.maxWaiting + RyDocumentOpenQueue::kMaxRoomWaiting);
        }
        d.drain();
        EXPECT_EQ(d.started, c.startedAfterAll);
        EXPECT_EQ(d.queue.waiting(), 0);
        EXPECT_EQ(d.queue.processes(), 0);
    }
}

// A crowd of senders asks on and on, each for ever new files; a sender
// asks once. Whatever was taken is opened, the one sender's request among
// them, in its turn; what was not was refused.
TEST(RyDocumentOpenQueue, ARequestThatWasTakenIsOpenedWhateverACrowdAsks)
{
    for (const int maxWaiting : {4, RyDocumentOpenQueue::kMaxWaiting}) {
        SCOPED_TRACE(maxWaiting);
        Desktop d(maxWaiting);
        QStringList taken;
        int busy = 0;
        bool victimAsked = false;
        Answer victim = Answer::Duplicate;
        for (int round = 0; round < 40; ++round) {
            for (int c = 0; c < 60; ++c) {
                const QString who = QString("c%1").arg(c);
                const QString path = QString("/f/%1/%2.pdf").arg(who).arg(round);
                const Answer a = d.queue.request(who, path);
                busy += a == Answer::Busy ? 1 : 0;
                if (a == Answer::Taken)
                    taken << path;
                if (c == 30 && round == 3 && !victimAsked) {
                    victimAsked = true;
                    victim = d.queue.request("v", "/f/v/doc.pdf");
                }
            }
            // The desktop serves a few each round.
            for (int i = 0; i < 2 && !d.showing.empty(); ++i)
                d.end(d.showing.begin()->first);
        }
        ASSERT_TRUE(victimAsked);
        if (maxWaiting == RyDocumentOpenQueue::kMaxWaiting) {
            EXPECT_EQ(victim, Answer::Taken) << "sixty senders and one more filled a line meant for them all";
        }
        d.drain();
        if (victim == Answer::Taken)
            EXPECT_TRUE(d.started.contains("/f/v/doc.pdf")) << "taken, then never opened";
        else
            EXPECT_EQ(victim, Answer::Busy);
        // Every request that was taken was opened: none was pushed out,
        // by another sender or by a newer one of its own.
        for (const QString& path : taken)
            EXPECT_TRUE(d.started.contains(path)) << qPrintable(path);
        EXPECT_EQ(d.started.size(), taken.size() + (victim == Answer::Taken ? 1 : 0));
        if (maxWaiting == 4) {
            EXPECT_GT(busy, 0) << "the small line was never full";
        }
    }
}

// The room's clicks while viewers stay open: each starts at once until the
// most programs run, then each waits, ahead of the senders and in the
// order clicked, a few at most; a closed viewer lets the first of them
// start. A file a sender's request waits with, clicked by the room, is the
// room's and is opened though the sender leaves.
TEST(RyDocumentOpenQueue, TheRoomsClicksOpenAtOnceOrWaitFirstAndBounded)
{
    Desktop d;
    const QString room = RyDocumentOpenQueue::roomKey();
    const auto roomFile = [](int i) { return QString("/f/u/r%1.pdf").arg(i); };
    for (int i = 0; i < RyDocumentOpenQueue::kMaxProcesses; ++i) {
        ASSERT_EQ(d.queue.request(room, roomFile(i)), Answer::Taken) << i;
        EXPECT_FALSE(d.queue.waits(roomFile(i))) << i;
        EXPECT_EQ(d.started.size(), i + 1) << "a room's click did not start at once";
    }
    // Every viewer stays.
    for (int guard = 0; !d.deciding.empty() && guard < 100; ++guard)
        d.decide(d.deciding.begin()->first);
    EXPECT_EQ(d.queue.request("c1", "/f/c1/a.pdf"), Answer::Taken);
    EXPECT_EQ(d.queue.request("v", "/f/v/doc.pdf"), Answer::Taken);
    EXPECT_TRUE(d.queue.waits("/f/v/doc.pdf"));
    int roomWaiting = 0;
    for (int i = RyDocumentOpenQueue::kMaxProcesses; i < RyDocumentOpenQueue::kMaxProcesses + 20; ++i) {
        const Answer a = d.queue.request(room, roomFile(i));
        if (roomWaiting < RyDocumentOpenQueue::kMaxRoomWaiting) {
            EXPECT_EQ(a, Answer::Taken) << i;
            EXPECT_TRUE(d.queue.waits(roomFile(i))) << i;
            ++roomWaiting;
        } else {
            EXPECT_EQ(a, Answer::Busy) << i;
            EXPECT_FALSE(d.queue.waits(roomFile(i))) << i;
        }
    }
    EXPECT_EQ(d.started.size(), RyDocumentOpenQueue::kMaxProcesses);
    // The room clicks the file that waits for v, and v leaves: still opened.
    // (The room's line is full, so it stays v's place in the line.)
    EXPECT_EQ(d.queue.request(room, "/f/v/doc.pdf"), Answer::Duplicate);
    // A viewer closes: the room's first waiting click starts.
    d.end(roomFile(0));
    EXPECT_EQ(d.started.last(), roomFile(RyDocumentOpenQueue::kMaxProcesses));
    EXPECT_EQ(d.queue.request(room, "/f/v/doc.pdf"), Answer::Taken);
    d.queue.forget("v");
    d.drain();
    QStringList expected;
    for (int i = 0; i < RyDocumentOpenQueue::kMaxProcesses + RyDocumentOpenQueue::kMaxRoomWaiting; ++i)
        expected << roomFile(i);
    expected << "/f/v/doc.pdf"
             << "/f/c1/a.pdf";
    EXPECT_EQ(d.started, expected);
    EXPECT_LE(d.queue.processes(), RyDocumentOpenQueue::kMaxProcesses);
}

TEST(RyDocumentOpenQueue, ProgramsThatStillRunAreBounded)
{
    Desktop d;
    for (int i = 0; i < 30; ++i)
        EXPECT_EQ(d.queue.request(QString("c%1").arg(i), QString("/f/c%1/a.pdf").arg(i)), Answer::Taken);
    // The desktop answers for each as it starts, and each viewer stays.
    for (int guard = 0; !d.deciding.empty() && guard < 100; ++guard)
        d.decide(d.deciding.begin()->first);
    EXPECT_EQ(d.started.size(), RyDocumentOpenQueue::kMaxProcesses);
    EXPECT_EQ(d.queue.processes(), RyDocumentOpenQueue::kMaxProcesses);
    EXPECT_EQ(d.queue.running(), 0);
    EXPECT_EQ(d.queue.waiting(), 30 - RyDocumentOpenQueue::kMaxProcesses);
    // Long after: still shown, so still counted and not opened again.
    d.now += 100 * RyDocumentOpenQueue::kRecentMs;
    EXPECT_EQ(d.queue.request("c0", "/f/c0/a.pdf"), Answer::Duplicate);
    // A viewer that is closed makes room for one more.
    d.end(d.started.first());
    EXPECT_EQ(d.started.size(), RyDocumentOpenQueue::kMaxProcesses + 1);
    EXPECT_EQ(d.started.last(), QString("/f/c%1/a.pdf").arg(RyDocumentOpenQueue::kMaxProcesses));
    d.drain();
    EXPECT_EQ(d.started.size(), 30);
}

TEST(RyDocumentOpenQueue, AFileAskedForAgainAndAgainIsOpenedOnce)
{
    Desktop d;
    int taken = 0;
    for (int i = 0; i < 150; ++i)
        taken += d.queue.request("u1", "/f/u1/a.pdf") == Answer::Taken ? 1 : 0;
    EXPECT_EQ(taken, 1);
    EXPECT_EQ(d.started, QStringList({"/f/u1/a.pdf"}));
    // The desktop takes its time to open it: still left out meanwhile, and
    // "a moment ago" counts from its answer, not from the start.
    d.now += 2 * RyDocumentOpenQueue::kRecentMs;
    EXPECT_EQ(d.queue.request("u1", "/f/u1/a.pdf"), Answer::Duplicate);
    // Answered and gone a moment ago: still left out, then asked for anew.
    d.end("/f/u1/a.pdf");
    d.now += RyDocumentOpenQueue::kRecentMs - 1;
    EXPECT_EQ(d.queue.request("u1", "/f/u1/a.pdf"), Answer::Duplicate);
    d.now += 1;
    EXPECT_EQ(d.queue.request("u1", "/f/u1/a.pdf"), Answer::Taken);
    EXPECT_EQ(d.started.size(), 2);
    // An open told twice (a launcher's mistake) counts once.
    auto decided = d.deciding.at("/f/u1/a.pdf");
    auto ended = d.showing.at("/f/u1/a.pdf");
    d.end("/f/u1/a.pdf");
    decided();
    ended();
    EXPECT_EQ(d.queue.running(), 0);
    EXPECT_EQ(d.queue.processes(), 0);
}

TEST(RyDocumentOpenQueue, AnOpenThatEndsBeforeItsStartReturnsLetsTheNextStart)
{
    QStringList started;
    RyDocumentOpenQueue queue([&](const QString& path, std::function<void()> decided, std::function<void()> ended) {
        started << path;
        decided();
        ended();
    });
    EXPECT_EQ(queue.request("u1", "/f/u1/a.pdf"), Answer::Taken);
    EXPECT_EQ(queue.request("u1", "/f/u1/b.pdf"), Answer::Taken);
    EXPECT_EQ(queue.request("u1", "/f/u1/a.pdf"), Answer::Duplicate);
    EXPECT_EQ(started, QStringList({"/f/u1/a.pdf", "/f/u1/b.pdf"}));
    EXPECT_EQ(queue.running(), 0);
    EXPECT_EQ(queue.processes(), 0);
}

}  // namespace
