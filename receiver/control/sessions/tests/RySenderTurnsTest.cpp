// The sender turns: one sender's backlog delays another's message by one
// turn, each sender's own entries keep their order whatever thread pushes
// them, and a long pass gives the thread's other events their go.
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

}  // namespace
