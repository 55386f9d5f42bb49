#include "RyLoadingWidget.h"
#include "RyVideoCustomSlider.h"
#include "RyVideoProgressBar.h"
#include "RyVideoVolumeProcessbar.h"

#include <QApplication>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QtTest/QTest>

#include <gtest/gtest.h>

namespace {

QApplication* app()
{
    static int argc = 1;
    static char name[] = "controls";
    static char* argv[] = {name, nullptr};
    static QApplication* instance = [] {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QApplication(argc, argv);
    }();
    return instance;
}

class Bar : public ::testing::Test {
protected:
    void SetUp() override
    {
        app();
        cell = std::make_unique<QWidget>();
        cell->resize(800, 600);
        bar = new RyVideoProgressBar(cell.get());
        bar->setGeometry(200, 500, 400, 68);
    }
    std::unique_ptr<QWidget> cell;
    RyVideoProgressBar* bar = nullptr;
};

TEST_F(Bar, ProgressIsCountedInSteps)
{
    const struct {
        int step;
        qint64 position, duration;
        const char *current, *total;
        int maximum, value, playTime, totalTime;
    } cases[] = {
        {1000, 61000, 3600000, "00:01:01", "01:00:00", 3600, 61, 61, 3600},
        {500, 61000, 3600000, "00:01:01", "01:00:00", 7200, 122, 61, 3600},
        {1000, 1999, 4500, "00:00:01", "00:00:04", 4, 1, 1, 4},
        {250, 0, 0, "00:00:00", "00:00:00", 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.step);
        bar->setStepMs(c.step);
        bar->setProgress(c.position, c.duration);
        EXPECT_EQ(bar->progressSlider()->currentText(), c.current);
        EXPECT_EQ(bar->progressSlider()->totalText(), c.total);
        EXPECT_EQ(bar->progressSlider()->minimum(), 0);
        EXPECT_EQ(bar->progressSlider()->maximum(), c.maximum);
        EXPECT_EQ(bar->progressSlider()->value(), c.value);
        EXPECT_EQ(bar->playTime(), c.playTime);
        EXPECT_EQ(bar->totalTime(), c.totalTime);
        EXPECT_EQ(bar->durationMs(), c.maximum * c.step);
    }
}

TEST_F(Bar, StartsWithTheSlidersDefaultRangeAndAQuarterVolume)
{
    EXPECT_EQ(bar->stepMs(), 1000);
    EXPECT_EQ(bar->totalTime(), 99);
    EXPECT_EQ(bar->playTime(), 0);
    EXPECT_EQ(bar->buttonState(), 1);
    EXPECT_EQ(bar->volume(), 25);
    EXPECT_EQ(bar->progressSlider()->currentText(), "00:00:00");
    EXPECT_FALSE(bar->volumePopup()->isVisible());
    EXPECT_EQ(bar->volumePopup()->parentWidget(), cell.get());
}

TEST_F(Bar, ButtonStateFollowsThePlayButtonAndTheEnd)
{
    const struct {
        bool checked;
        int value;
        int state;
    } cases[] = {{false, 0, 1}, {false, 10, 1}, {true, 10, 3}, {true, 3, 2}, {true, 0, 2}};
    bar->setProgress(0, 10000);
    for (const auto& c : cases) {
        bar->setPlayChecked(c.checked);
        bar->progressSlider()->setValue(c.value);
        EXPECT_EQ(bar->buttonState(), c.state) << c.checked << " " << c.value;
    }
}

TEST_F(Bar, PlayButtonReportsItsCheckedStateAsPause)
{
    QSignalSpy status(bar, &RyVideoProgressBar::playStatus);
    bar->playButton()->click();
    bar->setPlayChecked(false);
    bar->setPlayChecked(false); // no change, no signal
    ASSERT_EQ(status.count(), 2);
    EXPECT_TRUE(status.at(0).at(0).toBool());
    EXPECT_FALSE(status.at(1).at(0).toBool());
}

TEST_F(Bar, VolumeAbove100IsIgnoredAndBelowZeroStaysAtZero)
{
    QSignalSpy moved(bar, &RyVideoProgressBar::volumeSliderMoved);
    bar->setVolume(98);
    bar->setVolume(103);
    EXPECT_EQ(bar->volume(), 98);
    bar->setVolume(101);
    EXPECT_EQ(bar->volume(), 98);
    bar->setVolume(100);
    EXPECT_EQ(bar->volume(), 100);
    bar->setVolume(-5);
    EXPECT_EQ(bar->volume(), 0);
    ASSERT_EQ(moved.count(), 3);
    EXPECT_EQ(moved.at(2).at(0).toInt(), 0);
    EXPECT_TRUE(bar->volumeButton()->styleSheet().contains("volumn00.svg"));
    bar->setVolume(30);
    EXPECT_FALSE(bar->volumeButton()->styleSheet().contains("volumn00.svg"));
}

TEST_F(Bar, SetPositionReportsAHandleMove)
{
    bar->setProgress(5000, 10000);
    QSignalSpy moved(bar, &RyVideoProgressBar::sliderMoved);
    bar->setPosition(0);
    EXPECT_EQ(bar->progressSlider()->value(), 0);
    ASSERT_EQ(moved.count(), 1);
    EXPECT_EQ(moved.at(0).at(0).toInt(), 0);
}

TEST_F(Bar, VolumeButtonOpensThePopupAboveTheBarsRightEdgeAndClosesIt)
{
    cell->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(cell.get()));
    bar->volumeButton()->click();
    RyVideoVolumeProcessbar* popup = bar->volumePopup();
    ASSERT_TRUE(popup->isVisible());
    const QPoint barGlobal = bar->mapToGlobal(QPoint(0, 0));
    EXPECT_EQ(popup->pos(), QPoint(barGlobal.x() + bar->width() - popup->width() - 10,
                                   barGlobal.y() - popup->height() - 3));
    bar->volumeButton()->click();
    EXPECT_FALSE(popup->isVisible());
}

TEST_F(Bar, AClickOnTheGrooveDoesNotPage)
{
    cell->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(cell.get()));
    bar->setProgress(10000, 100000);
    RyVideoCustomSlider* slider = bar->progressSlider();
    const QPoint farRight(slider->width() - 5, slider->height() / 2);
    QTest::mouseClick(slider, Qt::LeftButton, Qt::NoModifier, farRight);
    EXPECT_EQ(slider->value(), 10);
}

TEST(LoadingSpinner, TurnsBy40AndWrapsAt360)
{
    app();
    RyLoadingWidget spinner;
    QList<int> angles{spinner.angle()};
    for (int i = 0; i < 10; ++i) {
        spinner.advance();
        angles << spinner.angle();
    }
    EXPECT_EQ(angles, (QList<int>{0, 40, 80, 120, 160, 200, 240, 280, 320, 0, 40}));
    EXPECT_FALSE(spinner.isSpinning());
    spinner.start();
    EXPECT_TRUE(spinner.isSpinning());
}

TEST(VolumePopup, ReportsMovesAndValueChanges)
{
    app();
    RyVideoVolumeProcessbar popup;
    EXPECT_EQ(popup.slider()->value(), 25);
    EXPECT_EQ(popup.slider()->minimum(), 0);
    EXPECT_EQ(popup.slider()->maximum(), 100);
    QSignalSpy moved(&popup, &RyVideoVolumeProcessbar::volumeSliderMoved);
    popup.slider()->setValue(40);
    ASSERT_EQ(moved.count(), 1);
    EXPECT_EQ(moved.at(0).at(0).toInt(), 40);
}

} // namespace
