#include "RyAirFileKinds.h"
#include "RyAirLoadFileThread.h"
#include "RyFileLoadingFileWidget.h"
#include "TreeFixture.h"
#include "ViewerTestApp.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QSet>
#include <QElapsedTimer>
#include <QImage>
#include <QThread>

#include <functional>

#include <sys/stat.h>

VIEWER_TEST_APP();

namespace {

QStringList scanNames(const QString& root, const QStringList& suffixes)
{
    return relativeNames(root, RyAirLoadFileThread::scan(root, suffixes));
}

// Stands in for the files page: records what arrives through loadedFiles.
class ResultSink : public QObject {
    Q_OBJECT
public:
    QList<QFileInfoList> results;
    QList<QThread*> threads;
public slots:
    void loadedFiles(QFileInfoList list)
    {
        results.append(list);
        threads.append(QThread::currentThread());
    }
};

bool waitFor(const std::function<bool()>& done, int ms = 10000)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

class ScanTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString root() const { return dir.path(); }
    QString at(const QString& rel) const { return dir.path() + QLatin1Char('/') + rel; }
};

TEST_F(ScanTest, WalksDepthFirstWithNamesLastFirst)
{
    writeFile(at("a.pdf"));
    writeFile(at("user1/b.doc"));
    writeFile(at("user1/C.doc"));
    writeFile(at("z.pdf"));
    EXPECT_EQ(scanNames(root(), RyAirFileKinds::documentSuffixes()),
              QStringList({"z.pdf", "user1/C.doc", "user1/b.doc", "a.pdf"}));
}

TEST_F(ScanTest, FiltersBySuffixMarkerAndCopyFolders)
{
    struct Case {
        const char* path;
        bool listedAsPicture;
    };
    const Case cases[] = {
        {"u/Photo.JPG", true},           // suffix compared in lower case
        {"u/photo_ryp.jpg", false},      // thumbnails
        {"u/photo_ryp2.png", false},
        {"u/copyDir/c.png", false},      // copies
        {"u/oldcopyDir2/d.png", false},
        {"copyDir/top.png", false},
        {"u/CopyDir/e.png", true},       // the marker is case-sensitive
        {"u/noext", false},
        {"u/.hidden.png", false},
        {"u/.hiddenDir/f.png", false},
        {"u/notes.md", false},
        {"u/u.json", false},             // the sender's list file
        {"u/report.pdf", false},
        {"top.gif", true},
    };
    for (const Case& c : cases)
        writeFile(at(c.path));
    const QStringList listed = scanNames(root(), RyAirFileKinds::pictureSuffixes());
    for (const Case& c : cases)
        EXPECT_EQ(listed.contains(c.path), c.listedAsPicture) << c.path;
    EXPECT_EQ(scanNames(root(), RyAirFileKinds::documentSuffixes()), QStringList({"u/report.pdf"}));
}

TEST_F(ScanTest, EmptySuffixListAndMissingRootGiveNothing)
{
    writeFile(at("u/a.pdf"));
    EXPECT_TRUE(scanNames(root(), QStringList()).isEmpty());
    EXPECT_TRUE(scanNames(root(), QStringList({""})).isEmpty());
    EXPECT_TRUE(scanNames(at("missing"), RyAirFileKinds::documentSuffixes()).isEmpty());
}

TEST_F(ScanTest, LinksAreNotFollowedAndOnlyRegularFilesListed)
{
    QTemporaryDir outside;
    writeFile(outside.path() + "/secret.pdf");
    writeFile(at("u/real.pdf"));
    makeLink(outside.path(), at("linkedDir"));                      // top level
    makeLink(outside.path() + "/secret.pdf", at("top-link.pdf"));
    makeLink(outside.path(), at("u/inner"));                         // below the top
    makeLink(outside.path() + "/secret.pdf", at("u/inner-link.pdf"));
    makeLink("..", at("u/loop/back"));                               // a loop below the top
    makeLink(".", at("u/self"));
    ASSERT_EQ(0, ::mkfifo(at("u/pipe.pdf").toLocal8Bit().constData(), 0600));

    EXPECT_EQ(scanNames(root(), RyAirFileKinds::documentSuffixes()), QStringList({"u/real.pdf"}));
}

TEST_F(ScanTest, ThreadDeliversQueuedToTheReceiverAndCanRunAgain)
{
    writeFile(at("u/a.pdf"));
    writeFile(at("u/b.png"));
    ResultSink sink;
    RyAirLoadFileThread loader(root(), RyAirFileKinds::documentSuffixes(), &sink);
    loader.start();
    ASSERT_TRUE(waitFor([&] { return sink.results.size() == 1; }));
    EXPECT_EQ(sink.threads.first(), QThread::currentThread());
    EXPECT_EQ(relativeNames(root(), sink.results.first()), QStringList({"u/a.pdf"}));

    loader.wait();
    loader.setScanParameters(root(), RyAirFileKinds::pictureSuffixes());
    loader.start();
    ASSERT_TRUE(waitFor([&] { return sink.results.size() == 2; }));
    EXPECT_EQ(relativeNames(root(), sink.results.at(1)), QStringList({"u/b.png"}));

    loader.wait();
    loader.setScanParameters(at("missing"), RyAirFileKinds::pictureSuffixes());
    loader.start();
    ASSERT_TRUE(waitFor([&] { return sink.results.size() == 3; }));
    EXPECT_TRUE(sink.results.at(2).isEmpty());
    // The result is queued before run() returns: the thread may still be ending.
    EXPECT_TRUE(loader.wait(10000));
}

TEST_F(ScanTest, ThreadWithoutReceiverJustEnds)
{
    writeFile(at("u/a.pdf"));
    RyAirLoadFileThread loader(root(), RyAirFileKinds::documentSuffixes(), nullptr);
    loader.start();
    EXPECT_TRUE(loader.wait(10000));
}

// A result beyond the bound keeps the files of present senders first, then
// the newest, in the order of the walk.
TEST_F(ScanTest, ABoundKeepsPresentSendersThenTheNewest)
{
    // Sender folders a (present), b and c (left); files aged by their number
    // of minutes.
    const struct {
        const char* path;
        int ageMin;
    } files[] = {{"a/a1.pdf", 50}, {"a/a2.pdf", 40}, {"b/b1.pdf", 1}, {"b/b2.pdf", 30},
                 {"c/c1.pdf", 2},  {"c/c2.pdf", 60}, {"top.pdf", 3}};
    for (const auto& f : files) {
        writeFile(at(f.path));
        QFile file(at(f.path));
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(-60 * f.ageMin),
                                     QFileDevice::FileModificationTime));
    }
    const QStringList walk = scanNames(root(), {"pdf"});
    ASSERT_EQ(walk, QStringList({"top.pdf", "c/c2.pdf", "c/c1.pdf", "b/b2.pdf", "b/b1.pdf", "a/a2.pdf", "a/a1.pdf"}));
    const struct {
        const char* name;
        int most;
        QSet<QString> present;
        QStringList kept;
    } cases[] = {
        {"NoBound", 0, {"a"}, walk},
        {"WithinTheBound", 7, {}, walk},
        {"PresentFirstThenNewest", 4, {"a"}, {"c/c1.pdf", "b/b1.pdf", "a/a2.pdf", "a/a1.pdf"}},
        {"NobodyPresentTheNewest", 3, {}, {"top.pdf", "c/c1.pdf", "b/b1.pdf"}},
        {"PresentAloneBeyond", 1, {"a"}, {"a/a2.pdf"}},
    };
    for (const auto& c : cases) {
        const QFileInfoList scanned = RyAirLoadFileThread::scan(root(), {"pdf"});
        EXPECT_EQ(relativeNames(root(), RyAirLoadFileThread::bound(scanned, root(), c.most, c.present)), c.kept)
            << c.name;
    }

    // The thread holds its results to the bound it was given.
    ResultSink sink;
    RyAirLoadFileThread thread(root(), {"pdf"}, &sink);
    thread.setBound(2, {"b"});
    thread.start();
    ASSERT_TRUE(waitFor([&] { return !sink.results.isEmpty(); }));
    thread.wait();
    EXPECT_EQ(relativeNames(root(), sink.results.first()), QStringList({"b/b2.pdf", "b/b1.pdf"}));
}

// A folder full of the files of senders that left: a walk looks at no
// more entries than its bound, the present sender's folder first, so its
// files are found however many others lie there; within the bound the
// order of the walk is kept.
TEST_F(ScanTest, AWalkLooksAtABoundedNumberOfEntriesPresentSendersFirst)
{
    for (int i = 0; i < 400; ++i)
        writeFile(at(QString("crowd%1/f.pdf").arg(i, 3, 10, QLatin1Char('0'))));
    writeFile(at("a-me/mine.pdf"));
    writeFile(at("a-me/sub/deeper.pdf"));
    int visited = 0;
    const QFileInfoList bounded = RyAirLoadFileThread::scan(root(), {"pdf"}, 100, {"a-me"}, &visited);
    // The root's listing, and at most the bound below it.
    EXPECT_LE(visited, 401 + 100 + 2) << "the walk looked at everything";
    const QStringList names = relativeNames(root(), bounded);
    EXPECT_TRUE(names.contains("a-me/mine.pdf"));
    EXPECT_TRUE(names.contains("a-me/sub/deeper.pdf"));
    EXPECT_LT(names.size(), 100);

    // Unbounded, and bounded beyond the folder, the walks are the same.
    const QStringList all = scanNames(root(), {"pdf"});
    ASSERT_EQ(all.size(), 402);
    EXPECT_EQ(relativeNames(root(), RyAirLoadFileThread::scan(root(), {"pdf"}, 100000, {"a-me"})), all);
    QStringList kept = all;
    for (int i = kept.size() - 1; i >= 0; --i)
        if (!names.contains(kept.at(i)))
            kept.removeAt(i);
    EXPECT_EQ(names, kept) << "not in the order of the walk";
}

TEST(LoadingRing, TurnsFortyDegreesPerTickAndWraps)
{
    RyFileLoadingFileWidget ring;
    QList<int> angles;
    for (int i = 0; i < 10; ++i) {
        ring.advance();
        angles.append(ring.angle());
    }
    EXPECT_EQ(angles, QList<int>({40, 80, 120, 160, 200, 240, 280, 320, 0, 40}));

    ring.startSpinning();
    EXPECT_TRUE(ring.isSpinning());
    ring.stopSpinning();
    EXPECT_FALSE(ring.isSpinning());
    EXPECT_EQ(ring.angle(), 40);
}

TEST(LoadingRing, DrawsVisibleDotsScaledAroundTheCentre)
{
    RyFileLoadingFileWidget ring;
    ring.resize(100, 60);
    ring.setAutoFillBackground(true);
    QPalette p = ring.palette();
    p.setColor(QPalette::Window, Qt::white);
    ring.setPalette(p);
    const QImage image = ring.grab().toImage();
    int painted = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixelColor(x, y) == QColor(Qt::white))
                continue;
            ++painted;
            // Scale 0.3: dot centres 9 px from (50, 30), dots up to 1.5 px.
            const double dx = x + 0.5 - 50, dy = y + 0.5 - 30;
            EXPECT_LT(dx * dx + dy * dy, 12.0 * 12.0) << x << "," << y;
        }
    }
    EXPECT_GT(painted, 10);
}

} // namespace

#include "RyAirLoadFileThreadTest.moc"
