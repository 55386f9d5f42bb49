// The line of files handed to the desktop: one open per sender at a time,
// a few in all, the latest request of a sender in place of one that waits,
// a bounded line, and a file opened a moment ago not opened again.
#include "RyDocumentOpenQueue.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <vector>

namespace {

// Opens that were started and have not ended, by path; the test ends them.
struct Desktop {
    QStringList started;
    std::map<QString, std::function<void()>> running;
    qint64 now = 0;

    RyDocumentOpenQueue queue{[this](const QString& path, std::function<void()> done) {
                                  started << path;
                                  running[path] = std::move(done);
                              },
                              [this] { return now; }};

    void end(const QString& path)
    {
        auto done = running.at(path);
        running.erase(path);
        done();
    }
};

TEST(RyDocumentOpenQueue, AFileAskedForAgainAndAgainIsOpenedOnce)
{
    Desktop d;
    int accepted = 0;
    for (int i = 0; i < 150; ++i)
        accepted += d.queue.request("u1", "/f/u1/a.pdf") ? 1 : 0;
    EXPECT_EQ(accepted, 1);
    EXPECT_EQ(d.started, QStringList({"/f/u1/a.pdf"}));
    // The desktop takes its time to open it: still left out meanwhile, and
    // "a moment ago" counts from the end of the open, not from its start.
    d.now += 2 * RyDocumentOpenQueue::kRecentMs;
    EXPECT_FALSE(d.queue.request("u1", "/f/u1/a.pdf"));
    // Ended a moment ago: still left out, then asked for anew.
    d.end("/f/u1/a.pdf");
    d.now += RyDocumentOpenQueue::kRecentMs - 1;
    EXPECT_FALSE(d.queue.request("u1", "/f/u1/a.pdf"));
    d.now += 1;
    EXPECT_TRUE(d.queue.request("u1", "/f/u1/a.pdf"));
    EXPECT_EQ(d.started.size(), 2);
    // An open that ends twice (a launcher's mistake) counts once.
    auto done = d.running.at("/f/u1/a.pdf");
    d.end("/f/u1/a.pdf");
    done();
    EXPECT_EQ(d.queue.running(), 0);
}

TEST(RyDocumentOpenQueue, OneOpenPerSenderTheLatestWaitingInPlaceOfTheEarlier)
{
    Desktop d;
    EXPECT_TRUE(d.queue.request("u1", "/f/u1/a.pdf"));
    EXPECT_TRUE(d.queue.request("u1", "/f/u1/b.pdf"));
    EXPECT_TRUE(d.queue.request("u1", "/f/u1/c.pdf"));
    // A second sender is not held up by the first.
    EXPECT_TRUE(d.queue.request("u2", "/f/u2/x.pdf"));
    EXPECT_EQ(d.started, QStringList({"/f/u1/a.pdf", "/f/u2/x.pdf"}));
    EXPECT_EQ(d.queue.waiting(), 1);
    d.end("/f/u1/a.pdf");
    EXPECT_EQ(d.started, QStringList({"/f/u1/a.pdf", "/f/u2/x.pdf", "/f/u1/c.pdf"}));
    d.end("/f/u1/c.pdf");
    d.end("/f/u2/x.pdf");
    EXPECT_EQ(d.queue.running(), 0);
    EXPECT_EQ(d.queue.waiting(), 0);
}

TEST(RyDocumentOpenQueue, AFewRunAtOnceAndTheLineIsBounded)
{
    Desktop d;
    constexpr int kSenders = 40;
    for (int i = 0; i < kSenders; ++i)
        d.queue.request(QString("u%1").arg(i), QString("/f/u%1/a.pdf").arg(i));
    EXPECT_EQ(d.queue.running(), RyDocumentOpenQueue::kMaxRunning);
    EXPECT_EQ(d.queue.waiting(), RyDocumentOpenQueue::kMaxWaiting);
    // The oldest that waited went first: the newest are still to come.
    while (!d.running.empty()) {
        EXPECT_LE(int(d.running.size()), RyDocumentOpenQueue::kMaxRunning);
        d.end(d.running.begin()->first);
    }
    const int opened = RyDocumentOpenQueue::kMaxRunning + RyDocumentOpenQueue::kMaxWaiting;
    ASSERT_EQ(d.started.size(), opened);
    EXPECT_EQ(d.started.last(), QString("/f/u%1/a.pdf").arg(kSenders - 1));
    EXPECT_FALSE(d.started.contains(QString("/f/u%1/a.pdf").arg(RyDocumentOpenQueue::kMaxRunning)));
}

TEST(RyDocumentOpenQueue, AnOpenThatEndsBeforeItsStartReturnsLetsTheNextStart)
{
    QStringList started;
    RyDocumentOpenQueue queue([&](const QString& path, std::function<void()> done) {
        started << path;
        done();
    });
    EXPECT_TRUE(queue.request("u1", "/f/u1/a.pdf"));
    EXPECT_TRUE(queue.request("u1", "/f/u1/b.pdf"));
    EXPECT_FALSE(queue.request("u1", "/f/u1/a.pdf"));
    EXPECT_EQ(started, QStringList({"/f/u1/a.pdf", "/f/u1/b.pdf"}));
    EXPECT_EQ(queue.running(), 0);
}

}  // namespace
