#include "PictureFixture.h"
#include "RyAirPicItem.h"
#include "RyAirPicListModel.h"
#include "RyAirPicListWidget.h"
#include "RyAirPicShowWidget.h"
#include "RyAirPicThumbnail.h"
#include "RyFloatTip.h"
#include "ViewerTestApp.h"

#include <QApplication>
#include <QCheckBox>
#include <QImageReader>
#include <QListView>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <QDateTime>
#include <QSet>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <condition_variable>
#include <mutex>
#include <thread>

VIEWER_TEST_APP();

namespace {

QVariantList entries(const QStringList& paths)
{
    QVariantList list;
    for (const QString& p : paths) {
        QVariantMap m;
        m.insert("path", p);
        m.insert("name", QFileInfo(p).fileName());
        list.append(m);
    }
    return list;
}

class PicPageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        page.setFilesRoot(dir.path() + "/files");
        page.show();
        listView = page.findChild<QListView*>("listView");
        hisListView = page.findChild<QListView*>("hislistView");
        showBtn = page.findChild<QPushButton*>("showBtn");
        hisBox = page.findChild<QCheckBox*>("hischeckBox");
        ASSERT_TRUE(listView && hisListView && showBtn && hisBox);
    }
    QString sender(const QString& id, const QString& name) const
    {
        return dir.path() + "/files/" + id + "/" + name;
    }
    QStringList receive(const QString& id, const QString& nick, const QStringList& names)
    {
        QStringList paths;
        for (const QString& n : names) {
            paths.append(sender(id, n));
            writePicture(paths.last(), 60, 40, Qt::green);
        }
        page.addPictures(id, nick, entries(paths));
        EXPECT_TRUE(thumbnailsWritten());
        return paths;
    }
    bool thumbnailsWritten()
    {
        return QTest::qWaitFor([&] { return page.pendingThumbnails() == 0; }, 10000);
    }
    // Mouse events on a cell of a list, through the view as the user gives them.
    void mouse(QListView* view, QEvent::Type type, int row, const QPoint& offset = QPoint(60, 60))
    {
        QCoreApplication::processEvents();
        const QRect cell = view->visualRect(view->model()->index(row, 0));
        const QPoint at = cell.topLeft() + offset;
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, at, view->viewport()->mapToGlobal(at), button, held, Qt::NoModifier);
        QApplication::sendEvent(view->viewport(), &event);
    }
    void tap(QListView* view, int row)
    {
        mouse(view, QEvent::MouseButtonPress, row);
        mouse(view, QEvent::MouseButtonRelease, row);
    }
    QStringList paths(RyAirPicListModel* model) const
    {
        QStringList list;
        for (int i = 0; i < model->rowCount(); ++i)
            list.append(model->recordAt(i).path);
        return list;
    }

    QTemporaryDir dir;
    RyAirPicListWidget page;
    QListView* listView = nullptr;
    QListView* hisListView = nullptr;
    QPushButton* showBtn = nullptr;
    QCheckBox* hisBox = nullptr;
};

TEST_F(PicPageTest, ReceivedPicturesGetThumbnailsAndTheShowButtonCounts)
{
    const QStringList got = receive("u1", "Ann", {"a.png", "b.jpg", "c.bmp"});
    ASSERT_EQ(page.currentModel()->rowCount(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(page.currentModel()->recordAt(i).checked);
        EXPECT_EQ(page.currentModel()->recordAt(i).senderName, QString("Ann"));
        EXPECT_EQ(QImageReader(RyAirPicThumbnail::thumbnailPath(got.at(i))).size(), QSize(146, 260)) << i;
    }
    EXPECT_FALSE(showBtn->isEnabled());
    EXPECT_EQ(showBtn->text(), QString("show"));

    tap(listView, 0);
    tap(listView, 2);
    EXPECT_TRUE(showBtn->isEnabled());
    EXPECT_EQ(showBtn->text(), QString("show(2)"));
    tap(listView, 0);
    EXPECT_EQ(showBtn->text(), QString("show(1)"));
    EXPECT_EQ(page.currentModel()->selectedPaths(), QStringList({got.at(2)}));
}

TEST_F(PicPageTest, AScrollingDragIsNoTap)
{
    receive("u1", "Ann", {"a.png"});
    mouse(listView, QEvent::MouseButtonPress, 0);
    mouse(listView, QEvent::MouseMove, 0, QPoint(70, 60));
    mouse(listView, QEvent::MouseButtonRelease, 0, QPoint(70, 60));
    EXPECT_FALSE(page.currentModel()->recordAt(0).checked);
    // Anywhere in the 130 x 130 cell counts, not only the check mark.
    mouse(listView, QEvent::MouseButtonPress, 0, QPoint(3, 125));
    mouse(listView, QEvent::MouseButtonRelease, 0, QPoint(3, 125));
    EXPECT_TRUE(page.currentModel()->recordAt(0).checked);
}

TEST_F(PicPageTest, HistoryListsTheSendersOtherPictures)
{
    writePicture(sender("u1", "old2.jpg"), 10, 10, Qt::blue);
    writePicture(sender("u1", "old1.png"), 10, 10, Qt::blue);
    writePicture(sender("u1", "old1_ryp.png"), 10, 10, Qt::blue);
    writePicture(sender("u1", ".png"), 10, 10, Qt::blue);
    writePicture(sender("u1", "notes.txt.png.bak"), 10, 10, Qt::blue);
    writePicture(sender("u2", "other.png"), 10, 10, Qt::blue);
    receive("u1", "Ann", {"new.png"});

    EXPECT_TRUE(hisListView->isHidden());
    hisBox->setChecked(true);
    EXPECT_FALSE(hisListView->isHidden());
    EXPECT_FALSE(page.findChild<QWidget*>("hislabelname")->isHidden());
    EXPECT_EQ(paths(page.historyModel()), QStringList({sender("u1", "old1.png"), sender("u1", "old2.jpg")}));
    EXPECT_EQ(page.historyModel()->recordAt(0).senderName, QString("Ann"));

    hisBox->setChecked(false);
    EXPECT_TRUE(hisListView->isHidden());
}

TEST_F(PicPageTest, HistoryStaysEmptyForASenderIdThatIsNoPlainName)
{
    writePicture(dir.path() + "/outside.png", 10, 10, Qt::blue);
    writePicture(dir.path() + "/files/inside.png", 10, 10, Qt::blue);
    for (const char* id : {"..", ".", "a/..", ""}) {
        page.addPictures(id, "Eve", QVariantList());
        hisBox->setChecked(true);
        EXPECT_EQ(page.historyModel()->rowCount(), 0) << id;
        hisBox->setChecked(false);
    }
}

TEST_F(PicPageTest, LeavingStartsAFreshListForTheSender)
{
    const QStringList first = receive("u1", "Ann", {"a.png", "b.png"});
    tap(listView, 1);
    hisBox->setChecked(true);
    QSignalSpy home(&page, &RyAirPicListWidget::backHome);
    page.findChild<QPushButton*>("exitBtn")->click();
    EXPECT_EQ(home.count(), 1);
    EXPECT_EQ(page.currentModel()->rowCount(), 0);
    EXPECT_EQ(page.currentModel()->selectedCount(), 0);
    EXPECT_FALSE(hisBox->isChecked());
    EXPECT_TRUE(hisListView->isHidden());
    EXPECT_FALSE(showBtn->isEnabled());
    EXPECT_TRUE(page.currentSender().isEmpty());

    const QStringList second = receive("u1", "Ann", {"c.png"});
    EXPECT_EQ(paths(page.currentModel()), second);
    // The pictures of the first visit are history now.
    hisBox->setChecked(true);
    EXPECT_EQ(paths(page.historyModel()), first);
}

TEST_F(PicPageTest, ShowHandsTheCheckedPicturesToTheSlideShow)
{
    writePicture(sender("u1", "old.png"), 10, 10, Qt::blue);
    // Names of every kind reach the slide show as the files on disk.
    const QStringList got = receive("u1", "Ann", {QString::fromUtf8("风景照片 #1+2%.png"), "b.png", "c.png"});
    const QStringList fromBo = receive("u2", "Bo", {"d.png"});
    hisBox->setChecked(true);
    ASSERT_EQ(page.historyModel()->rowCount(), 0);  // u2 has no older pictures
    hisBox->setChecked(false);
    receive("u1", "Ann", {});
    hisBox->setChecked(true);
    ASSERT_EQ(paths(page.historyModel()), QStringList({sender("u1", "old.png")}));

    tap(listView, 3);  // Bo's picture
    tap(listView, 0);
    tap(hisListView, 0);
    EXPECT_EQ(showBtn->text(), QString("show(3)"));
    showBtn->click();
    RyAirPicShowWidget* show = page.slideShow();
    EXPECT_TRUE(show->isVisible());
    show->choosePerPage(4);
    QStringList shown;
    QStringList names;
    for (RyAirPicItem* cell : show->pageCells()) {
        shown.append(cell->path());
        names.append(cell->name());
    }
    EXPECT_EQ(shown, QStringList({fromBo.at(0), got.at(0), sender("u1", "old.png")}));
    EXPECT_EQ(names, QStringList({"Bo", "Ann", "Ann"}));
    show->close();
}

// A sender that sends the same pictures over and over (a flood of commands
// 10) queues one thumbnail job per picture while one waits, and every row
// of it draws once that is written.
TEST_F(PicPageTest, ThePicturesSentAgainAndAgainShareOneThumbnailJob)
{
    const QString a = sender("u1", "a.png");
    const QString b = sender("u1", "b.png");
    writePicture(a, 60, 40, Qt::green);
    writePicture(b, 60, 40, Qt::blue);
    for (int i = 0; i < 50; ++i)
        page.addPictures("u1", "Ann", entries({a, b}));
    EXPECT_LE(page.pendingThumbnails(), 4) << "a job for every row";
    ASSERT_TRUE(thumbnailsWritten());
    ASSERT_EQ(page.currentModel()->rowCount(), 100);
    for (int i = 0; i < 100; ++i)
        EXPECT_FALSE(page.currentModel()->recordAt(i).thumbnailPending) << "row " << i << " never drew";
    // Sent again unchanged once written, it keeps its thumbnail; sent anew
    // (a newer file), it gets a new one.
    // (Both files set back in time, the thumbnail newer: a thumbnail
    // written again would be of now.)
    const QDateTime marked = QDateTime::currentDateTime().addSecs(-30);
    for (const auto& [file, time] : {std::make_pair(a, marked.addSecs(-5)),
                                     std::make_pair(RyAirPicThumbnail::thumbnailPath(a), marked)}) {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(time, QFileDevice::FileModificationTime));
    }
    page.addPictures("u1", "Ann", entries({a}));
    ASSERT_TRUE(thumbnailsWritten());
    EXPECT_FALSE(page.currentModel()->recordAt(100).thumbnailPending);
    EXPECT_EQ(QFileInfo(RyAirPicThumbnail::thumbnailPath(a)).lastModified(), marked)
        << "a current thumbnail was written again";
    writePicture(a, 60, 40, Qt::red);
    QFile picture(a);
    ASSERT_TRUE(picture.open(QIODevice::ReadWrite));
    ASSERT_TRUE(picture.setFileTime(QFileInfo(RyAirPicThumbnail::thumbnailPath(a)).lastModified().addSecs(5),
                                    QFileDevice::FileModificationTime));
    picture.close();
    page.addPictures("u1", "Ann", entries({a}));
    EXPECT_EQ(page.pendingThumbnails(), 1);
    ASSERT_TRUE(thumbnailsWritten());
    EXPECT_FALSE(page.currentModel()->recordAt(101).thumbnailPending);
    EXPECT_GT(coverage(QImage(RyAirPicThumbnail::thumbnailPath(a)), QRect(0, 0, 146, 260), Qt::red), 0.9);
}

// The page's end does not wait for thumbnails it has not begun: a sender's
// many pictures would hold up the receiver's end for minutes.
TEST_F(PicPageTest, ItsEndLeavesThumbnailsNotBegun)
{
    QStringList paths;
    for (int i = 0; i < 100; ++i) {
        paths.append(sender("u9", QString("big%1.png").arg(i)));
        writePicture(paths.last(), 800, 600, QColor::fromHsv(i * 3, 200, 200));
    }
    {
        RyAirPicListWidget other;
        other.setFilesRoot(dir.path() + "/files");
        other.addPictures("u9", "Cy", entries(paths));
        ASSERT_GT(other.pendingThumbnails(), 50);
    }
    int written = 0;
    for (const QString& p : paths)
        written += QFileInfo::exists(RyAirPicThumbnail::thumbnailPath(p)) ? 1 : 0;
    EXPECT_LT(written, 50) << "the end waited for every thumbnail";
}

TEST_F(PicPageTest, RowsDrawTheThumbnailOrTheGifItself)
{
    const QString still = sender("u1", "still.png");
    writePicture(still, 60, 40, Qt::green);
    const QString gif = sender("u1", "dot.gif");
    writeTinyGif(gif, Qt::red);
    page.addPictures("u1", "Ann", entries({still, gif}));
    ASSERT_TRUE(thumbnailsWritten());
    // Make the thumbnail tell itself apart from the picture.
    QImage blue(146, 260, QImage::Format_RGB32);
    blue.fill(Qt::blue);
    ASSERT_TRUE(blue.save(RyAirPicThumbnail::thumbnailPath(still)));

    QCoreApplication::processEvents();
    const QImage image = listView->viewport()->grab().toImage();
    const QRect first = listView->visualRect(page.currentModel()->index(0));
    const QRect second = listView->visualRect(page.currentModel()->index(1));
    const QRect picture(35, 20, 60, 70);
    EXPECT_GT(coverage(image, picture.translated(first.topLeft()), Qt::blue), 0.9);
    EXPECT_GT(coverage(image, picture.translated(second.topLeft()), Qt::red), 0.9);
    // The grey ground beside the picture.
    EXPECT_GT(coverage(image, QRect(3, 30, 20, 40).translated(first.topLeft()), QColor(0xD8, 0xD8, 0xD8), 8), 0.9);
}

// A picture whose header declares 30000 x 30000 is refused with a toast and
// never decoded; the others are listed, and their thumbnails are written
// off the GUI thread: addPictures returns before a big one is done.
TEST_F(PicPageTest, APictureAboveTheBoundsIsRefusedWithAToastAndThumbnailsAreWrittenOffThisThread)
{
    const QString huge = sender("u1", "huge.png");
    writeDeclaredPng(huge, 30000, 30000);
    const QString big = sender("u1", "big.png");
    writeDeclaredPng(big, 7000, 7000, true);
    const QString small = sender("u1", "small.png");
    writePicture(small, 60, 40, Qt::green);
    ASSERT_LT(QFileInfo(huge).size(), 1000);

    page.addPictures("u1", "Ann", entries({huge, big, small}));
    EXPECT_FALSE(QFileInfo::exists(RyAirPicThumbnail::thumbnailPath(big))) << "written on the GUI thread";
    EXPECT_EQ(page.pendingThumbnails(), 3);
    // Rows of pictures still being prepared draw, without decoding.
    listView->viewport()->grab();
    ASSERT_TRUE(thumbnailsWritten());
    EXPECT_EQ(paths(page.currentModel()), QStringList({big, small}));

    QStringList toasts;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* tip = qobject_cast<RyFloatTip*>(w); tip && tip->isVisible())
            toasts << tip->findChild<QLabel*>("labelMsg")->text();
    ASSERT_EQ(toasts.size(), 1);
    EXPECT_TRUE(toasts.first().contains("huge.png")) << toasts.first().toStdString();

    EXPECT_EQ(QImageReader(RyAirPicThumbnail::thumbnailPath(big)).size(), QSize(146, 260));
    EXPECT_EQ(QImageReader(RyAirPicThumbnail::thumbnailPath(small)).size(), QSize(146, 260));
    EXPECT_FALSE(QFileInfo::exists(RyAirPicThumbnail::thumbnailPath(huge)));

    // The slide show of everything checked never sees the refused one.
    tap(listView, 0);
    tap(listView, 1);
    EXPECT_EQ(page.currentModel()->selectedPaths(), QStringList({big, small}));
}

// Many pictures too large, refused one after another: one toast names the
// first few of them, not a toast each.
TEST_F(PicPageTest, PicturesRefusedTogetherShareOneToast)
{
    QStringList names;
    for (int i = 0; i < 12; ++i) {
        names << QString("huge%1.png").arg(i);
        writeDeclaredPng(sender("u1", names.last()), 30000, 30000);
    }
    QStringList paths;
    for (const QString& n : names)
        paths << sender("u1", n);
    QSet<QWidget*> before;
    for (QWidget* w : QApplication::topLevelWidgets())
        before.insert(w);
    page.addPictures("u1", "Ann", entries(paths));
    ASSERT_TRUE(thumbnailsWritten());
    EXPECT_EQ(page.currentModel()->rowCount(), 0);
    QStringList toasts;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* tip = qobject_cast<RyFloatTip*>(w); tip && tip->isVisible() && !before.contains(w))
            toasts << tip->findChild<QLabel*>("labelMsg")->text();
    ASSERT_EQ(toasts.size(), 1);
    EXPECT_TRUE(toasts.first().contains("huge0.png")) << toasts.first().toStdString();
    EXPECT_TRUE(toasts.first().contains("huge4.png")) << toasts.first().toStdString();
    EXPECT_FALSE(toasts.first().contains("huge11.png")) << toasts.first().toStdString();
}

// One sender fills its share of the grid and no more; another sender's
// pictures still come, and leaving the page gives the first a fresh share.
TEST_F(PicPageTest, ASendersRowsAreBounded)
{
    const int most = RyAirPicListWidget::kMaxPicturesPerSender;
    QStringList many;
    for (int i = 0; i < most + 40; ++i)
        many << sender("u1", QString("gone%1.png").arg(i));  // no such files
    page.addPictures("u1", "Ann", entries(many.mid(0, most - 10)));
    page.addPictures("u1", "Ann", entries(many.mid(most - 10)));
    EXPECT_EQ(page.currentModel()->rowCount(), most);
    page.addPictures("u1", "Ann", entries({sender("u1", "more.png")}));
    EXPECT_EQ(page.currentModel()->rowCount(), most);
    page.addPictures("u2", "Bo", entries({sender("u2", "b.png")}));
    EXPECT_EQ(page.currentModel()->rowCount(), most + 1);
    ASSERT_TRUE(thumbnailsWritten());
    page.findChild<QPushButton*>("exitBtn")->click();
    page.addPictures("u1", "Ann", entries({sender("u1", "again.png")}));
    EXPECT_EQ(page.currentModel()->rowCount(), 1);
    ASSERT_TRUE(thumbnailsWritten());
}

// The grid holds a bound of rows, whoever sent them: senders that left
// give theirs first, then the oldest go; a present sender's rows, and the
// check marks on them, survive any number of ids that come and go.
TEST_F(PicPageTest, TheGridsRowsAreBoundedWhoeverSentThem)
{
    const int most = RyAirPicListWidget::kMaxRows;
    const QString kept = sender("stay", "kept.png");
    writePicture(kept, 60, 40, Qt::green);
    page.setSenderPresent("stay", true);
    page.addPictures("stay", "Ann", entries({kept}));
    ASSERT_TRUE(thumbnailsWritten());
    tap(listView, 0);
    ASSERT_EQ(page.currentModel()->selectedCount(), 1);

    // Sixty ids of a thousand rows each, each gone before the next comes:
    // the grid never holds more than its bound.
    int peak = 0;
    for (int id = 0; id < 60; ++id) {
        const QString user = QString("fresh%1").arg(id);
        page.setSenderPresent(user, true);
        QStringList many;
        for (int i = 0; i < RyAirPicListWidget::kMaxPicturesPerSender; ++i)
            many << sender(user, QString("p%1.png").arg(i));  // no such files
        page.addPictures(user, "Flood", entries(many));
        peak = std::max(peak, page.currentModel()->rowCount());
        page.setSenderPresent(user, false);
    }
    EXPECT_LE(peak, most);
    // Of the ids that left, the page keeps besides the rows only what it
    // keeps of those with rows (the last two) and of the present sender.
    EXPECT_LE(page.sendersKept(), 2 * 3) << "what the page keeps grows with the ids that left";
    EXPECT_EQ(page.currentModel()->rowCount(), most);
    EXPECT_EQ(page.currentModel()->recordAt(0).path, kept) << "a present sender's row went before those that left";
    EXPECT_EQ(page.currentModel()->selectedCount(), 1);
    // The answers of jobs done so far in; jobs of rows that went are not kept.
    QCoreApplication::processEvents();
    EXPECT_LE(page.pendingThumbnails(), most + 2) << "jobs kept for rows that went";

    // A present sender beyond the bound with everyone else: the oldest go,
    // those that left first.
    page.setSenderPresent("next", true);
    QStringList next;
    for (int i = 0; i < RyAirPicListWidget::kMaxPicturesPerSender; ++i)
        next << sender("next", QString("n%1.png").arg(i));
    page.addPictures("next", "Bo", entries(next));
    ASSERT_EQ(page.currentModel()->rowCount(), most);
    EXPECT_EQ(page.currentModel()->recordAt(0).path, kept);
    EXPECT_EQ(page.currentModel()->recordAt(most - 1).path, next.last());
    int leftRows = 0;
    for (int i = 0; i < most; ++i)
        leftRows += page.currentModel()->recordAt(i).senderId.startsWith("fresh") ? 1 : 0;
    EXPECT_EQ(leftRows, most - 1 - RyAirPicListWidget::kMaxPicturesPerSender);
    ASSERT_TRUE(thumbnailsWritten());
}

// addPictures reads nothing of the files: a picture whose header cannot be
// read yet (a pipe nobody writes to) holds up neither the call nor the
// other rows. Once the call has returned, or after five seconds when it
// has not, a plain file that is no picture takes the pipe's place and the
// pipe ends: a reader waiting on the pipe reads its end, and any later
// reader the plain file, however many times and whenever the jobs open it.
TEST_F(PicPageTest, AddingPicturesReadsNoFileOnThisThread)
{
    const QString pipe = sender("u1", "pipe.png");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(pipe).path()));
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    std::mutex m;
    std::condition_variable cv;
    bool returned = false;
    std::thread writer([&] {
        {
            std::unique_lock<std::mutex> lock(m);
            cv.wait_for(lock, std::chrono::seconds(5), [&] { return returned; });
        }
        // Read and write: the open waits for no reader, and wakes one that
        // waits for a writer.
        const int fd = ::open(QFile::encodeName(pipe).constData(), O_RDWR);
        const QString plain = pipe + ".plain";
        QFile f(plain);
        if (f.open(QIODevice::WriteOnly)) {
            f.write("no picture");
            f.close();
        }
        ::rename(QFile::encodeName(plain).constData(), QFile::encodeName(pipe).constData());
        if (fd >= 0)
            ::close(fd);
    });
    QElapsedTimer t;
    t.start();
    page.addPictures("u1", "Ann", entries({pipe}));
    const qint64 ms = t.elapsed();
    {
        std::lock_guard<std::mutex> lock(m);
        returned = true;
    }
    cv.notify_all();
    writer.join();
    EXPECT_LT(ms, 2000) << "addPictures waited for the file";
    EXPECT_EQ(page.currentModel()->rowCount(), 1);
    ASSERT_TRUE(thumbnailsWritten());
}

} // namespace
