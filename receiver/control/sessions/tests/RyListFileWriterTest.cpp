// The list file writer on its own: batches from several threads, kept in
// the order each thread handed them over, the file's other keys kept, and
// a file changed on disk read anew.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QDir>
#include <QTemporaryDir>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "RyListFileWriter.h"

namespace {

QJsonObject readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(f.readAll()).object() : QJsonObject();
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

QJsonArray batch(int thread, int n)
{
    return QJsonArray{QJsonObject{{"t", thread}, {"n", n}}, QJsonObject{{"t", thread}, {"n", n}, {"second", true}}};
}

// Four threads hand over 1,200 batches over a third of a second and more
// (one flush while they do): each
// lands whole and in its thread's order, and the file is written once per
// interval at most, however many batches came meanwhile, besides one write
// for each flush.
TEST(RyListFileWriter, BatchesFromManyThreadsLandWholeInTheirOrderAndCoalesced)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.path() + "/u1.json";
    constexpr int kThreads = 4;
    constexpr int kBatches = 300;
    constexpr int kIntervalMs = 40;
    {
        const auto start = std::chrono::steady_clock::now();
        RyListFileWriter writer(kIntervalMs, RyListFileWriter::kKeepMs, kThreads * kBatches * 2);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            // Paced like a sender's commands, so that batches keep coming
            // all through many intervals.
            threads.emplace_back([&writer, &path, t] {
                for (int n = 0; n < kBatches; ++n) {
                    writer.append(path, batch(t, n));
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
            });
        // A flush while batches still come returns with what came before it.
        writer.flush();
        for (std::thread& th : threads)
            th.join();
        writer.flush();
        const auto elapsedMs =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
        // The first batch is written at once, then one write per interval,
        // and one for each of the two flushes.
        EXPECT_GE(writer.writes(), 1);
        EXPECT_LE(writer.writes(), 1 + int(elapsedMs / kIntervalMs) + 2)
            << "writes not coalesced in " << elapsedMs << " ms";
        const QJsonObject file = readFile(path);
        ASSERT_EQ(file.value("size").toInt(), kThreads * kBatches * 2);
        std::vector<int> next(kThreads, 0);
        const QJsonArray data = file.value("data").toArray();
        for (int i = 0; i < data.size(); i += 2) {
            const QJsonObject first = data[i].toObject();
            const QJsonObject second = data[i + 1].toObject();
            const int t = first.value("t").toInt();
            ASSERT_EQ(first.value("n").toInt(), next[t]) << "thread " << t << " out of order at " << i;
            ASSERT_EQ(second.value("n").toInt(), next[t]) << "a batch was split at " << i;
            ASSERT_TRUE(second.value("second").toBool());
            ++next[t];
        }
    }
}

TEST(RyListFileWriter, OtherKeysOfTheFileStayAndAChangedFileIsReadAnew)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.path() + "/u1.json";
    writeFile(path, R"({"data":[{"n":-1}],"size":1,"note":"kept"})");
    RyListFileWriter writer(5);
    writer.append(path, batch(0, 0));
    writer.flush();
    QJsonObject file = readFile(path);
    EXPECT_EQ(file.value("note").toString(), "kept");
    EXPECT_EQ(file.value("size").toInt(), 3);

    // Someone else rewrote it meanwhile: the next batch goes onto that.
    writeFile(path, R"({"data":[{"n":-2},{"n":-3},{"n":-4}],"size":3})");
    writer.append(path, batch(0, 1));
    writer.flush();
    file = readFile(path);
    EXPECT_EQ(file.value("size").toInt(), 5);
    EXPECT_FALSE(file.contains("note"));
    EXPECT_EQ(file.value("data").toArray().first().toObject().value("n").toInt(), -2);
}

// After a quiet while the file is let go and read anew: a change that the
// writer could not notice (same size, same time) shows then.
TEST(RyListFileWriter, AQuietFileIsLetGoAndReadAnew)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.path() + "/u1.json";
    RyListFileWriter writer(5, 50);
    writer.append(path, QJsonArray{QJsonObject{{"n", 1}}});
    writer.flush();
    const QByteArray first = QJsonDocument::fromJson([&] {
                                 QFile f(path);
                                 return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
                             }())
                                 .toJson(QJsonDocument::Indented);
    QByteArray same = first;
    same.replace("\"n\": 1", "\"n\": 7");
    ASSERT_EQ(same.size(), first.size());
    const QDateTime written = QFileInfo(path).lastModified();
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(same);
        f.close();
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(written, QFileDevice::FileModificationTime));
    }
    EXPECT_EQ(writer.keptFiles(), 1);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (writer.keptFiles() != 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(writer.keptFiles(), 0) << "never let go";
    writer.append(path, QJsonArray{QJsonObject{{"n", 2}}});
    writer.flush();
    const QJsonArray data = readFile(path).value("data").toArray();
    ASSERT_EQ(data.size(), 2);
    EXPECT_EQ(data[0].toObject().value("n").toInt(), 7);
}

TEST(RyListFileWriter, AFileThatCannotBeWrittenKeepsNothingForLater)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.path() + "/missing/u1.json";
    RyListFileWriter writer(5);
    writer.append(path, batch(0, 0));
    writer.flush();
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_EQ(writer.writes(), 0);
    // Once the folder is there, only what came after is written, as with a
    // list read anew for every command.
    ASSERT_TRUE(QDir().mkpath(dir.path() + "/missing"));
    writer.append(path, batch(0, 1));
    writer.flush();
    EXPECT_EQ(readFile(path).value("size").toInt(), 2);
    EXPECT_EQ(writer.writes(), 1);
}

// A file takes batches up to its most entries, counted from what it held
// already; a batch beyond is refused whole, and the others still come.
TEST(RyListFileWriter, AFileTakesBatchesUpToItsMostEntries)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.path() + "/u1.json";
    const QString other = dir.path() + "/u2.json";
    writeFile(path, R"({"data":[{"n":-1},{"n":-2}],"size":2})");
    RyListFileWriter writer(5, RyListFileWriter::kKeepMs, 6);
    EXPECT_TRUE(writer.append(path, batch(0, 0)));   // 4
    EXPECT_FALSE(writer.append(path, QJsonArray{1, 2, 3}));
    EXPECT_TRUE(writer.append(other, QJsonArray{1, 2, 3, 4, 5, 6}));
    EXPECT_TRUE(writer.append(path, batch(0, 1)));   // 6
    EXPECT_FALSE(writer.append(path, QJsonArray{7}));
    EXPECT_TRUE(writer.append(path, QJsonArray()));
    writer.flush();
    EXPECT_EQ(readFile(path).value("size").toInt(), 6);
    EXPECT_EQ(readFile(other).value("size").toInt(), 6);
    EXPECT_FALSE(writer.append(path, QJsonArray{8}));

    // Made shorter by someone else: counted anew once the writer reads it.
    writeFile(path, R"({"data":[{"n":-9}],"size":1})");
    EXPECT_FALSE(writer.append(path, QJsonArray{9})) << "not read anew yet";
    EXPECT_TRUE(writer.append(path, QJsonArray()));
    writer.flush();
    EXPECT_TRUE(writer.append(path, QJsonArray{1, 2, 3, 4, 5}));
    writer.flush();
    EXPECT_EQ(readFile(path).value("size").toInt(), 6);
}


// The budget of all list files: <root>/<id>/<id>.json, entries of about a
// kilobyte each, a budget of forty of them.
class ListBudget : public ::testing::Test {
protected:
    static constexpr qint64 kBudget = 40 * 1100;

    QString list(const QString& id) const { return m_dir.path() + "/" + id + "/" + id + ".json"; }
    static QJsonArray entries(int from, int n)
    {
        QJsonArray out;
        for (int i = from; i < from + n; ++i)
            out.append(QJsonObject{{"n", i}, {"pad", QString(1000, QLatin1Char('x'))}});
        return out;
    }
    // A list left on disk by an earlier run, last written ageS seconds ago.
    void leave(const QString& id, int n, int ageS)
    {
        ASSERT_TRUE(QDir().mkpath(m_dir.path() + "/" + id));
        writeFile(list(id), QJsonDocument(QJsonObject{{"data", entries(0, n)}, {"size", n}}).toJson());
        QFile f(list(id));
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTime().addSecs(-ageS), QFileDevice::FileModificationTime));
    }
    void start(const QStringList& present)
    {
        for (const QString& id : present)
            QDir().mkpath(m_dir.path() + "/" + id);
        m_writer.reset(new RyListFileWriter(5, RyListFileWriter::kKeepMs, 40, kBudget));
        m_writer->setRoot(m_dir.path());
        QSet<QString> paths;
        for (const QString& id : present)
            paths.insert(list(id));
        m_writer->setPresent(paths);
    }
    qint64 onDisk() const
    {
        qint64 sum = 0;
        for (const QString& id : QDir(m_dir.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            sum += QFileInfo(list(id)).size();
        return sum;
    }
    QList<int> numbers(const QString& id) const
    {
        QList<int> out;
        for (const QJsonValue& e : readFile(list(id)).value("data").toArray())
            out.append(e.toObject().value("n").toInt());
        return out;
    }

    QTemporaryDir m_dir;
    std::unique_ptr<RyListFileWriter> m_writer;
};

// Lists of senders that left give way first, the longest unwritten first
// and only as many as the budget needs; a sender that left is not kept in
// memory; the lists of present senders stay whole.
TEST_F(ListBudget, ListsOfSendersThatLeftGoFirstTheOldestFirst)
{
    ASSERT_TRUE(m_dir.isValid());
    leave("gone1", 10, 300);
    leave("gone2", 10, 200);
    leave("stay", 10, 400);
    start({"stay", "fresh"});
    ASSERT_TRUE(m_writer->append(list("fresh"), entries(0, 15)));
    m_writer->flush();
    EXPECT_FALSE(QFile::exists(list("gone1"))) << "the oldest list of a sender that left stayed";
    EXPECT_TRUE(QFile::exists(list("gone2"))) << "more removed than the budget needs";
    EXPECT_EQ(numbers("stay").size(), 10);
    EXPECT_EQ(numbers("fresh").size(), 15);
    EXPECT_LE(onDisk(), kBudget);
    EXPECT_EQ(m_writer->bytesOnDisk(), onDisk());

    // An id not in the sender table writes: only the present sender's list
    // stays in memory; at the next excess the older list of a sender that
    // left goes before this new one.
    QDir().mkpath(m_dir.path() + "/ghost");
    ASSERT_TRUE(m_writer->append(list("ghost"), entries(0, 3)));
    m_writer->flush();
    EXPECT_EQ(m_writer->keptFiles(), 1) << "a list of a sender not present is kept in memory";
    ASSERT_TRUE(m_writer->append(list("fresh"), entries(15, 10)));
    m_writer->flush();
    EXPECT_EQ(numbers("fresh").size(), 25);
    EXPECT_EQ(numbers("stay").size(), 10);
    EXPECT_FALSE(QFile::exists(list("gone2")));
    EXPECT_TRUE(QFile::exists(list("ghost")));
    EXPECT_LE(onDisk(), kBudget);
}

// Present senders alone beyond the budget: the longest list loses its
// oldest entries, the shorter one nothing, and the trimmed sender may fill
// its list again up to its most entries.
TEST_F(ListBudget, PresentListsBeyondTheBudgetLoseTheOldestOfTheLongest)
{
    ASSERT_TRUE(m_dir.isValid());
    start({"big", "small"});
    ASSERT_TRUE(m_writer->append(list("small"), entries(0, 8)));
    for (int i = 0; i < 40; i += 10)
        ASSERT_TRUE(m_writer->append(list("big"), entries(i, 10)));
    m_writer->flush();
    EXPECT_EQ(numbers("small").size(), 8);
    const QList<int> big = numbers("big");
    ASSERT_FALSE(big.isEmpty());
    EXPECT_LT(big.size(), 40);
    EXPECT_EQ(big.last(), 39) << "the newest entries were not the ones kept";
    EXPECT_EQ(big.first(), 40 - big.size()) << "not the oldest taken";
    EXPECT_EQ(readFile(list("big")).value("size").toInt(), big.size());
    EXPECT_LE(onDisk(), kBudget);
    EXPECT_TRUE(m_writer->append(list("big"), entries(40, 40 - big.size())))
        << "the entries taken still count toward the sender's most";
    m_writer->flush();
    EXPECT_EQ(numbers("small").size(), 8);
    EXPECT_LE(onDisk(), kBudget);
}

}  // namespace

namespace {

// The one length that lists of the given sizes are cut to.
TEST(ListTrimLength, CutsOnlyTheLongestToOneLength)
{
    struct Case {
        QVector<qint64> sizes;
        qint64 target;
        qint64 length;
    };
    const Case cases[] = {
        {{10, 20, 30}, 60, -1},         // they fit
        {{10, 20, 30}, 55, 25},         // only the longest is cut
        {{10, 20, 30}, 40, 15},         // the two longest, to one length
        {{30, 30, 30, 30}, 60, 15},     // equal lists all go to one length
        {{100, 1, 1}, 12, 10},          // short lists stay whole
        {{5, 5}, 0, 0},                 // no room at all
        {{}, 0, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RyListFileWriter::trimLength(c.sizes, c.target), c.length) << c.target;
        if (c.length < 0)
            continue;
        qint64 sum = 0;
        for (qint64 size : c.sizes)
            sum += std::min(size, c.length);
        EXPECT_LE(sum, c.target);
    }
}

// What entryBytes counts is what the entries take in the file.
TEST(ListTrimLength, EntryBytesAreWhatTheFileHolds)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.path() + "/u.json";
    const QJsonArray entries{QJsonObject{{"n", 1}, {"pad", QString(300, QLatin1Char('y'))}},
                             QJsonObject{{"url", "http://x/a.png"}, {"deep", QJsonObject{{"a", QJsonArray{1, 2}}}}}, 7,
                             QJsonArray{QJsonObject{{"k", "v"}}}};
    qint64 counted = 0;
    for (const QJsonValue& e : entries)
        counted += RyListFileWriter::entryBytes(e);
    {
        RyListFileWriter writer(5);
        ASSERT_TRUE(writer.append(path, QJsonArray()));
        writer.flush();
        const qint64 empty = QFileInfo(path).size();
        ASSERT_TRUE(writer.append(path, entries));
        writer.flush();
        // An empty "data" is written "[\n    ]" and then holds one comma
        // fewer than the entries count.
        EXPECT_NEAR(QFileInfo(path).size() - empty, counted, 8);
    }
}

class ListBudgetCuts : public ListBudget {};

// Only present senders, all of them beyond the budget: one one-entry
// append cuts each long list once, the budget holds after it, and the room
// left below the budget keeps the next appends at about one write each.
TEST_F(ListBudgetCuts, OneAppendCutsEachLongListOnceAndTheBudgetHolds)
{
    ASSERT_TRUE(m_dir.isValid());
    constexpr int kLists = 20;
    QStringList ids;
    for (int i = 0; i < kLists; ++i) {
        ids << QString("p%1").arg(i);
        leave(ids.last(), 10, 100 + i);
    }
    ASSERT_GT(onDisk(), 4 * kBudget);
    start(ids);
    ASSERT_TRUE(m_writer->append(list("p0"), entries(100, 1)));
    m_writer->flush();
    EXPECT_LE(m_writer->writes(), 1 + kLists) << "a list was written more than once";
    EXPECT_LE(onDisk(), kBudget);
    EXPECT_EQ(m_writer->bytesOnDisk(), onDisk());
    EXPECT_EQ(numbers("p0").last(), 100) << "the new entry was cut";
    for (const QString& id : ids)
        EXPECT_FALSE(numbers(id).isEmpty()) << id.toStdString();

    const int before = m_writer->writes();
    constexpr int kAppends = 30;
    for (int i = 0; i < kAppends; ++i) {
        ASSERT_TRUE(m_writer->append(list(ids.at(i % kLists)), entries(200 + i, 1)));
        m_writer->flush();
        ASSERT_LE(onDisk(), kBudget) << i;
    }
    EXPECT_LE(m_writer->writes() - before, 4 * kAppends) << "appends cost more than a few writes each";
}

// A sender's list is bounded in bytes as well: entries it makes long fill
// it sooner, and what lies on disk stays within the bound.
TEST(ListBytesBound, LongEntriesFillAListSooner)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.path() + "/u.json";
    constexpr qint64 kMaxBytes = 10000;
    RyListFileWriter writer(5, RyListFileWriter::kKeepMs, 1000, RyListFileWriter::kBudgetBytes, kMaxBytes);
    const auto entry = [](int n, int pad) {
        return QJsonArray{QJsonObject{{"n", n}, {"pad", QString(pad, QLatin1Char('z'))}}};
    };
    EXPECT_TRUE(writer.append(path, entry(0, 4000)));
    EXPECT_TRUE(writer.append(path, entry(1, 4000)));
    EXPECT_FALSE(writer.append(path, entry(2, 4000))) << "a list beyond its bytes";
    EXPECT_TRUE(writer.append(path, entry(3, 100))) << "a short entry still fits";
    writer.flush();
    EXPECT_LE(QFileInfo(path).size(), kMaxBytes);
    EXPECT_EQ(readFile(path).value("size").toInt(), 3);
    // Read anew by another writer: the bound is what lies on disk.
    RyListFileWriter again(5, RyListFileWriter::kKeepMs, 1000, RyListFileWriter::kBudgetBytes, kMaxBytes);
    EXPECT_FALSE(again.append(path, entry(4, 4000)));
}

// Fresh ids that are not in the sender table leave no count behind.
TEST_F(ListBudget, CountsDoNotGrowWithFreshIds)
{
    ASSERT_TRUE(m_dir.isValid());
    start({"stay"});
    ASSERT_TRUE(m_writer->append(list("stay"), entries(0, 1)));
    for (int i = 0; i < 300; ++i) {
        const QString id = QString("fresh%1").arg(i);
        QDir().mkpath(m_dir.path() + "/" + id);
        m_writer->append(list(id), QJsonArray{i});
    }
    m_writer->flush();
    EXPECT_LE(m_writer->countedFiles(), 1);
}

}  // namespace

namespace {

// Files removed from disk leave the list: in turn with the batches, a list
// kept in memory as well as one read from disk, and no list is made for a
// sender that has none.
TEST(ListDropFiles, EntriesOfRemovedFilesLeaveTheList)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.path() + "/u.json";
    const auto entry = [&](const char* name) { return QJsonObject{{"path", dir.path() + "/" + name}}; };
    const auto paths = [&] {
        QStringList out;
        for (const QJsonValue& e : readFile(path).value("data").toArray())
            out << QFileInfo(e.toObject().value("path").toString()).fileName();
        return out;
    };
    RyListFileWriter writer(5);
    ASSERT_TRUE(writer.append(path, QJsonArray{entry("a.png"), entry("b.png"), entry("c.png")}));
    writer.dropFiles(path, {dir.path() + "/b.png"});
    writer.dropFiles(path, {dir.path() + "/c.png", dir.path() + "/zz.png"});
    writer.flush();
    EXPECT_EQ(paths(), QStringList({"a.png"}));
    EXPECT_EQ(readFile(path).value("size").toInt(), 1);
    EXPECT_TRUE(writer.append(path, QJsonArray{entry("d.png")}));
    writer.flush();
    EXPECT_EQ(paths(), QStringList({"a.png", "d.png"}));

    // Changed on disk by someone else meanwhile: read anew before the drop.
    // A change is told by size and time, and the file system's clock may
    // give the same time to two writes close together: the new list is
    // longer than the writer's own.
    writeFile(path, QJsonDocument(QJsonObject{{"data", QJsonArray{entry("xyz.png"), entry("a.png")}}, {"size", 2}})
                        .toJson());
    writer.dropFiles(path, {dir.path() + "/a.png"});
    writer.flush();
    EXPECT_EQ(paths(), QStringList({"xyz.png"}));

    const QString none = dir.path() + "/none.json";
    writer.dropFiles(none, {dir.path() + "/a.png"});
    writer.flush();
    EXPECT_FALSE(QFile::exists(none));
}

}  // namespace
