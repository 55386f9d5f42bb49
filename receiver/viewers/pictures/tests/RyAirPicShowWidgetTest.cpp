#include "MarkupTexts.h"
#include "PictureFixture.h"
#include "RyAirPicItem.h"
#include "RyAirPicShowWidget.h"
#include "ViewerTestApp.h"

#include <QAction>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QLabel>
#include <QMenu>
#include <QMovie>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>

VIEWER_TEST_APP();

namespace {

class SlideShowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (int i = 1; i <= 5; ++i) {
            const QString path = dir.path() + QString("/u/p%1.png").arg(i);
            writePicture(path, 40, 30, Qt::red);
            pictures.append(path);
        }
    }
    QStringList first(int n) const { return pictures.mid(0, n); }
    QStringList shownPaths() const
    {
        QStringList paths;
        for (RyAirPicItem* cell : show.pageCells())
            paths.append(cell->path());
        return paths;
    }
    void expectState(const char* step, const QString& label, bool previous, bool next, const QStringList& shown)
    {
        EXPECT_EQ(show.pageText(), label) << step;
        EXPECT_EQ(show.previousButton()->isEnabled(), previous) << step;
        EXPECT_EQ(show.nextButton()->isEnabled(), next) << step;
        EXPECT_EQ(shownPaths(), shown) << step;
    }

    QTemporaryDir dir;
    QStringList pictures;
    RyAirPicShowWidget show;
};

TEST_F(SlideShowTest, PagesTwoAtATime)
{
    show.setPictures(pictures);
    EXPECT_TRUE(show.isVisible());
    EXPECT_TRUE(show.isFullScreen());
    expectState("one per page", "1/5", false, true, first(1));
    show.choosePerPage(2);
    expectState("two per page", "2/5", false, true, first(2));
    show.nextBtnClicked();
    expectState("page 2", "4/5", true, true, pictures.mid(2, 2));
    show.nextBtnClicked();
    expectState("last page", "5/5", true, false, pictures.mid(4, 1));
    show.nextBtnClicked();
    expectState("next on the last page", "5/5", true, false, pictures.mid(4, 1));
    show.preBtnClicked();
    expectState("back from the last page", "4/5", true, true, pictures.mid(2, 2));
    show.preBtnClicked();
    expectState("back to the first", "2/5", false, true, first(2));
}

TEST_F(SlideShowTest, ChoosingFourPerPageReturnsToTheFirstPage)
{
    show.setPictures(pictures);
    show.nextBtnClicked();
    show.nextBtnClicked();
    expectState("page 3 of one", "3/5", true, true, pictures.mid(2, 1));
    // Through the menu, as the user does.
    QList<QAction*> actions = show.modeMenu()->actions();
    ASSERT_EQ(actions.size(), 3);
    EXPECT_EQ(actions.at(0)->text(), QString("one"));
    EXPECT_TRUE(actions.at(2)->shortcut().isEmpty());
    actions.at(2)->trigger();
    expectState("four per page", "4/5", false, true, first(4));
    QGridLayout* grid = show.grid();
    for (int n = 0; n < 4; ++n) {
        int row, column, rs, cs;
        grid->getItemPosition(n, &row, &column, &rs, &cs);
        EXPECT_EQ(row, n / 2) << n;
        EXPECT_EQ(column, n % 2) << n;
    }
}

TEST_F(SlideShowTest, ThreeWithFourPerPage)
{
    show.setPictures(first(3));
    show.choosePerPage(4);
    expectState("three of four", "3/3", false, true, first(3));
    int row, column, rs, cs;
    show.grid()->getItemPosition(2, &row, &column, &rs, &cs);
    EXPECT_EQ(row, 1);
    EXPECT_EQ(column, 0);
    EXPECT_EQ(show.grid()->columnCount(), 2);
    show.nextBtnClicked();
    expectState("next pressed", "3/3", true, false, first(3));
}

TEST_F(SlideShowTest, AngleSurvivesPagingButNotExit)
{
    show.setPictures(pictures);
    RyAirPicItem* cell = show.pageCells().value(0);
    ASSERT_TRUE(cell);
    QList<int> angles;
    for (int i = 0; i < 4; ++i) {
        cell->on_rotationBtn_clicked();
        angles.append(cell->angle());
    }
    EXPECT_EQ(angles, QList<int>({90, 180, 270, 0}));
    cell->findChild<QPushButton*>("rotationBtn")->click();
    EXPECT_EQ(cell->angle(), 90);

    show.nextBtnClicked();
    show.preBtnClicked();
    ASSERT_EQ(show.pageCells().value(0), cell);
    EXPECT_EQ(cell->angle(), 90);

    QPointer<RyAirPicItem> old(cell);
    show.choosePerPage(2);
    show.findChild<QPushButton*>("cancelBtn")->click();
    EXPECT_FALSE(show.isVisible());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(old.isNull());

    show.setPictures(pictures);
    expectState("reopened", "1/5", false, true, first(1));
    EXPECT_EQ(show.perPage(), 1);
    EXPECT_EQ(show.pageCells().value(0)->angle(), 0);
}

TEST_F(SlideShowTest, NamesAndAnEmptyList)
{
    show.setPictures(first(2));
    QMap<QString, QString> names;
    names.insert(pictures.at(0), "Ann");
    show.setNames(names);
    EXPECT_EQ(show.pageCells().value(0)->name(), QString("Ann"));
    show.choosePerPage(2);
    EXPECT_EQ(show.pageCells().value(1)->name(), QString());

    show.setPictures(QStringList());
    EXPECT_FALSE(show.isVisible());
    EXPECT_EQ(show.pageText(), QString("0/0"));
}

TEST_F(SlideShowTest, ButtonsSitAtTheSidesHalfWayDown)
{
    show.setPictures(pictures);
    show.resize(800, 600);
    QCoreApplication::processEvents();
    EXPECT_EQ(show.previousButton()->geometry(), QRect(20, 275, 50, 50));
    EXPECT_EQ(show.nextButton()->geometry(), QRect(800 - 50 - 20, 275, 50, 50));
}

// The picture is fitted and centred; turning it by 180 degrees swaps its halves.
TEST(PicItem, DrawsThePictureFittedAndTurned)
{
    QTemporaryDir dir;
    const QString path = dir.path() + "/halves.png";
    writePicture(path, 200, 100, Qt::red, Qt::blue);
    RyAirPicItem cell;
    cell.resize(400, 300);
    cell.setPixPath(path);
    cell.setName("Ann");
    // The fitted picture spans x 0..400, y 50..250.
    const QRect left(150, 120, 30, 40), right(220, 120, 30, 40), above(180, 10, 40, 20);
    QImage image = cell.grab().toImage();
    EXPECT_GT(coverage(image, left, Qt::red), 0.9);
    EXPECT_GT(coverage(image, right, Qt::blue), 0.9);
    EXPECT_LT(coverage(image, above, Qt::red) + coverage(image, above, Qt::blue), 0.1);

    cell.on_rotationBtn_clicked();
    cell.on_rotationBtn_clicked();
    image = cell.grab().toImage();
    EXPECT_GT(coverage(image, left, Qt::blue), 0.9);
    EXPECT_GT(coverage(image, right, Qt::red), 0.9);

    // A quarter turn: the 400 x 200 picture now stands 200 wide, 400 high.
    cell.on_rotationBtn_clicked();
    image = cell.grab().toImage();
    EXPECT_GT(coverage(image, QRect(180, 10, 40, 20), Qt::red) + coverage(image, QRect(180, 10, 40, 20), Qt::blue),
              0.9);
    EXPECT_LT(coverage(image, QRect(20, 140, 40, 20), Qt::red) + coverage(image, QRect(20, 140, 40, 20), Qt::blue),
              0.1);
}

// A name with an override left open shows without it, in a run of its own.
TEST(PicItem, ANameShowsIsolatedWithoutItsOverride)
{
    RyAirPicItem cell;
    cell.resize(400, 300);
    cell.setName(QString::fromUtf8("手机A") + QChar(0x202E));
    auto* label = cell.findChild<QLabel*>("namelabel");
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), QChar(0x2068) + QString::fromUtf8("手机A") + QChar(0x2069));
    EXPECT_EQ(label->accessibleName(), QString::fromUtf8("手机A"));
}

TEST(PicItem, PlaysGifFramesAndSurvivesAnUnreadableFile)
{
    QTemporaryDir dir;
    const QString gif = dir.path() + "/dot.gif";
    writeTinyGif(gif, Qt::red);
    RyAirPicItem cell;
    cell.resize(400, 300);
    cell.setPixPath(gif);
    QElapsedTimer t;
    t.start();
    QImage image;
    do {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        image = cell.grab().toImage();
    } while (coverage(image, QRect(150, 120, 100, 20), Qt::red) < 0.9 && t.elapsed() < 5000);
    // A square frame in a 400 x 300 cell fills (50, 0, 300, 300).
    EXPECT_GT(coverage(image, QRect(150, 120, 100, 20), Qt::red), 0.9);
    EXPECT_LT(coverage(image, QRect(5, 120, 30, 20), Qt::red), 0.1);

    const QString broken = dir.path() + "/broken.png";
    QFile f(broken);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("nope");
    f.close();
    RyAirPicItem empty;
    empty.resize(200, 150);
    empty.setPixPath(broken);
    empty.setName("Bo");
    image = empty.grab().toImage();
    EXPECT_EQ(image.pixelColor(0, 0), QColor(0x5B, 0x5B, 0x5B));  // the outline
    EXPECT_EQ(empty.name(), QString("Bo"));
}

// Names of pictures and of their senders are shown as they came, never as
// markup, in the slide show's cells.
TEST_F(SlideShowTest, NamesShowAsPlainText)
{
    const QString picture = markup::redPicture(dir.path());
    show.setPictures(first(2));
    show.show();
    for (const markup::Case& c : markup::cases(picture)) {
        SCOPED_TRACE(c.what);
        QMap<QString, QString> names;
        names.insert(pictures.at(0), c.text);
        show.setNames(names);
        show.choosePerPage(2);
        RyAirPicItem* cell = show.pageCells().value(0);
        ASSERT_NE(cell, nullptr);
        auto* label = cell->findChild<QLabel*>("namelabel");
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(cell->name(), c.text);
        EXPECT_EQ(markup::shownText(label), c.text);
        EXPECT_EQ(markup::redPixels(label), 0) << "drew the picture the name names";
    }
}

// A picture above the bounds (81 Mpx here) is neither decoded nor drawn by
// a cell; a GIF whose screen is too large is not played.
TEST(PicItem, APictureAboveTheBoundsIsNotDecoded)
{
    QTemporaryDir dir;
    // Complete and black: a cell that decoded it would draw black.
    const QString png = dir.path() + "/u/huge.png";
    writeDeclaredPng(png, 9000, 9000, true);
    const QString gif = dir.path() + "/u/huge.gif";
    writeDeclaredGif(gif, 30000, 30000);
    for (const QString& path : {png, gif}) {
        SCOPED_TRACE(path.toStdString());
        RyAirPicItem cell;
        cell.resize(400, 300);
        cell.setPixPath(path);
        const QImage shot = cell.grab().toImage();
        EXPECT_LT(coverage(shot, QRect(100, 80, 200, 140), Qt::black, 10), 0.05) << "the picture was decoded";
        EXPECT_LT(coverage(shot, QRect(100, 80, 200, 140), Qt::red, 10), 0.05) << "the GIF was decoded";
        EXPECT_EQ(cell.findChild<QMovie*>(), nullptr);
    }
}

} // namespace
