#include "RyAirFileKinds.h"
#include "RyAirFileListDelegate.h"
#include "RyAirFileListModel.h"
#include "RyAirPicThumbnail.h"
#include "TreeFixture.h"
#include "ViewerTestApp.h"

#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QSignalSpy>
#include <QStyleOptionViewItem>

VIEWER_TEST_APP();

namespace {

TEST(FileKinds, SuffixDecidesListAndIcon)
{
    struct Case {
        const char* name;
        RyAirFileKinds::Kind kind;
        const char* icon;
    };
    const Case cases[] = {
        {"Report.DOCX", RyAirFileKinds::Document, ":/img/DOC.svg"},
        {"a.doc", RyAirFileKinds::Document, ":/img/DOC.svg"},
        {"a.tar.xlsx", RyAirFileKinds::Document, ":/img/XSL.svg"},
        {"plan.xls", RyAirFileKinds::Document, ":/img/XSL.svg"},
        {"readme.TXT", RyAirFileKinds::Document, ":/img/TXT.svg"},
        {"x.pdf", RyAirFileKinds::Document, ":/img/PDF.svg"},
        {"talk.pptx", RyAirFileKinds::Document, ":/img/PPT.svg"},
        {"photo.JPEG", RyAirFileKinds::Picture, ""},
        {"shot.heic", RyAirFileKinds::Picture, ""},
        {"notes.md", RyAirFileKinds::Other, ""},
        {"noext", RyAirFileKinds::Other, ""},
        {"u1.json", RyAirFileKinds::Other, ""},
    };
    for (const Case& c : cases) {
        const QFileInfo fi(QString("/f/u/") + c.name);
        EXPECT_EQ(RyAirFileKinds::kindOf(fi), c.kind) << c.name;
        EXPECT_EQ(RyAirFileKinds::documentIcon(fi), QString(c.icon)) << c.name;
    }
}

TEST(FileKinds, SizeTexts)
{
    struct Case {
        qint64 bytes;
        const char* text;
    };
    const Case cases[] = {
        {0, "0B"}, {1, "1B"}, {1024, "1024B"}, {1025, "1KB"}, {1536, "1KB"},
        {1048576, "1024KB"}, {1049600, "1MB"}, {5LL << 30, "5G"}, {1LL << 40, "1024G"},
        {1LL << 50, "1048576G"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RyAirFileKinds::sizeText(c.bytes), QString(c.text)) << c.bytes;
}

TEST(FileRow, NamesLongerThanTenCharactersAreCut)
{
    EXPECT_EQ(RyAirFileListDelegate::elidedName("abcdefghij"), QString("abcdefghij"));
    EXPECT_EQ(RyAirFileListDelegate::elidedName("abcdefghijk"), QString("abcdefghij..."));
    EXPECT_EQ(RyAirFileListDelegate::elidedName(""), QString(""));
}

std::unique_ptr<RyAirFileRecord> record(const QString& path, const QString& name = QString())
{
    std::unique_ptr<RyAirFileRecord> r(new RyAirFileRecord);
    r->file = QFileInfo(path);
    r->name = name;
    return r;
}

class FileModelTest : public ::testing::Test {
protected:
    void fill(const QStringList& paths)
    {
        model.clearRows();
        for (const QString& p : paths)
            model.appendFile(record(p));
    }
    QList<bool> checks() const
    {
        QList<bool> list;
        for (int i = 0; i < model.rowCount(); ++i)
            list.append(model.fileAt(i).checked);
        return list;
    }
    RyAirFileListModel model;
    const QStringList docs = {"/f/u/a.pdf", "/f/u/b.doc", "/f/u/c.txt"};
    const QStringList pics = {"/f/u/p.png"};
};

TEST_F(FileModelTest, RolesAndCounts)
{
    fill(docs);
    EXPECT_EQ(model.rowCount(), 3);
    EXPECT_EQ(model.rowCount(model.index(0)), 0);
    EXPECT_TRUE(model.data(model.index(1), Qt::DisplayRole).value<RyAirFileRecord*>() != nullptr);
    EXPECT_FALSE(model.data(model.index(1), Qt::ToolTipRole).isValid());
    EXPECT_FALSE(model.data(model.index(9), Qt::DisplayRole).isValid());
    EXPECT_TRUE(model.fileAt(9).file.filePath().isEmpty());
}

TEST_F(FileModelTest, SelectionOutlivesReloadsAndSwitches)
{
    fill(docs);
    model.toggleCheck(0);
    model.toggleCheck(2);
    fill(pics);
    EXPECT_EQ(model.selectedCount(), 2);
    EXPECT_TRUE(model.selectedPaths().isEmpty());
    fill(docs);
    EXPECT_EQ(checks(), QList<bool>({true, false, true}));
    EXPECT_EQ(model.selectedPaths(), QStringList({docs.at(0), docs.at(2)}));

    // Deleting on the pictures list acts on no row but empties the selection.
    fill(pics);
    model.removeSelectedRows();
    EXPECT_EQ(model.rowCount(), 1);
    EXPECT_EQ(model.selectedCount(), 0);
    fill(docs);
    EXPECT_EQ(checks(), QList<bool>({false, false, false}));
}

TEST_F(FileModelTest, CheckAllThenUncheckOneLeavesItOut)
{
    fill(docs);
    model.toggleCheck(1);
    model.checkAll();
    EXPECT_TRUE(model.allChecked());
    EXPECT_EQ(model.selectedCount(), 3);  // b.doc only once
    model.toggleCheck(1);
    EXPECT_EQ(model.selectedPaths(), QStringList({docs.at(0), docs.at(2)}));
    EXPECT_FALSE(model.allChecked());

    // Clearing drops only the rows' paths from the selection.
    model.appendFile(record("/f/u/d.ppt"));
    fill(pics);
    model.toggleCheck(0);
    fill(docs);
    model.clearChecks();
    EXPECT_EQ(checks(), QList<bool>({false, false, false}));
    EXPECT_EQ(model.selectedCount(), 1);
    fill(pics);
    EXPECT_EQ(checks(), QList<bool>({true}));
}

TEST_F(FileModelTest, RemovingRows)
{
    fill(docs);
    model.toggleCheck(0);
    model.toggleCheck(1);
    model.removeFileRow(0);
    EXPECT_EQ(model.rowCount(), 2);
    EXPECT_EQ(model.selectedPaths(), QStringList({docs.at(1)}));
    model.removeFileRow(5);
    EXPECT_EQ(model.rowCount(), 2);

    model.toggleCheck(1);
    // A delete that failed for c.txt keeps its row, still checked.
    model.removeSelectedRows(QStringList({docs.at(2)}));
    EXPECT_EQ(model.rowCount(), 1);
    EXPECT_EQ(model.fileAt(0).file.filePath(), docs.at(2));
    EXPECT_TRUE(model.fileAt(0).checked);
    EXPECT_EQ(model.selectedPaths(), QStringList({docs.at(2)}));
    EXPECT_FALSE(model.allChecked() == false);
}

// Mouse events reach the delegate as the view passes them on.
class FileRowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        model.appendFile(record(dir.path() + "/u/doc.pdf", "Doc"));
        writeFile(dir.path() + "/u/doc.pdf");
        option.rect = QRect(0, 50, 708, 50);  // the second row of a list
    }
    bool send(QEvent::Type type, const QPoint& local)
    {
        const QPoint at = local + option.rect.topLeft();
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, at, at, button, type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton,
                          Qt::NoModifier);
        return delegate.editorEvent(&event, &model, option, model.index(0));
    }
    RyAirFileRecord* row() { return model.data(model.index(0), Qt::DisplayRole).value<RyAirFileRecord*>(); }

    QTemporaryDir dir;
    RyAirFileListModel model;
    RyAirFileListDelegate delegate;
    QStyleOptionViewItem option;
};

TEST_F(FileRowTest, ClicksOnTheAreas)
{
    struct Case {
        const char* what;
        QPoint at;
        int checks, opens, deletes;
    };
    const Case cases[] = {
        {"check mark", {15, 24}, 1, 0, 0},
        {"open icon", {640, 20}, 0, 1, 0},
        {"name", {70, 20}, 0, 1, 0},
        {"delete icon", {685, 24}, 0, 0, 1},
        {"size", {520, 20}, 0, 0, 0},
        {"above the check mark", {15, 5}, 0, 0, 0},
    };
    for (const Case& c : cases) {
        QSignalSpy check(&delegate, &RyAirFileListDelegate::clickedCheck);
        QSignalSpy open(&delegate, &RyAirFileListDelegate::openItem);
        QSignalSpy del(&delegate, &RyAirFileListDelegate::delItem);
        EXPECT_TRUE(send(QEvent::MouseButtonPress, c.at)) << c.what;
        EXPECT_TRUE(send(QEvent::MouseButtonRelease, c.at)) << c.what;
        EXPECT_EQ(check.count(), c.checks) << c.what;
        EXPECT_EQ(open.count(), c.opens) << c.what;
        EXPECT_EQ(del.count(), c.deletes) << c.what;
        if (open.count()) {
            EXPECT_EQ(open.first().first().toInt(), 0);
        }
    }
}

TEST_F(FileRowTest, PressOnTheOpenIconMovedOffOpensNothing)
{
    QSignalSpy open(&delegate, &RyAirFileListDelegate::openItem);
    send(QEvent::MouseButtonPress, QPoint(640, 20));
    EXPECT_TRUE(row()->openPressed);
    send(QEvent::MouseMove, QPoint(600, 20));
    EXPECT_FALSE(row()->openPressed);
    send(QEvent::MouseButtonRelease, QPoint(400, 20));
    EXPECT_EQ(open.count(), 0);

    send(QEvent::MouseButtonPress, QPoint(685, 24));
    EXPECT_TRUE(row()->deletePressed);
    send(QEvent::MouseMove, QPoint(686, 25));
    EXPECT_TRUE(row()->deletePressed);
    send(QEvent::MouseButtonRelease, QPoint(300, 25));
    EXPECT_FALSE(row()->deletePressed);
}

// Paints one row on white and returns it.
QImage paintRow(RyAirFileListDelegate& delegate, RyAirFileListModel& model, int row)
{
    QImage image(708, 50, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    QStyleOptionViewItem option;
    option.rect = QRect(0, 0, 708, 50);
    delegate.paint(&painter, option, model.index(row));
    painter.end();
    return image;
}

int countNear(const QImage& image, const QRect& rect, const QColor& colour, int tolerance = 40)
{
    int hits = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (qAbs(c.red() - colour.red()) <= tolerance && qAbs(c.green() - colour.green()) <= tolerance &&
                qAbs(c.blue() - colour.blue()) <= tolerance)
                ++hits;
        }
    return hits;
}

TEST_F(FileRowTest, PaintsCheckMarkIconsAndSeparator)
{
    QImage image = paintRow(delegate, model, 0);
    const QColor red(0xDE, 0x6F, 0x6F);
    EXPECT_EQ(countNear(image, RyAirFileListDelegate::checkRect(), red), 0);
    EXPECT_GT(countNear(image, RyAirFileListDelegate::checkRect(), QColor(0xBB, 0xBB, 0xBB), 30), 0);
    EXPECT_GT(countNear(image, RyAirFileListDelegate::iconRect(), QColor(0xD9, 0x30, 0x25)), 20);  // the PDF icon
    EXPECT_EQ(image.pixelColor(300, 0), QColor(0xE1, 0xE1, 0xE1));
    EXPECT_EQ(countNear(image, RyAirFileListDelegate::openRect(), red), 0);

    model.toggleCheck(0);
    row()->openPressed = true;
    image = paintRow(delegate, model, 0);
    EXPECT_GT(countNear(image, RyAirFileListDelegate::checkRect(), red), 50);
    EXPECT_GT(countNear(image, RyAirFileListDelegate::openRect(), red), 10);

    // A row whose file vanished shows no check mark at all.
    QFile::remove(dir.path() + "/u/doc.pdf");
    model.toggleCheck(0);
    row()->file.refresh();
    image = paintRow(delegate, model, 0);
    EXPECT_EQ(countNear(image, RyAirFileListDelegate::checkRect(), QColor(0xBB, 0xBB, 0xBB), 30), 0);
}

TEST(FileRowPicture, DrawsTheThumbnailExceptForGif)
{
    QTemporaryDir dir;
    const QString png = dir.path() + "/u/p.png";
    QDir().mkpath(dir.path() + "/u");
    QImage red(60, 30, QImage::Format_RGB32);
    red.fill(Qt::red);
    ASSERT_TRUE(red.save(png));
    RyAirFileListModel model;
    RyAirFileListDelegate delegate;
    model.appendFile(record(png));
    const QRect picture = RyAirFileListDelegate::pictureRect();
    EXPECT_GT(countNear(paintRow(delegate, model, 0), picture, Qt::red), 500);

    QImage blue(146, 260, QImage::Format_RGB32);
    blue.fill(Qt::blue);
    ASSERT_TRUE(blue.save(RyAirPicThumbnail::thumbnailPath(png)));
    const QImage image = paintRow(delegate, model, 0);
    EXPECT_GT(countNear(image, picture, Qt::blue), 200);
    EXPECT_EQ(countNear(image, picture, Qt::red), 0);
}

} // namespace
