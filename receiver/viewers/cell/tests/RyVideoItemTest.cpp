#include "AvTestKit.h"
#include "I420Pattern.h"
#include "MarkupTexts.h"
#include "ManualCellClock.h"
#include "RyCellInputLink.h"
#include "RyI420Renderer.h"
#include "RyMediaPlayer.h"
#include "RyVideoCustomSlider.h"
#include "RyVideoItem.h"
#include "RyVideoProgressBar.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QJsonDocument>
#include <QJsonObject>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <thread>

namespace {

// A sender's name as the cell shows it: in a run of its own.
QString isolated(const QString& name)
{
    return QChar(0x2068) + name + QChar(0x2069);
}

// Records what a cell asks of remote input.
struct RecordingInputLink : RyCellInputLink {
    void addControlWidget(QObject* widget, const QString& userId, const QRect& rect,
                          std::function<void(int)> cursor) override
    {
        added << userId;
        lastWidget = widget;
        lastRect = rect;
        cursorCallback = std::move(cursor);
    }
    void removeControlWidget(const QString& userId) override { removed << userId; }
    void setVideoRect(const QString& userId, const QRect& rect) override
    {
        rects << userId;
        lastRect = rect;
    }
    QStringList added, removed, rects;
    QObject* lastWidget = nullptr;
    QRect lastRect;
    std::function<void(int)> cursorCallback;
};

QByteArray control(int type, const QString& path, int playtime = 0)
{
    QJsonObject data{{"path", path}, {"playtime", playtime}, {"totaltime", 0}};
    return QJsonDocument(QJsonObject{{"type", type}, {"data", data}}).toJson(QJsonDocument::Compact);
}

QJsonObject status(const QByteArray& bytes)
{
    return QJsonDocument::fromJson(bytes).object();
}

RyAirVideoInfo record(const QString& id, int type, bool control = false)
{
    RyAirVideoInfo info;
    info.id = id;
    info.name = "name of " + id;
    info.type = type;
    info.control = control;
    return info;
}

class Cell : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(avPulse()) << "pulseaudio could not be started";
        ASSERT_NE(avGuiApp(), nullptr) << "Xvfb could not be started";
        ASSERT_TRUE(tmp.isValid());
        root = tmp.path() + "/files";
        ASSERT_TRUE(QDir().mkpath(root + "/u1"));
        RyVideoItem::setInputLink(&link);
        cell = std::make_unique<RyVideoItem>(nullptr, &clock);
        RyMediaSources sources;
        sources.filesRoot = root;
        cell->setMediaSources(sources);
        cell->resize(640, 360);
        cell->show();
        sent = std::make_unique<QSignalSpy>(cell.get(), &RyVideoItem::sendMediaData);
        stops = std::make_unique<QSignalSpy>(cell.get(), &RyVideoItem::stopMedia);
        closes = std::make_unique<QSignalSpy>(cell.get(), &RyVideoItem::disconnectItem);
        plays = std::make_unique<QSignalSpy>(cell.get(), &RyVideoItem::playMedia);
    }
    void TearDown() override
    {
        sent.reset();
        stops.reset();
        closes.reset();
        plays.reset();
        cell.reset();
        RyVideoItem::setInputLink(nullptr);
    }

    // A media cell of sender u1 loaded with a fresh clip.
    QString loadClip(int seconds, int type = RyAirVideoInfo::VideoFile)
    {
        const QString clip = avMakeClip(root + "/u1", "clip.mp4", seconds);
        if (clip.isEmpty())
            return clip;
        cell->setInfo(record("u1", type), true);
        cell->setPlayVideo(clip);
        return clip;
    }
    bool startPlaying(const QString& clip)
    {
        cell->setMediaChangedData(control(0, clip));
        return avWaitFor([&] { return cell->player()->mediaStatus() == RyMediaPlayer::BufferedMedia; }, 10000);
    }

    QTemporaryDir tmp;
    QString root;
    RecordingInputLink link;
    ManualCellClock clock;
    std::unique_ptr<RyVideoItem> cell;
    std::unique_ptr<QSignalSpy> sent, stops, closes, plays;
};

// Every picture a style sheet of the cell or of its controls names is in the
// program: a missing one leaves a button blank.
TEST_F(Cell, EveryIconItsStyleSheetsNameIsThere)
{
    ASSERT_FALSE(loadClip(1).isEmpty());
    const QRegularExpression url(R"(url\((:/[^)]+)\))");
    QStringList named, missing;
    QList<QWidget*> widgets = cell->findChildren<QWidget*>();
    widgets << cell.get();
    for (QWidget* w : widgets) {
        for (auto it = url.globalMatch(w->styleSheet()); it.hasNext();) {
            const QString path = it.next().captured(1);
            named << path;
            if (!QFile::exists(path))
                missing << path;
        }
    }
    named.removeDuplicates();
    missing.removeDuplicates();
    EXPECT_GE(named.size(), 10) << "the buttons' style sheets were not found";
    EXPECT_TRUE(missing.isEmpty()) << missing.join(", ").toStdString();
    for (const char* picture : {":/img/audioback.png", ":/img/btn_menun.svg", ":/img/volumn00.svg"})
        EXPECT_FALSE(QImage(picture).isNull()) << picture;
}

TEST_F(Cell, ALiveCellReportsStoppedAtZeroOfTheSlidersDefaultRange)
{
    cell->setInfo(record("u1", RyAirVideoInfo::Live), true);
    EXPECT_EQ(cell->mediaStatus(), QByteArray(R"({"button":3,"playtime":0,"totaltime":99})"));
    EXPECT_FALSE(cell->progressBar()->isVisible());
    EXPECT_EQ(cell->nameLabel()->text(), isolated("name of u1"));
}

TEST_F(Cell, TheFirstLiveFrameLaysTheCellOutOnceAndFramesGoToTheRenderer)
{
    RyAirVideoInfo info = record("u1", RyAirVideoInfo::Live, true);
    info.rotate = 90;
    cell->setInfo(info, true);
    ASSERT_EQ(link.added, QStringList{"u1"});
    EXPECT_EQ(link.lastWidget, cell.get());
    EXPECT_EQ(cell->renderer()->orientation(), 90);
    avWaitFor([] { return false; }, 300);
    ASSERT_EQ(link.rects.size(), 1); // the layout run by setInfo itself

    const QByteArray frame = i420Quadrants(64, 36);
    std::thread decoder([&] {
        for (int i = 0; i < 5; ++i)
            cell->setYuvData(frame, 64, 36);
    });
    decoder.join();
    avWaitFor([] { return false; }, 300);
    EXPECT_EQ(link.rects.size(), 2); // exactly one more, for the first frame
    EXPECT_EQ(cell->renderer()->receivedFrames(), 5u);
    EXPECT_EQ(link.lastRect, cell->renderer()->videoRect());

    cell->setYuvData(frame, 64, 36);
    avWaitFor([] { return false; }, 300);
    EXPECT_EQ(link.rects.size(), 2);

    // The sender's cursor shape reaches the cell.
    ASSERT_TRUE(link.cursorCallback);
    link.cursorCallback(Qt::CrossCursor);
    avWaitFor([] { return false; }, 50);
    EXPECT_EQ(cell->cursor().shape(), Qt::CrossCursor);
}

TEST_F(Cell, ACellWithoutControlUnregistersEachTimeItTakesItsRecord)
{
    cell->setInfo(record("u1", RyAirVideoInfo::Live), true);
    cell->setInfo(record("u1", RyAirVideoInfo::Live), true);
    EXPECT_EQ(link.removed, (QStringList{"u1", "u1"}));
    EXPECT_TRUE(link.added.isEmpty());
}

TEST_F(Cell, PlaysOnlyOnTheSendersPlayControlAndReportsEvery100ms)
{
    const QString clip = loadClip(4);
    ASSERT_FALSE(clip.isEmpty()) << "ffmpeg could not make the clip";

    // Loading plays nothing; a control for another file does nothing.
    avWaitFor([] { return false; }, 200);
    EXPECT_EQ(cell->player()->state(), RyMediaPlayer::StoppedState);
    cell->setMediaChangedData(control(0, clip + ".other"));
    cell->setMediaChangedData(control(0, QString()));
    avWaitFor([] { return false; }, 200);
    EXPECT_EQ(cell->player()->state(), RyMediaPlayer::StoppedState);
    EXPECT_EQ(plays->count(), 0);
    EXPECT_FALSE(cell->isGiveUpTimerActive());

    ASSERT_TRUE(startPlaying(clip));
    EXPECT_GE(plays->count(), 2); // the control and the start
    EXPECT_FALSE(cell->isGiveUpTimerActive()); // buffered
    EXPECT_TRUE(cell->isStatusTimerActive());
    EXPECT_FALSE(cell->loadingOverlay()->isVisible());
    // Playback lays the bar out over the lower middle of the cell.
    EXPECT_TRUE(cell->progressBar()->isVisible());
    EXPECT_EQ(cell->progressBar()->width(), 320);
    EXPECT_EQ(cell->progressBar()->pos(), QPoint(160, 270));

    sent->clear();
    clock.advance(100);
    ASSERT_EQ(sent->count(), 1);
    EXPECT_EQ(sent->at(0).at(0).toString(), "u1");
    const QByteArray first = sent->at(0).at(1).toByteArray();
    EXPECT_TRUE(first.startsWith(R"({"button":1,"playtime":)")) << first.toStdString();
    EXPECT_EQ(status(first).value("totaltime").toInt(), 4);
    clock.advance(399);
    EXPECT_EQ(sent->count(), 4);

    // Pause, seek, and the statuses that follow.
    cell->setMediaChangedData(control(1, clip));
    EXPECT_EQ(cell->player()->state(), RyMediaPlayer::PausedState);
    clock.advance(100);
    EXPECT_EQ(status(sent->last().at(1).toByteArray()).value("button").toInt(), 2);
    EXPECT_EQ(status(cell->mediaStatus()).value("button").toInt(), 2);

    cell->setMediaChangedData(control(5, clip, 2));
    ASSERT_TRUE(avWaitFor([&] { return cell->progressBar()->playTime() == 2; }, 5000));
    EXPECT_EQ(cell->player()->position(), 2000);

    cell->setMediaChangedData(control(0, clip));
    EXPECT_EQ(cell->player()->state(), RyMediaPlayer::PlayingState);
    ASSERT_TRUE(avWaitFor([&] { return cell->progressBar()->playTime() >= 3; }, 5000));

    // Stop: the cell asks to be closed and reports once more.
    sent->clear();
    cell->setMediaChangedData(control(2, clip));
    EXPECT_EQ(cell->player()->state(), RyMediaPlayer::StoppedState);
    ASSERT_EQ(closes->count(), 1);
    EXPECT_EQ(closes->at(0).at(0).toString(), "u1");
    EXPECT_FALSE(cell->replayButton()->isVisible());
    EXPECT_EQ(sent->count(), 1);
    EXPECT_FALSE(cell->isStatusTimerActive());
    clock.advance(1000);
    EXPECT_EQ(sent->count(), 1);
}

TEST_F(Cell, VolumeStepsOfFiveOnTheBarAreGainsOf0_04)
{
    const QString clip = loadClip(1);
    ASSERT_FALSE(clip.isEmpty());
    RyVideoProgressBar* bar = cell->progressBar();
    const struct {
        int start;
        int type;
        int volume;
    } cases[] = {{25, 4, 30}, {25, 3, 20}, {98, 4, 98}, {100, 4, 100}, {95, 4, 100}, {3, 3, 0}, {0, 3, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.start << " type " << c.type);
        bar->setVolume(c.start);
        cell->setMediaChangedData(control(c.type, clip));
        EXPECT_EQ(bar->volume(), c.volume);
        EXPECT_DOUBLE_EQ(cell->player()->volume(), c.volume * 0.04);
    }
    bar->setVolume(25);
    EXPECT_DOUBLE_EQ(cell->player()->volume(), 1.0);
    // Another file's control leaves the volume alone.
    cell->setMediaChangedData(control(4, clip + "x"));
    EXPECT_EQ(bar->volume(), 25);
}

TEST_F(Cell, TheEndShowsReplayAndReportsStoppedAtTheEnd)
{
    const QString clip = loadClip(1);
    ASSERT_FALSE(clip.isEmpty());
    ASSERT_TRUE(startPlaying(clip));
    QSignalSpy stopped(cell->player(), &RyMediaPlayer::stopped);
    ASSERT_TRUE(avWaitFor([&] { return stopped.count() == 1; }, 10000));
    EXPECT_TRUE(cell->replayButton()->isVisible());
    ASSERT_GE(sent->count(), 1);
    const QJsonObject last = status(sent->last().at(1).toByteArray());
    EXPECT_EQ(last.value("button").toInt(), 3);
    EXPECT_EQ(last.value("playtime").toInt(), last.value("totaltime").toInt());
    EXPECT_EQ(last.value("totaltime").toInt(), 1);

    // The play button plays it again from the start.
    cell->progressBar()->playButton()->click();
    EXPECT_FALSE(cell->replayButton()->isVisible());
    ASSERT_TRUE(avWaitFor([&] { return cell->player()->state() == RyMediaPlayer::PlayingState; }, 5000));
    EXPECT_LT(cell->player()->position(), 800);
}

TEST_F(Cell, RewindAndHoldGoesBackToTheStartPaused)
{
    const QString clip = loadClip(4);
    ASSERT_FALSE(clip.isEmpty());
    ASSERT_TRUE(startPlaying(clip));
    ASSERT_TRUE(avWaitFor([&] { return cell->player()->position() >= 1000; }, 5000));
    cell->setMediaChangedData(control(6, clip));
    EXPECT_EQ(cell->player()->state(), RyMediaPlayer::PausedState);
    EXPECT_EQ(cell->progressBar()->progressSlider()->value(), 0);
    ASSERT_TRUE(avWaitFor([&] { return cell->player()->position() == 0; }, 5000));
}

TEST_F(Cell, LoadingAnotherFileStopsThePlayingOneUntilTheNextPlayControl)
{
    const QString clip = loadClip(4);
    ASSERT_FALSE(clip.isEmpty());
    ASSERT_TRUE(startPlaying(clip));
    const QString second = avMakeClip(root + "/u1", "second.mp4", 1);
    ASSERT_FALSE(second.isEmpty());
    cell->setPlayVideo(second);
    EXPECT_EQ(cell->player()->state(), RyMediaPlayer::StoppedState);
    EXPECT_FALSE(cell->replayButton()->isVisible());
    EXPECT_FALSE(cell->isStatusTimerActive());
    avWaitFor([] { return false; }, 300);
    EXPECT_EQ(cell->player()->state(), RyMediaPlayer::StoppedState);
    cell->setMediaChangedData(control(0, clip)); // the old file's control: ignored
    EXPECT_EQ(cell->player()->state(), RyMediaPlayer::StoppedState);
    EXPECT_TRUE(startPlaying(second));
}

TEST_F(Cell, MediaThatNeverBuffersClosesTheCellAfter180Seconds)
{
    cell->setInfo(record("u1", RyAirVideoInfo::VideoFile), true);
    const QString outside = tmp.path() + "/not-the-senders.mp4";
    cell->setPlayVideo(outside); // refused: nothing to play
    cell->setMediaChangedData(control(0, outside));
    EXPECT_TRUE(cell->isGiveUpTimerActive());
    avWaitFor([] { return false; }, 200);
    EXPECT_EQ(cell->player()->state(), RyMediaPlayer::StoppedState);
    EXPECT_NE(cell->player()->mediaStatus(), RyMediaPlayer::BufferedMedia);

    clock.advance(179999);
    EXPECT_EQ(closes->count(), 0);
    clock.advance(1);
    ASSERT_EQ(closes->count(), 1);
    EXPECT_EQ(closes->at(0).at(0).toString(), "u1");
    ASSERT_EQ(stops->count(), 1);
    EXPECT_EQ(stops->at(0).at(0).toString(), "u1");
    EXPECT_EQ(status(stops->at(0).at(1).toByteArray()).keys(), (QStringList{"button", "playtime", "totaltime"}));
    clock.advance(360000);
    EXPECT_EQ(closes->count(), 1);
}

TEST_F(Cell, TheCloseButtonClosesStopsAndSendsTheStopNotice)
{
    cell->setInfo(record("u1", RyAirVideoInfo::Live), true);
    cell->quitButton()->click();
    ASSERT_EQ(closes->count(), 1);
    ASSERT_EQ(stops->count(), 1);
    EXPECT_EQ(stops->at(0).at(1).toByteArray(), QByteArray(R"({"button":1,"playtime":0,"totaltime":99})"));
}

TEST_F(Cell, FullScreenButtonFollowsTheCellCount)
{
    QSignalSpy full(cell.get(), &RyVideoItem::fullItem);
    cell->setInfo(record("u1", RyAirVideoInfo::Live), true);
    const struct {
        int rows, cells;
        bool enabled;
    } cases[] = {{1, 1, false}, {2, 2, true}, {3, 1, false}, {1, 3, true}};
    for (const auto& c : cases) {
        cell->updateFullButton(0, c.rows);
        cell->setCellCount(c.cells);
        EXPECT_EQ(cell->fullButton()->isEnabled(), c.enabled) << c.rows << " " << c.cells;
        EXPECT_TRUE(cell->fullButton()->isVisible());
    }
    cell->fullButton()->click();
    ASSERT_EQ(full.count(), 1);
    EXPECT_EQ(full.at(0).at(0).toString(), "u1");
    EXPECT_TRUE(full.at(0).at(1).toBool());
}

// The cell's name label carries the nick name a sender chose: shown as it
// is, never as markup (a picture it names is not drawn, a font tag does
// not make it huge).
TEST_F(Cell, TheSendersNickNameShowsAsPlainText)
{
    const QString picture = markup::redPicture(tmp.path());
    auto* label = cell->findChild<QLabel*>("airNameLabel");
    ASSERT_NE(label, nullptr);
    // Wide enough for every text whole (a longer one is shortened).
    cell->resize(1600, 300);
    for (const markup::Case& c : markup::cases(picture)) {
        SCOPED_TRACE(c.what);
        RyAirVideoInfo info = record("u1", RyAirVideoInfo::Live);
        info.name = c.text;
        cell->setInfo(info, true);
        EXPECT_EQ(label->text(), isolated(c.text));
        EXPECT_EQ(markup::shownText(label), c.text);
        EXPECT_EQ(markup::redPixels(label), 0) << "drew the picture the name names";
        EXPECT_LE(label->sizeHint().height(), 50) << "the name was laid out as markup";
    }
}

// A name with an override left open shows without it, in a run of its
// own; one that shows nothing is shown by the sender's id.
TEST_F(Cell, AHostileNameNeitherLeaksItsDirectionNorLeavesTheCellUnnamed)
{
    auto* label = cell->findChild<QLabel*>("airNameLabel");
    ASSERT_NE(label, nullptr);
    cell->resize(800, 300);
    const struct {
        const char* what;
        QString name, shown;
    } cases[] = {
        {"override left open", QString::fromUtf8("手机A") + QChar(0x202E), QString::fromUtf8("手机A")},
        {"zero-width only", QString(QChar(0x200B)) + QChar(0x2060) + QChar(0x200E), "u1"},
        {"combining marks only", QString(QChar(0x0301)) + QChar(0x0302), "u1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RyAirVideoInfo info = record("u1", RyAirVideoInfo::Live);
        info.name = c.name;
        cell->setInfo(info, true);
        EXPECT_EQ(label->text(), isolated(c.shown));
        EXPECT_EQ(markup::shownText(label), c.shown);
    }
}

// A name wider than the cell has room for is shortened at its end, within
// its label; widened, the cell shows it whole again.
TEST_F(Cell, ALongNameIsShortenedAtItsEndWithinItsLabel)
{
    const QString name = QStringLiteral("三年级二班班主任的笔记本（教室后排靠窗的那一台）");
    auto* label = cell->findChild<QLabel*>("airNameLabel");
    ASSERT_NE(label, nullptr);
    RyAirVideoInfo info = record("u1", RyAirVideoInfo::Live);
    info.name = name;
    cell->setInfo(info, true);
    const struct {
        int width;
        bool whole;
    } cases[] = {{300, false}, {426, false}, {1600, true}, {200, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        cell->resize(c.width, 300);
        QApplication::processEvents();
        const QString text = label->text();
        ASSERT_TRUE(text.startsWith(QChar(0x2068)) && text.endsWith(QChar(0x2069))) << "the name is not isolated";
        const QString shown = text.mid(1, text.size() - 2);
        if (c.whole) {
            EXPECT_EQ(shown, name);
        } else {
            EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << qPrintable(shown);
            EXPECT_TRUE(name.startsWith(shown.left(shown.size() - 1))) << qPrintable(shown);
            EXPECT_GE(shown.size(), 4) << "hardly anything of the name is left";
        }
        // The label holds its text, and the cell the label.
        EXPECT_LE(label->fontMetrics().horizontalAdvance(shown), label->contentsRect().width());
        EXPECT_LE(label->geometry().right(), c.width - 1);
        EXPECT_EQ(markup::shownText(label), name) << "assistive tools get the whole name";
    }
}

} // namespace
