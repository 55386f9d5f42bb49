// The sender turns: one sender's backlog delays another's message by one
// turn, each sender's own entries keep their order whatever thread pushes
// them, a long pass gives the thread's other events their go, what waits
// is bounded per sender and in all (with a reserve for keep-alives and
// leaves), and a held sender's entries wait for its release.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMetaObject>

#include <thread>
#include <vector>

#include "RySenderTurns.h"

namespace {

QCoreApplication* app()
{
    static int argc = 1;
    static char name[] = "RySenderTurnsTest";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* a = new QCoreApplication(argc, argv);
    return a;
}

// Serves posted events until pred holds or two seconds went by.
template <typename Pred>
bool serveUntil(Pred pred)
{
    QElapsedTimer t;
    t.start();
    while (!pred() && t.elapsed() < 2000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return pred();
}

struct Served {
    QString sender;
    int seq;
};

TEST(RySenderTurns, ABacklogOfOneSenderDelaysAnothersMessageByOneTurn)
{
    app();
    RySenderTurns turns;
    std::vector<Served> served;
    const int flood = 300;
    for (int i = 0; i < flood; ++i)
        turns.push("flooder", [&served, i] { served.push_back({"flooder", i}); });
    turns.push("observer", [&served] { served.push_back({"observer", 0}); });
    turns.push("observer", [&served] { served.push_back({"observer", 1}); });
    ASSERT_TRUE(serveUntil([&] { return served.size() == size_t(flood + 2); }));
    // Round one: the flooder's first, the observer's first; round two the
    // same; then the flooder's backlog alone.
    ASSERT_EQ(served[1].sender, "observer");
    EXPECT_EQ(served[1].seq, 0);
    ASSERT_EQ(served[3].sender, "observer");
    EXPECT_EQ(served[3].seq, 1);
    int next = 0;
    for (const Served& s : served) {
        if (s.sender == "flooder")
            EXPECT_EQ(s.seq, next++) << "the flooder's own order";
    }
    EXPECT_EQ(next, flood);
    EXPECT_EQ(turns.waiting(), 0u);
}

TEST(RySenderTurns, EntriesPushedOnOtherThreadsRunHereInEachSendersOrder)
{
    app();
    RySenderTurns turns;
    const int senders = 4, each = 2000;
    std::vector<std::vector<int>> seen(senders);
    bool elsewhere = false;
    const std::thread::id here = std::this_thread::get_id();
    std::vector<std::thread> pushers;
    for (int s = 0; s < senders; ++s) {
        pushers.emplace_back([&, s] {
            for (int i = 0; i < each; ++i)
                turns.push(QString("sender-%1").arg(s), [&, s, i] {
                    if (std::this_thread::get_id() != here)
                        elsewhere = true;
                    seen[s].push_back(i);
                });
        });
    }
    // Served while they push, too.
    auto total = [&] {
        size_t n = 0;
        for (const auto& v : seen)
            n += v.size();
        return n;
    };
    const bool all = serveUntil([&] { return total() == size_t(senders * each); });
    for (auto& p : pushers)
        p.join();
    ASSERT_TRUE(all || serveUntil([&] { return total() == size_t(senders * each); }));
    EXPECT_FALSE(elsewhere) << "an entry ran on the pushing thread";
    for (int s = 0; s < senders; ++s)
        for (int i = 0; i < each; ++i)
            ASSERT_EQ(seen[s][i], i) << "sender " << s;
}

// A pass that has used its slice lets what else was posted meanwhile go
// before the rest of the backlog (painting, timers, another object's work).
TEST(RySenderTurns, APassThatUsedItsSliceLetsTheThreadsOtherEventsGoFirst)
{
    app();
    RySenderTurns turns;
    turns.setSliceMs(0);  // every entry uses up the slice
    std::vector<QString> order;
    QObject other;
    for (int i = 0; i < 10; ++i)
        turns.push("flooder", [&, i] {
            order.push_back(QString("entry-%1").arg(i));
            if (i == 0)
                QMetaObject::invokeMethod(&other, [&] { order.push_back("other"); }, Qt::QueuedConnection);
        });
    ASSERT_TRUE(serveUntil([&] { return order.size() == 11u; }));
    ASSERT_EQ(order[0], "entry-0");
    EXPECT_EQ(order[1], "other") << "the backlog went on before the thread's other event";
}

// Each bound refuses what would pass it, and only that: a table of the
// bound, the pushes that fill it, and what is refused then.
TEST(RySenderTurns, EachBoundRefusesWhatWouldPassItAndNothingElse)
{
    app();
    using Class = RySenderTurns::Class;
    constexpr size_t kOver = RySenderTurns::kEntryOverhead;
    struct Case {
        const char* name;
        RySenderTurns::Bounds bounds;
        int senders;       // fill from sender-0 .. sender-(senders-1), in turn
        int fill;          // pushes that are taken
        size_t bytes;      // payload of each
        bool otherTaken;   // a push of a new sender after the fill is taken
    };
    auto bounds = [](size_t perEntries, size_t perBytes, size_t entries, size_t bytes) {
        RySenderTurns::Bounds b;
        b.entriesPerSender = perEntries;
        b.bytesPerSender = perBytes;
        b.entries = entries;
        b.bytes = bytes;
        b.smallEntries = 0;  // no share past the bound of all here
        b.smallBytes = 0;
        return b;
    };
    const Case cases[] = {
        {"entries of one sender", bounds(10, 1 << 20, 1000, 1 << 24), 1, 10, 0, true},
        {"bytes of one sender", bounds(1000, 10 * (1000 + kOver), 1000, 1 << 24), 1, 10, 1000, true},
        {"entries in all", bounds(1000, 1 << 20, 12, 1 << 24), 3, 12, 0, false},
        {"bytes in all", bounds(1000, 1 << 20, 1000, 12 * (1000 + kOver)), 3, 12, 1000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RySenderTurns turns;
        turns.setBounds(c.bounds);
        int ran = 0;
        for (int i = 0; i < c.fill; ++i)
            ASSERT_TRUE(turns.push(QString("sender-%1").arg(i % c.senders), [&] { ++ran; }, c.bytes)) << i;
        // The next common push of every sender that filled is refused.
        for (int s = 0; s < c.senders; ++s)
            EXPECT_FALSE(turns.push(QString("sender-%1").arg(s), [&] { ++ran; }, c.bytes));
        EXPECT_EQ(turns.push("newcomer", [&] { ++ran; }, c.bytes), c.otherTaken);
        // A keep-alive still passes, in the reserve.
        EXPECT_TRUE(turns.push("sender-0", [&] { ++ran; }, 16, Class::Vital));
        // One that is too large for a keep-alive does not.
        EXPECT_FALSE(turns.push("sender-0", [&] { ++ran; }, 64 * 1024, Class::Vital));
        const int expected = c.fill + (c.otherTaken ? 1 : 0) + 1;
        EXPECT_EQ(turns.waiting(), size_t(expected));
        ASSERT_TRUE(serveUntil([&] { return ran == expected; }));
        EXPECT_EQ(turns.waiting(), 0u);
        EXPECT_EQ(turns.waitingBytes(), 0u);
        // Once served, the sender is taken again.
        EXPECT_TRUE(turns.push("sender-0", [&] { ++ran; }, c.bytes));
        ASSERT_TRUE(serveUntil([&] { return ran == expected + 1; }));
    }
}

// When the flooders filled the bound of all, a sender that holds little
// still gets in, up to a quarter above that bound; one that holds more
// than a small share does not.
TEST(RySenderTurns, PastTheBoundOfAllASenderWithASmallShareStillGetsIn)
{
    app();
    RySenderTurns turns;
    RySenderTurns::Bounds b;
    b.entriesPerSender = 100;
    b.entries = 40;
    b.smallEntries = 2;
    turns.setBounds(b);
    int ran = 0;
    for (int i = 0; i < 40; ++i)
        ASSERT_TRUE(turns.push(QString("flooder-%1").arg(i % 4), [&] { ++ran; }));
    EXPECT_FALSE(turns.push("flooder-0", [&] { ++ran; })) << "a flooder got past the bound of all";
    EXPECT_TRUE(turns.push("observer", [&] { ++ran; }));
    EXPECT_TRUE(turns.push("observer", [&] { ++ran; }));
    EXPECT_FALSE(turns.push("observer", [&] { ++ran; })) << "past its small share";
    // The quarter above the bound is a bound too.
    int crowd = 0;
    for (int i = 0; i < 100; ++i)
        crowd += turns.push(QString("fresh-%1").arg(i), [&] { ++ran; }) ? 1 : 0;
    EXPECT_EQ(crowd, 10 - 2);
    ASSERT_TRUE(serveUntil([&] { return ran == 40 + 2 + crowd; }));
}

// The reserve of keep-alives and leaves has its bound too, per sender.
TEST(RySenderTurns, TheReserveOfKeepAlivesIsBoundedPerSender)
{
    app();
    RySenderTurns turns;
    RySenderTurns::Bounds b;
    b.entriesPerSender = 2;
    b.vitalPerSender = 3;
    turns.setBounds(b);
    int ran = 0;
    int taken = 0;
    for (int i = 0; i < 10; ++i)
        taken += turns.push("flooder", [&] { ++ran; }, 16, RySenderTurns::Class::Vital) ? 1 : 0;
    EXPECT_EQ(taken, 2 + 3);
    EXPECT_TRUE(turns.push("observer", [&] { ++ran; }, 16, RySenderTurns::Class::Vital));
    ASSERT_TRUE(serveUntil([&] { return ran == 6; }));
}

// A held sender's entries wait, in their order, while the others' are
// served; its release serves them.
TEST(RySenderTurns, AHeldSendersEntriesWaitForItsReleaseInTheirOrder)
{
    app();
    RySenderTurns turns;
    std::vector<QString> served;
    turns.push("asker", [&] {
        served.push_back("asker-0");
        turns.hold("asker");  // as a request whose answer waits holds it
    });
    turns.push("asker", [&] { served.push_back("asker-1"); });
    turns.push("asker", [&] { served.push_back("asker-2"); });
    turns.push("other", [&] { served.push_back("other-0"); });
    ASSERT_TRUE(serveUntil([&] { return served.size() == 2u; }));
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    ASSERT_EQ(served.size(), 2u) << "a held sender was served";
    EXPECT_EQ(served[0], "asker-0");
    EXPECT_EQ(served[1], "other-0");
    turns.push("other", [&] { served.push_back("other-1"); });
    ASSERT_TRUE(serveUntil([&] { return served.size() == 3u; }));
    EXPECT_EQ(served[2], "other-1");
    turns.release("asker");
    ASSERT_TRUE(serveUntil([&] { return served.size() == 5u; }));
    EXPECT_EQ(served[3], "asker-1");
    EXPECT_EQ(served[4], "asker-2");
    // A release without a hold changes nothing; a hold of a sender with
    // nothing waiting holds what comes next.
    turns.release("asker");
    turns.hold("idle");
    turns.push("idle", [&] { served.push_back("idle-0"); });
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_EQ(served.size(), 5u);
    turns.release("idle");
    ASSERT_TRUE(serveUntil([&] { return served.size() == 6u; }));
    EXPECT_EQ(turns.waiting(), 0u);
}

}  // namespace
