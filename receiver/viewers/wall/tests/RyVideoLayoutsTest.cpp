#include "AvTestKit.h"
#include "I420Pattern.h"
#include "RyAirVideoModel.h"
#include "RyAirVideoParentWidget.h"
#include "RyI420Renderer.h"
#include "RyMediaPlayer.h"
#include "RyVideoItem.h"
#include "RyVideoLayouts.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QGridLayout>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

RyAirVideoInfo entry(const QString& id, int type = RyAirVideoInfo::Live)
{
    RyAirVideoInfo info;
    info.id = id;
    info.name = "name of " + id;
    info.type = type;
    return info;
}

QByteArray playControl(const QString& path)
{
    return QJsonDocument(QJsonObject{{"type", 0}, {"data", QJsonObject{{"path", path}}}})
        .toJson(QJsonDocument::Compact);
}

class Wall : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(avPulse()) << "pulseaudio could not be started";
        ASSERT_NE(avGuiApp(), nullptr) << "Xvfb could not be started";
        ASSERT_TRUE(tmp.isValid());
        wall = std::make_unique<RyVideoLayouts>();
        RyMediaSources sources;
        sources.filesRoot = tmp.path();
        wall->setMediaSources(sources);
        wall->setModel(&model);
        counts = std::make_unique<QSignalSpy>(wall.get(), &RyVideoLayouts::updateForScreenCount);
        fullScreen = std::make_unique<QSignalSpy>(wall.get(), &RyVideoLayouts::existsFullScreenPlayer);
    }
    void TearDown() override
    {
        counts.reset();
        fullScreen.reset();
        wall.reset();
    }
    void addCells(int n)
    {
        for (int i = 0; i < n; ++i)
            model.addItem(entry(QString("c%1").arg(i)));
    }
    QPoint gridPositionOf(const QString& id)
    {
        RyVideoItem* cell = wall->cellOf(id);
        const int index = wall->grid()->indexOf(cell->parentWidget());
        int row = -1, column = -1, rs, cs;
        if (index >= 0)
            wall->grid()->getItemPosition(index, &row, &column, &rs, &cs);
        return QPoint(column, row);
    }

    QTemporaryDir tmp;
    RyAirVideoModel model;
    std::unique_ptr<RyVideoLayouts> wall;
    std::unique_ptr<QSignalSpy> counts, fullScreen;
};

TEST_F(Wall, StartsHiddenAndHasNoCells)
{
    EXPECT_FALSE(wall->isVisible());
    EXPECT_EQ(wall->cellCount(), 0);
    EXPECT_TRUE(wall->mediaStatus("nobody").isEmpty());
}

// The wall's menu style marks a checked entry under the pointer with a
// picture of its own: a tick in the red of a selected entry's text.
TEST_F(Wall, ACheckedMenuEntryUnderThePointerShowsTheRedTick)
{
    const QImage mark(":/space_selected.png");
    ASSERT_FALSE(mark.isNull()) << "the picture the menu style names is missing";
    EXPECT_EQ(mark.size(), QSize(16, 16));
    int red = 0, clear = 0;
    for (int y = 0; y < mark.height(); ++y)
        for (int x = 0; x < mark.width(); ++x) {
            const QColor c = QColor::fromRgba(mark.pixel(x, y));
            clear += c.alpha() == 0;
            red += c.alpha() > 200 && std::abs(c.red() - 222) < 8 && std::abs(c.green() - 111) < 8 &&
                   std::abs(c.blue() - 111) < 8;
        }
    EXPECT_GT(red, 10);
    EXPECT_GT(clear, 128);

    // Drawn by the wall's style on a checked, selected entry.
    QMenu menu(wall.get());
    QAction* checked = menu.addAction("checked");
    checked->setCheckable(true);
    checked->setChecked(true);
    menu.popup(QPoint(0, 0));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu));
    menu.setActiveAction(checked);
    const QRect entry = menu.actionGeometry(checked);
    const QImage shot = menu.grab().toImage();
    int ticked = 0;
    for (int y = entry.top(); y <= entry.bottom(); ++y)
        for (int x = entry.left(); x < entry.left() + 30; ++x) {
            const QColor c = shot.pixelColor(x, y);
            ticked += std::abs(c.red() - 222) < 30 && std::abs(c.green() - 111) < 30 && std::abs(c.blue() - 111) < 30;
        }
    EXPECT_GT(ticked, 5) << "no red tick left of the checked entry";
    menu.hide();
}

TEST_F(Wall, ColumnsGrowWithTheNumberOfCells)
{
    const struct {
        int cells, columns;
        QPoint lastAt; // column, row of the last cell
    } cases[] = {{1, 1, {0, 0}}, {3, 2, {0, 1}}, {5, 3, {1, 1}}, {10, 4, {1, 2}}, {17, 10, {6, 1}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cells);
        while (model.count() > 0)
            model.removeItem(model.items().first().id);
        counts->clear();
        addCells(c.cells);
        EXPECT_EQ(wall->columnCount(), c.columns);
        EXPECT_EQ(wall->grid()->count(), c.cells);
        EXPECT_EQ(gridPositionOf(QString("c%1").arg(c.cells - 1)), c.lastAt);
        ASSERT_FALSE(counts->isEmpty());
        EXPECT_EQ(counts->last().at(0).toInt(), c.cells);
        EXPECT_TRUE(wall->isVisible());
        EXPECT_TRUE(wall->isFullScreen());
        EXPECT_TRUE(wall->menuButton()->isVisible());
        // A lone cell cannot go full screen; with company it can.
        EXPECT_EQ(wall->cellOf("c0")->fullButton()->isEnabled(), c.cells > 1);
        EXPECT_TRUE(wall->cellOf("c0")->fullButton()->isVisible());
    }
}

TEST_F(Wall, TheLastRemovalHidesTheWallAndReportsZero)
{
    addCells(2);
    model.removeItem("c0");
    EXPECT_EQ(counts->last().at(0).toInt(), 1);
    EXPECT_TRUE(wall->isVisible());
    EXPECT_EQ(wall->cellOf("c0"), nullptr);
    model.removeItem("c1");
    EXPECT_EQ(counts->last().at(0).toInt(), 0);
    EXPECT_FALSE(wall->isVisible());
    EXPECT_FALSE(wall->menu()->isVisible());
}

TEST_F(Wall, CellsShowTheirFramesSideBySide)
{
    addCells(2);
    ASSERT_TRUE(avWaitFor([&] { return wall->isVisible() && wall->width() > 1000; }, 3000));
    wall->setYuvData("c0", i420Flat(320, 180, Qt::red), 320, 180);
    wall->setYuvData("c1", i420Flat(320, 180, Qt::blue), 320, 180);
    wall->setYuvData("nobody", i420Flat(320, 180, Qt::green), 320, 180); // dropped
    avWaitFor([] { return false; }, 300);
    const QImage shot = QGuiApplication::primaryScreen()->grabWindow(wall->winId()).toImage();
    const int w = shot.width(), h = shot.height();
    EXPECT_TRUE(avNear(avMeanColour(shot, QRect(w / 8, h * 3 / 8, w / 4, h / 4)), kQuadRed));
    EXPECT_TRUE(avNear(avMeanColour(shot, QRect(w * 5 / 8, h * 3 / 8, w / 4, h / 4)), kQuadBlue));
    EXPECT_EQ(wall->cellOf("c0")->renderer()->receivedFrames(), 1u);
}

TEST_F(Wall, ACellFillsTheWallAndReturns)
{
    addCells(3);
    RyVideoItem* cell = wall->cellOf("c1");
    cell->fullButton()->click();
    EXPECT_EQ(wall->fullScreenCell(), cell);
    EXPECT_EQ(cell->parentWidget(), wall.get());
    EXPECT_EQ(cell->geometry(), wall->rect());
    ASSERT_EQ(fullScreen->count(), 1);
    EXPECT_TRUE(fullScreen->at(0).at(0).toBool());

    // A re-layout keeps it on top of the grid.
    model.addItem(entry("c3"));
    EXPECT_EQ(cell->parentWidget(), wall.get());
    EXPECT_EQ(cell->geometry(), wall->rect());

    cell->fullButton()->click();
    EXPECT_EQ(wall->fullScreenCell(), nullptr);
    EXPECT_EQ(cell->parentWidget(), wall->grid()->itemAt(1)->widget());
    ASSERT_EQ(fullScreen->count(), 2);
    EXPECT_FALSE(fullScreen->at(1).at(0).toBool());
}

TEST_F(Wall, RemovingTheFullScreenCellEndsFullScreen)
{
    addCells(3);
    wall->cellOf("c2")->fullButton()->click();
    fullScreen->clear();
    model.removeItem("c2");
    EXPECT_EQ(wall->fullScreenCell(), nullptr);
    ASSERT_EQ(fullScreen->count(), 1);
    EXPECT_FALSE(fullScreen->at(0).at(0).toBool());
    model.addItem(entry("c4")); // a later re-layout must not touch the deleted cell
    EXPECT_EQ(wall->grid()->count(), 3);
}

TEST_F(Wall, CloseAllSendsEveryCellsStopNoticeThenItsOwn)
{
    addCells(3);
    wall->cellOf("c0")->fullButton()->click();
    QStringList order;
    QObject::connect(wall.get(), &RyVideoLayouts::stopMedia, [&](const QString& id, const QByteArray& data) {
        order << id;
        EXPECT_TRUE(QJsonDocument::fromJson(data).object().contains("button"));
    });
    QObject::connect(wall.get(), &RyVideoLayouts::closeAllItems, [&] { order << "closeAll"; });
    fullScreen->clear();
    QAction* closeAll = wall->menu()->actions().value(1);
    ASSERT_NE(closeAll, nullptr);
    EXPECT_EQ(closeAll->text(), "Close All");
    closeAll->trigger();
    EXPECT_EQ(order, (QStringList{"c0", "c1", "c2", "closeAll"}));
    ASSERT_EQ(fullScreen->count(), 1);
    EXPECT_FALSE(fullScreen->at(0).at(0).toBool());
    EXPECT_EQ(wall->fullScreenCell(), nullptr);
}

TEST_F(Wall, ACellsOwnCloseAndCloseAllReachTheWallQueued)
{
    addCells(2);
    QSignalSpy closeItem(wall.get(), &RyVideoLayouts::closeItem);
    QSignalSpy closeAll(wall.get(), &RyVideoLayouts::closeAllItems);
    wall->cellOf("c1")->quitButton()->click();
    EXPECT_EQ(closeItem.count(), 0);
    ASSERT_TRUE(avWaitFor([&] { return closeItem.count() == 1; }, 1000));
    EXPECT_EQ(closeItem.at(0).at(0).toString(), "c1");
    emit wall->cellOf("c0")->closeAllItems();
    EXPECT_EQ(closeAll.count(), 0);
    ASSERT_TRUE(avWaitFor([&] { return closeAll.count() == 1; }, 1000));
}

TEST_F(Wall, RoutesToTheCellOfAnIdAndRefreshesItsRecord)
{
    addCells(2);
    EXPECT_EQ(wall->mediaStatus("c1"), QByteArray(R"({"button":3,"playtime":0,"totaltime":99})"));
    RyAirVideoInfo turned = entry("c1", RyAirVideoInfo::VideoFile);
    turned.rotate = 270;
    model.updateItem(turned);
    EXPECT_EQ(wall->cellOf("c1")->renderer()->orientation(), 270);
    EXPECT_EQ(wall->cellOf("c1")->info().type, 3);
    wall->playVideo("c1", tmp.path() + "/c1/a.mp4");
    wall->playVideo("nobody", "x");
    EXPECT_EQ(wall->cellOf("c1")->currentPath(), tmp.path() + "/c1/a.mp4");
    EXPECT_TRUE(wall->cellOf("c0")->currentPath().isEmpty());
}

TEST_F(Wall, OthersPauseWhileOneCellFillsTheWallAndStayPausedAfter)
{
    ASSERT_TRUE(QDir().mkpath(tmp.path() + "/a") && QDir().mkpath(tmp.path() + "/b") && QDir().mkpath(tmp.path() + "/c"));
    const QString a = avMakeClip(tmp.path() + "/a", "a.mp4", 5, false, "160x120");
    const QString b = avMakeClip(tmp.path() + "/b", "b.mp4", 5, false, "160x120");
    const QString c = avMakeClip(tmp.path() + "/c", "c.mp4", 5, false, "160x120");
    ASSERT_FALSE(a.isEmpty() || b.isEmpty() || c.isEmpty()) << "ffmpeg could not make the clips";
    for (const auto& [id, clip] : {std::pair{QString("a"), a}, {QString("b"), b}}) {
        model.addItem(entry(id, RyAirVideoInfo::VideoFile));
        wall->playVideo(id, clip);
        wall->mediaChanged(id, playControl(clip));
    }
    RyMediaPlayer* pa = wall->cellOf("a")->player();
    RyMediaPlayer* pb = wall->cellOf("b")->player();
    ASSERT_TRUE(avWaitFor([&] {
        return pa->state() == RyMediaPlayer::PlayingState && pb->state() == RyMediaPlayer::PlayingState;
    }, 10000));

    wall->setFullItem("a", true);
    EXPECT_EQ(pa->state(), RyMediaPlayer::PlayingState);
    EXPECT_EQ(pb->state(), RyMediaPlayer::PausedState);

    // A cell that starts playing now is paused; the full-screen one's own play is not.
    model.addItem(entry("c", RyAirVideoInfo::VideoFile));
    wall->playVideo("c", c);
    wall->mediaChanged("c", playControl(c));
    RyMediaPlayer* pc = wall->cellOf("c")->player();
    ASSERT_TRUE(avWaitFor([&] { return pc->state() == RyMediaPlayer::PausedState; }, 10000));
    wall->mediaChanged("a", playControl(a));
    EXPECT_EQ(pa->state(), RyMediaPlayer::PlayingState);

    wall->setFullItem("a", false);
    EXPECT_EQ(pb->state(), RyMediaPlayer::PausedState);
    EXPECT_EQ(pc->state(), RyMediaPlayer::PausedState);
}

TEST_F(Wall, DestroyingTheWallReportsZeroCells)
{
    addCells(2);
    counts->clear();
    QSignalSpy* spy = counts.get();
    wall.reset();
    ASSERT_EQ(spy->count(), 1);
    EXPECT_EQ(spy->at(0).at(0).toInt(), 0);
}

} // namespace
