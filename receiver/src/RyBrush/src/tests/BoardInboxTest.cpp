#include "BoardTestApp.h"
#include "RyBoardInbox.h"

#include <QCoreApplication>
#include <QEvent>
#include <QStringList>
#include <gtest/gtest.h>

namespace {

// Each batch costs costUs on the test's clock; what happens is logged in
// order: batches by their text, "marker" for an event posted meanwhile.
struct InboxRig : QObject {
    qint64 now = 1000000;
    qint64 costUs = 1000;
    QStringList log;
    RyBoardInbox inbox{[this](const QByteArray& b) {
        log << QString::fromLatin1(b.left(8));
        now += costUs;
    }};
    InboxRig()
    {
        inbox.setClock([this] { return now; });
    }
    void customEvent(QEvent*) override { log << "marker"; }
    void postMarker() { QCoreApplication::postEvent(this, new QEvent(QEvent::User)); }
    bool take(int n) { return inbox.take(QByteArray::number(n)); }
    void settle()
    {
        for (int i = 0; i < 100 && inbox.pending() > 0; ++i)
            QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents();
    }
};

QStringList numbers(int from, int to)
{
    QStringList out;
    for (int i = from; i <= to; ++i)
        out << QString::number(i);
    return out;
}

class BoardInbox : public ::testing::Test {
protected:
    static void SetUpTestSuite() { BoardTestApp::offscreen(); }
};

TEST_F(BoardInbox, BatchesGoThroughAtOnceWhileASliceLastsThenWait)
{
    InboxRig rig;
    const int perSlice = int(RyBoardInbox::kSliceUs / rig.costUs);
    for (int i = 0; i < perSlice + 3; ++i)
        EXPECT_TRUE(rig.take(i));
    EXPECT_EQ(rig.log, numbers(0, perSlice - 1)) << "a slice's worth at once";
    EXPECT_EQ(rig.inbox.pending(), 3);
    rig.settle();
    EXPECT_EQ(rig.log, numbers(0, perSlice + 2)) << "the rest in order";
    EXPECT_EQ(rig.inbox.pending(), 0);
}

// What the main thread was given meanwhile runs between two slices: a
// burst never holds it up by more than a slice.
TEST_F(BoardInbox, WhatWasPostedMeanwhileRunsBetweenSlices)
{
    InboxRig rig;
    const int perSlice = int(RyBoardInbox::kSliceUs / rig.costUs);
    for (int i = 0; i < 4 * perSlice; ++i)
        rig.take(i);
    rig.postMarker();
    rig.settle();
    QStringList expected = numbers(0, 2 * perSlice - 1);
    expected << "marker" << numbers(2 * perSlice, 4 * perSlice - 1);
    EXPECT_EQ(rig.log, expected);
}

TEST_F(BoardInbox, AfterAPauseBatchesGoThroughAtOnceAgain)
{
    InboxRig rig;
    const int perSlice = int(RyBoardInbox::kSliceUs / rig.costUs);
    for (int i = 0; i < perSlice; ++i)
        rig.take(i);
    rig.now += RyBoardInbox::kSliceUs + 1;
    rig.take(99);
    EXPECT_EQ(rig.log.last(), "99");
    EXPECT_EQ(rig.inbox.pending(), 0);
}

TEST_F(BoardInbox, WhatWaitsIsBoundedAndClearingDropsIt)
{
    InboxRig rig;
    rig.costUs = RyBoardInbox::kSliceUs;  // one batch fills a slice
    rig.take(0);
    const QByteArray big(int(RyBoardInbox::kMaxPendingBytes / 4), 'x');
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(rig.inbox.take(big)) << i;
    EXPECT_FALSE(rig.inbox.take(big)) << "beyond the bound";
    EXPECT_EQ(rig.inbox.dropped(), 1);
    EXPECT_LE(rig.inbox.pendingBytes(), RyBoardInbox::kMaxPendingBytes);
    rig.inbox.clear();
    EXPECT_EQ(rig.inbox.pending(), 0);
    rig.settle();
    EXPECT_EQ(rig.log, QStringList{"0"}) << "nothing applied after clearing";
}

} // namespace
