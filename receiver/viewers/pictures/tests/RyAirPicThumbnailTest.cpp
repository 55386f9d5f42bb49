#include "PictureFixture.h"
#include "RyAirPicBounds.h"
#include "RyAirPicListModel.h"
#include "RyAirPicThumbnail.h"
#include "ViewerTestApp.h"

#include <QFile>
#include <QImageReader>
#include <QTemporaryDir>

VIEWER_TEST_APP();

namespace {

TEST(PicThumbnail, NamedAfterThePictureBesideIt)
{
    struct Case {
        const char* picture;
        const char* thumbnail;
    };
    const Case cases[] = {
        {"/f/u/photo.png", "/f/u/photo_ryp.png"},
        {"/f/u/Photo.JPG", "/f/u/Photo_ryp.JPG"},
        // Two pictures that differ after the first dot keep their own thumbnails.
        {"/f/u/a.b.png", "/f/u/a.b_ryp.png"},
        {"/f/u/a.c.png", "/f/u/a.c_ryp.png"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RyAirPicThumbnail::thumbnailPath(c.picture), QString(c.thumbnail)) << c.picture;
}

TEST(PicThumbnail, WritesExactSizeWhateverTheAspectRatio)
{
    QTemporaryDir dir;
    const char* const names[] = {"wide.png", "tall.png", "photo.JPG", "pic.bmp"};
    const QSize sizes[] = {{600, 100}, {40, 500}, {300, 300}, {10, 10}};
    for (int i = 0; i < 4; ++i) {
        const QString picture = dir.path() + "/u/" + names[i];
        writePicture(picture, sizes[i].width(), sizes[i].height(), Qt::red);
        EXPECT_TRUE(RyAirPicThumbnail::write(picture)) << names[i];
        const QString thumb = RyAirPicThumbnail::thumbnailPath(picture);
        EXPECT_EQ(QImageReader(thumb).size(), QSize(146, 260)) << names[i];
        EXPECT_EQ(RyAirPicThumbnail::drawnFile(picture), thumb);
    }
}

TEST(PicThumbnail, UnreadableOrUnwritableGivesNoThumbnail)
{
    QTemporaryDir dir;
    const QString broken = dir.path() + "/u/broken.png";
    QDir().mkpath(dir.path() + "/u");
    QFile f(broken);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not a picture");
    f.close();
    EXPECT_FALSE(RyAirPicThumbnail::write(broken));
    EXPECT_FALSE(QFileInfo::exists(RyAirPicThumbnail::thumbnailPath(broken)));
    EXPECT_EQ(RyAirPicThumbnail::drawnFile(broken), broken);

    EXPECT_FALSE(RyAirPicThumbnail::write(dir.path() + "/u/missing.png"));

    // No GIF writer: the list draws the GIF itself.
    const QString gif = dir.path() + "/u/anim.gif";
    writeTinyGif(gif, Qt::blue);
    EXPECT_FALSE(QImage(gif).isNull());
    EXPECT_FALSE(RyAirPicThumbnail::write(gif));
    EXPECT_EQ(RyAirPicThumbnail::drawnFile(gif), gif);
}

// Only the declared size is read; pictures above 64 Mpx, and files whose
// size cannot be read, are never decoded.
TEST(PicBounds, TheDeclaredSizeDecidesBeforeAnyDecoding)
{
    QTemporaryDir dir;
    const QString u = dir.path() + "/u/";
    writePicture(u + "small.png", 60, 40, Qt::green);
    writeTinyGif(u + "dot.gif", Qt::red);
    writeDeclaredPng(u + "huge.png", 30000, 30000);
    writeDeclaredPng(u + "limit.png", 8000, 8000);
    writeDeclaredPng(u + "over.png", 8001, 8000);
    writeDeclaredPng(u + "long.png", 1000000, 100);
    writeDeclaredGif(u + "huge.gif", 30000, 30000);
    writeDeclaredPng(u + "disguised.jpg", 30000, 30000);
    QFile junk(u + "junk.png");
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("not a picture");
    junk.close();

    struct Case {
        const char* name;
        RyAirPicBounds::Verdict verdict;
        QSize declared;
    };
    const Case cases[] = {
        {"small.png", RyAirPicBounds::Readable, {60, 40}},
        {"dot.gif", RyAirPicBounds::Readable, {1, 1}},
        {"limit.png", RyAirPicBounds::Readable, {8000, 8000}},
        {"over.png", RyAirPicBounds::TooLarge, {8001, 8000}},
        {"huge.png", RyAirPicBounds::TooLarge, {30000, 30000}},
        {"long.png", RyAirPicBounds::TooLarge, {1000000, 100}},
        {"huge.gif", RyAirPicBounds::TooLarge, {30000, 30000}},
        {"disguised.jpg", RyAirPicBounds::TooLarge, {30000, 30000}},
        {"junk.png", RyAirPicBounds::Unreadable, {}},
        {"missing.png", RyAirPicBounds::Unreadable, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QSize declared;
        EXPECT_EQ(RyAirPicBounds::check(u + c.name, &declared), c.verdict);
        if (c.declared.isValid()) {
            EXPECT_EQ(declared, c.declared);
        }
        if (c.verdict != RyAirPicBounds::Readable) {
            EXPECT_TRUE(RyAirPicBounds::read(u + c.name).isNull());
            EXPECT_FALSE(RyAirPicThumbnail::write(u + c.name));
            EXPECT_FALSE(QFileInfo::exists(RyAirPicThumbnail::thumbnailPath(u + c.name)));
        }
    }
    EXPECT_EQ(RyAirPicBounds::read(u + "small.png").size(), QSize(60, 40));
    EXPECT_EQ(RyAirPicBounds::read(u + "small.png", QSize(30, 90)).size(), QSize(30, 90));
}

std::unique_ptr<RyAirPicRecord> record(const QString& path)
{
    std::unique_ptr<RyAirPicRecord> r(new RyAirPicRecord);
    r->path = path;
    r->senderName = "Ann";
    return r;
}

// The names the slide show gets for checked pictures are the senders' as
// they show: an override left open taken out, one that shows nothing
// replaced by the sender's id.
TEST(PicListModel, SelectedNamesAreTheSendersNamesAsTheyShow)
{
    RyAirPicListModel model;
    auto turning = record("/a.png");
    turning->senderName = QString::fromUtf8("手机A") + QChar(0x202E);
    turning->senderId = "senderR";
    auto unseen = record("/b.png");
    unseen->senderName = QString(QChar(0x200B)) + QChar(0x2060) + QChar(0x200E);
    unseen->senderId = "senderZ";
    model.appendPicture(std::move(turning));
    model.appendPicture(std::move(unseen));
    model.toggleCheck(0);
    model.toggleCheck(1);
    const QMap<QString, QString> names = model.selectedNames();
    EXPECT_EQ(names.value("/a.png"), QString::fromUtf8("手机A"));
    EXPECT_EQ(names.value("/b.png"), QString("senderZ"));
}

TEST(PicListModel, SelectionKeepsCheckOrderAndClearsWithTheRows)
{
    RyAirPicListModel model;
    for (const char* p : {"/a.png", "/b.png", "/c.png"})
        model.appendPicture(record(p));
    EXPECT_EQ(model.rowCount(), 3);
    EXPECT_EQ(model.rowCount(model.index(0)), 0);
    EXPECT_FALSE(model.data(model.index(0), Qt::DecorationRole).isValid());
    EXPECT_FALSE(model.data(QModelIndex(), Qt::DisplayRole).isValid());

    model.toggleCheck(2);
    model.toggleCheck(0);
    model.toggleCheck(7);  // out of range: nothing
    EXPECT_EQ(model.selectedPaths(), QStringList({"/c.png", "/a.png"}));
    EXPECT_EQ(model.selectedNames().value("/c.png"), QString("Ann"));

    // The same picture appended again comes up checked.
    model.appendPicture(record("/c.png"));
    EXPECT_TRUE(model.recordAt(3).checked);

    model.toggleCheck(2);
    EXPECT_EQ(model.selectedPaths(), QStringList({"/a.png"}));
    EXPECT_EQ(model.selectedCount(), 1);

    model.clearRows();
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_EQ(model.selectedCount(), 0);
    model.appendPicture(record("/a.png"));
    EXPECT_FALSE(model.recordAt(0).checked);
}

} // namespace
