// The received files' budget on its own: a folder of senders' files of
// known ages and sizes, a disk whose free room is told by the test, and a
// clock the test turns.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <thread>
#include <ostream>

#include "CUploadBudget.h"
#include "RyFilesInUse.h"

inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace {

constexpr qint64 kK = 1000;

struct Seed {
    const char* id;
    const char* name;
    qint64 bytes;
    int ageS;
};

class UploadBudget : public ::testing::Test {
protected:
    void seed(const QList<Seed>& files)
    {
        for (const Seed& s : files) {
            const QString folder = m_dir.path() + "/" + s.id;
            ASSERT_TRUE(QDir().mkpath(folder));
            QFile f(folder + "/" + s.name);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(QByteArray(int(s.bytes), 'x'));
            ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTime().addSecs(-s.ageS), QFileDevice::FileModificationTime));
        }
    }
    // What lies in the folder: "id/name" of every file, sorted.
    QStringList files() const
    {
        QStringList out;
        for (const QString& id : QDir(m_dir.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name))
            for (const QString& name : QDir(m_dir.path() + "/" + id).entryList(QDir::Files, QDir::Name))
                out << id + "/" + name;
        return out;
    }
    qint64 bytesInFolder() const
    {
        qint64 sum = 0;
        for (const QString& f : files())
            sum += QFileInfo(m_dir.path() + "/" + f).size();
        return sum;
    }
    std::unique_ptr<CUploadBudget> make(const CUploadBudget::Limits& limits)
    {
        auto budget = std::make_unique<CUploadBudget>(
            m_dir.path(), limits,
            [this](const QString&) {
                // The disk frees what is removed from the folder.
                if (m_diskFree < 0)
                    return CUploadBudget::Disk{-1, -1};
                return CUploadBudget::Disk{m_diskFree + m_seeded - bytesInFolder(), m_diskTotal};
            },
            [this] { return m_now; });
        budget->setRemoved([this](const QStringList& paths) { m_removed += paths; });
        return budget;
    }

    QTemporaryDir m_dir;
    qint64 m_diskFree = -1;
    qint64 m_diskTotal = -1;
    qint64 m_seeded = 0;  // what lay in the folder when the disk was told
    std::chrono::steady_clock::time_point m_now{std::chrono::hours(1)};
    QStringList m_removed;
};

// Whether room is given, and what is removed for it.
TEST_F(UploadBudget, FilesOfSendersThatLeftGoFirstTheOldestFirst)
{
    struct Case {
        const char* what;
        qint64 budget;
        qint64 freeOnDisk;  // -1: not told
        const char* asker;
        qint64 bytes;
        CUploadBudget::Answer answer;
        QStringList left;   // files that stay
    };
    const QList<Seed> seeds{
        {"gone", "old.png", 30 * kK, 300}, {"gone", "new.png", 30 * kK, 100}, {"gone", "gone.json", 1 * kK, 50},
        {"far", "mid.doc", 30 * kK, 200},  {"here", "h.pdf", 30 * kK, 400},
    };
    const QStringList all{"far/mid.doc", "gone/gone.json", "gone/new.png", "gone/old.png", "here/h.pdf"};
    const Case cases[] = {
        {"room enough", 200 * kK, -1, "here", 50 * kK, CUploadBudget::Answer::Taken, all},
        {"the oldest of those that left goes", 140 * kK, -1, "here", 20 * kK, CUploadBudget::Answer::Taken,
         {"far/mid.doc", "gone/gone.json", "gone/new.png", "here/h.pdf"}},
        {"then the next oldest, of another sender", 140 * kK, -1, "", 50 * kK, CUploadBudget::Answer::Taken,
         {"gone/gone.json", "gone/new.png", "here/h.pdf"}},
        {"a sender's list goes with its last file", 140 * kK, -1, "here", 110 * kK, CUploadBudget::Answer::Taken,
         {"here/h.pdf"}},
        {"nothing of the present sender goes: refused", 100 * kK, -1, "here", 75 * kK,
         CUploadBudget::Answer::Full, {"here/h.pdf"}},
        {"the disk's reserve counts as well", 10000 * kK, 25 * kK, "here", 20 * kK, CUploadBudget::Answer::Taken,
         {"far/mid.doc", "gone/gone.json", "gone/new.png", "here/h.pdf"}},
        {"the sender's share", 10000 * kK, -1, "here", 1000 * kK, CUploadBudget::Answer::SenderFull, all},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QDir(m_dir.path()).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(m_dir.path()));
        seed(seeds);
        m_removed.clear();
        m_diskTotal = 100000 * kK;
        m_diskFree = c.freeOnDisk;
        m_seeded = bytesInFolder();
        CUploadBudget::Limits limits;
        limits.budgetBytes = c.budget;
        limits.reserveBytes = 10 * kK;
        limits.senderBytes = 500 * kK;
        auto budget = make(limits);
        budget->setPresent("here", true);
        EXPECT_EQ(budget->reserve(c.asker, 0, c.bytes), c.answer);
        EXPECT_EQ(files(), c.left);
        EXPECT_EQ(m_removed.size(), all.size() - c.left.size());
        const qint64 held = c.answer == CUploadBudget::Answer::Taken ? c.bytes : 0;
        EXPECT_EQ(budget->usedBytes(), bytesInFolder() + held) << "refused room was counted, or removed files";
        EXPECT_LE(budget->usedBytes(), c.budget);
    }
}

// A crowd of fresh ids fills the budget and leaves; the present sender's
// next upload finds room, however many came before it, and what it stored
// counts from then on.
TEST_F(UploadBudget, ACrowdThatLeftMakesRoomForThePresentSender)
{
    CUploadBudget::Limits limits;
    limits.budgetBytes = 1000 * kK;
    limits.reserveBytes = 0;
    auto budget = make(limits);
    budget->setPresent("me", true);
    for (int i = 0; i < 24; ++i) {
        const QString id = QString("crowd%1").arg(i);
        budget->setPresent(id, true);
        for (int f = 0; f < 2; ++f) {
            if (budget->reserve(id, 0, 50 * kK) != CUploadBudget::Answer::Taken)
                continue;
            seed({{qPrintable(id), qPrintable(QString("f%1.bin").arg(f)), 50 * kK, 1000 - i}});
            budget->release(id, 50 * kK);
            budget->stored(id, m_dir.path() + "/" + id + QString("/f%1.bin").arg(f), 50 * kK);
        }
    }
    EXPECT_EQ(budget->usedBytes(), 1000 * kK) << "the crowd did not fill the budget";
    for (int i = 0; i < 24; ++i)
        budget->setPresent(QString("crowd%1").arg(i), false);
    // An upload that says it is larger than all room there can be is
    // refused before anything goes for it.
    EXPECT_EQ(budget->reserve("me", 0, 64 * kK, 1200 * kK), CUploadBudget::Answer::Full);
    EXPECT_TRUE(m_removed.isEmpty());
    EXPECT_EQ(budget->reserve("me", 0, 200 * kK, 200 * kK), CUploadBudget::Answer::Taken);
    EXPECT_EQ(m_removed.size(), 4) << "more removed than the upload needs";
    EXPECT_TRUE(m_removed.first().endsWith("/crowd0/f0.bin")) << m_removed.first().toStdString();
    EXPECT_LE(budget->usedBytes(), 1000 * kK);
}

// Files removed by someone else are seen before anything is removed for
// room, though not more often than once a second.
TEST_F(UploadBudget, WhatOthersRemovedIsCountedAnewBeforeRemoving)
{
    seed({{"gone", "a.bin", 60 * kK, 200}, {"x", "b.bin", 30 * kK, 100}});
    CUploadBudget::Limits limits;
    limits.budgetBytes = 100 * kK;
    limits.reserveBytes = 0;
    limits.senderBytes = 100 * kK;
    auto budget = make(limits);
    budget->setPresent("x", true);
    EXPECT_EQ(budget->reserve("x", 0, 5 * kK), CUploadBudget::Answer::Taken);
    budget->release("x", 5 * kK);
    ASSERT_TRUE(QFile::remove(m_dir.path() + "/gone/a.bin"));
    QDir(m_dir.path()).rmdir("gone");
    m_now += std::chrono::seconds(2);
    EXPECT_EQ(budget->reserve("x", 0, 60 * kK), CUploadBudget::Answer::Taken);
    EXPECT_TRUE(m_removed.isEmpty());
    EXPECT_EQ(budget->usedBytes(), 90 * kK);
}

// A sender's share counts every upload of it that arrives, not each on its
// own: two at once cannot pass it together, and what one gives back (or
// stores) is seen by the other.
TEST_F(UploadBudget, ASendersUploadsAtOnceShareItsShare)
{
    CUploadBudget::Limits limits;
    limits.budgetBytes = 10000 * kK;
    limits.reserveBytes = 0;
    limits.senderBytes = 1000 * kK;
    auto budget = make(limits);
    budget->setPresent("a", true);
    budget->setPresent("b", true);
    // Two uploads of a, 600 kB each, in 100 kB pieces, taken in turn: at
    // the share the one that asks is refused and gives back its room in
    // the same step, and the other goes on to its end.
    qint64 held[2] = {0, 0};
    CUploadBudget::Answer last[2] = {CUploadBudget::Answer::Taken, CUploadBudget::Answer::Taken};
    for (int piece = 0; piece < 6; ++piece)
        for (int u = 0; u < 2; ++u) {
            if (last[u] != CUploadBudget::Answer::Taken)
                continue;
            last[u] = budget->reserve("a", held[u], 100 * kK);
            held[u] = last[u] == CUploadBudget::Answer::Taken ? held[u] + 100 * kK : 0;
            EXPECT_LE(budget->senderHeldBytes("a"), 1000 * kK) << "two uploads at once passed the sender's share";
        }
    EXPECT_EQ(last[0], CUploadBudget::Answer::SenderFull);
    EXPECT_EQ(last[1], CUploadBudget::Answer::Taken);
    EXPECT_EQ(held[1], 600 * kK);
    EXPECT_EQ(budget->senderHeldBytes("a"), 600 * kK) << "the refused upload's room was not given back";
    // Another sender is not held by a's uploads.
    EXPECT_EQ(budget->reserve("b", 0, 600 * kK), CUploadBudget::Answer::Taken);
    // One that fails gives its room back.
    ASSERT_EQ(budget->reserve("a", 0, 300 * kK), CUploadBudget::Answer::Taken);
    budget->release("a", 300 * kK);
    EXPECT_EQ(budget->senderHeldBytes("a"), 600 * kK);
    // The other is stored: it counts as stored now, held no more.
    budget->commit("a", held[1], [&] {
        return QList<CUploadBudget::Placed>{{m_dir.path() + "/a/f.bin", held[1]}};
    });
    EXPECT_EQ(budget->senderHeldBytes("a"), 0);
    EXPECT_EQ(budget->senderBytes("a"), held[1]);
    EXPECT_EQ(budget->reserve("a", 0, 400 * kK + 1), CUploadBudget::Answer::SenderFull);
    EXPECT_EQ(budget->usedBytes(), held[1] + 600 * kK);
}

// A share is a part of the room the folder really has: what its files and
// arriving uploads take and what the disk has free above its reserve, at
// most the budget.
TEST_F(UploadBudget, AShareIsAQuarterOfTheRoomThereIs)
{
    constexpr qint64 kMiB = qint64(1) << 20;
    struct Case {
        const char* what;
        qint64 diskFree;   // -1: not told
        qint64 diskTotal;
        qint64 room;       // expected
    };
    const Case cases[] = {
        // The default budget of 4 GiB on a 40 MiB disk: its reserve is a
        // tenth of it.
        {"a small disk", 40 * kMiB, 40 * kMiB, 36 * kMiB},
        {"a disk whose free room is below its reserve", 3 * kMiB, 40 * kMiB, 0},
        {"a large disk: the budget", qint64(100) << 30, qint64(200) << 30, qint64(4) << 30},
        {"a disk that tells nothing: the budget", -1, -1, qint64(4) << 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_diskFree = c.diskFree;
        m_diskTotal = c.diskTotal;
        m_seeded = 0;
        auto budget = make(CUploadBudget::Limits());
        budget->setPresent("a", true);
        budget->setPresent("b", true);
        EXPECT_EQ(budget->roomBytes(), c.room);
        EXPECT_EQ(budget->shareBytes(), c.room / 4);
    }
    // On the 40 MiB disk one present sender takes its quarter and no more,
    // and the room keeps what the others need.
    m_diskFree = 40 * kMiB;
    m_diskTotal = 40 * kMiB;
    auto budget = make(CUploadBudget::Limits());
    budget->setPresent("a", true);
    budget->setPresent("b", true);
    qint64 a = 0;
    while (budget->reserve("a", a, 64 << 10) == CUploadBudget::Answer::Taken) {
        a += 64 << 10;
        // What it takes is written: the disk's free room goes down.
        m_diskFree -= 64 << 10;
        ASSERT_LE(a, 40 * kMiB);
    }
    EXPECT_LE(a, 9 * kMiB) << "one sender took more than a quarter of the room";
    EXPECT_GE(a, 9 * kMiB - (64 << 10));
    // The refused upload gave its room back; its file is deleted.
    EXPECT_EQ(budget->senderHeldBytes("a"), 0);
    m_diskFree += a;
    EXPECT_EQ(budget->shareBytes(), 9 * kMiB) << "the share changed as the sender filled it";
    EXPECT_EQ(budget->reserve("b", 0, 200 * kK), CUploadBudget::Answer::Taken);
}

// Files put in place are counted as the room their upload held is given
// back, in one step: whoever looks meanwhile never sees them twice.
TEST_F(UploadBudget, StoredFilesNeverCountTwice)
{
    CUploadBudget::Limits limits;
    limits.budgetBytes = qint64(1) << 40;
    limits.reserveBytes = 0;
    limits.senderBytes = qint64(1) << 40;
    auto budget = make(limits);
    budget->setPresent("a", true);
    constexpr int kRounds = 3000;
    std::atomic<int> begun{0};
    std::atomic<bool> done{false};
    std::atomic<int> twice{0};
    std::thread looker([&] {
        while (!done) {
            const int before = begun.load();
            const qint64 used = budget->usedBytes();
            // Each round takes 1 kB: no more than the rounds begun.
            if (used > qint64(begun.load()) * kK && used > qint64(before) * kK)
                ++twice;
        }
    });
    for (int i = 0; i < kRounds; ++i) {
        ++begun;
        ASSERT_EQ(budget->reserve("a", 0, kK), CUploadBudget::Answer::Taken);
        budget->commit("a", kK, [&] {
            return QList<CUploadBudget::Placed>{{m_dir.path() + QString("/a/f%1").arg(i), kK}};
        });
    }
    done = true;
    looker.join();
    EXPECT_EQ(twice.load(), 0) << "stored files were seen counted twice";
    EXPECT_EQ(budget->usedBytes(), kRounds * kK);
    EXPECT_EQ(budget->senderHeldBytes("a"), 0);
}

// A file the room uses now (a document being opened or shown) is never
// removed to make room; the next oldest goes in its place.
TEST_F(UploadBudget, AFileInUseIsNotRemoved)
{
    seed({{"gone", "old.pdf", 30 * kK, 300}, {"gone", "new.pdf", 30 * kK, 100}});
    CUploadBudget::Limits limits;
    limits.budgetBytes = 70 * kK;
    limits.reserveBytes = 0;
    limits.senderBytes = 70 * kK;
    auto budget = make(limits);
    budget->setPresent("here", true);
    const QString old = m_dir.path() + "/gone/old.pdf";
    {
        RyFilesInUse::Hold shown(old);
        // An upload that could fit only with the shown file gone is refused
        // at once, and nothing goes for it.
        EXPECT_EQ(budget->reserve("here", 0, 40 * kK, 60 * kK), CUploadBudget::Answer::Full);
        EXPECT_EQ(files(), (QStringList{"gone/new.pdf", "gone/old.pdf"}));
        EXPECT_EQ(budget->reserve("here", 0, 30 * kK), CUploadBudget::Answer::Taken);
        EXPECT_EQ(files(), QStringList{"gone/old.pdf"});
        // Nothing else of theirs is left: refused, the file in use stays.
        EXPECT_EQ(budget->reserve("here", 30 * kK, 30 * kK), CUploadBudget::Answer::Full);
        EXPECT_EQ(files(), QStringList{"gone/old.pdf"});
    }
    // Once it is no longer shown it may go.
    EXPECT_EQ(budget->reserve("here", 0, 60 * kK), CUploadBudget::Answer::Taken);
    EXPECT_TRUE(files().isEmpty());
}

// A folder of very many files is counted no further than a bound, present
// senders' files first, so that no upload waits on a long count.
TEST_F(UploadBudget, TheCountOfTheFolderIsBounded)
{
    constexpr int kMany = CUploadBudget::kMaxScanEntries + 5000;
    ASSERT_TRUE(QDir().mkpath(m_dir.path() + "/crowd"));
    for (int i = 0; i < kMany; ++i) {
        QFile f(m_dir.path() + QString("/crowd/f%1").arg(i));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x", 1);
    }
    // "zz" comes after "crowd" by name: it is counted first as it is present.
    seed({{"zz", "mine.pdf", 50 * kK, 10}});
    CUploadBudget::Limits limits;
    limits.reserveBytes = 0;
    auto budget = make(limits);
    budget->setPresent("zz", true);
    EXPECT_EQ(budget->reserve("zz", 0, kK), CUploadBudget::Answer::Taken);
    EXPECT_EQ(budget->senderBytes("zz"), 50 * kK) << "the present sender's files were not counted";
    EXPECT_LE(budget->usedBytes(), 50 * kK + kK + CUploadBudget::kMaxScanEntries) << "the count went past its bound";
}

}  // namespace
