// The scale chosen before the application exists and the display check.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "COption.h"
#include "DisplayScale.h"
#include "ReceiverSettings.h"

namespace {

TEST(DisplayScale, ScaleFollowsThePhysicalRows)
{
    struct Case {
        int rheight;
        double stored;
        double scale;
    };
    const Case cases[] = {{2880, 1, 3}, {2879, 1, 2}, {2160, 1, 2}, {1920, 1, 2}, {1919, 2, 1},
                          {1080, 2, 1}, {960, 2, 1},  {959, 1.5, 1.5}, {0, 1.25, 1.25}};
    for (const Case& c : cases)
        EXPECT_EQ(c.scale, startup::scaleForHeight(c.rheight, c.stored)) << c.rheight;
}

TEST(DisplayScale, ScaleTextIsTheShortestForm)
{
    EXPECT_EQ("3", startup::scaleText(3.0));
    EXPECT_EQ("1.5", startup::scaleText(1.5));
    EXPECT_EQ("1.25", startup::scaleText(1.25));
    EXPECT_EQ("1.33333", startup::scaleText(4.0 / 3.0));
}

TEST(DisplayScale, PhysicalSizeRoundsHalvesAwayFromZero)
{
    EXPECT_EQ(QSize(1920, 1080), startup::physicalSize(QSize(1280, 720), 1.5));
    EXPECT_EQ(QSize(1281, 1), startup::physicalSize(QSize(1025, 1), 1.25));  // 1281.25, 1.25
    EXPECT_EQ(QSize(3, 3), startup::physicalSize(QSize(1, 1), 2.5));
}

class DisplayRecord : public ::testing::Test {
protected:
    QTemporaryDir dir;
    COption option{dir.path() + "/setting.ini", nullptr};
};

TEST_F(DisplayRecord, AFirstRunRecordsTheScreenAndTheNextProceeds)
{
    EXPECT_TRUE(startup::recordDisplay(option, 1.0, QSize(1280, 800)));
    EXPECT_EQ(1280, settings::rwidth(option));
    EXPECT_EQ(800, settings::rheight(option));
    EXPECT_TRUE(settings::hasDpiScale(option));
    EXPECT_EQ(1.0, settings::dpiScale(option));
    EXPECT_FALSE(startup::recordDisplay(option, 1.0, QSize(1280, 800)));
}

TEST_F(DisplayRecord, A2160RowDisplaySettlesInThreePasses)
{
    // Pass 1: nothing stored, no scale forced.
    EXPECT_TRUE(startup::recordDisplay(option, 1.0, QSize(3840, 2160)));
    // Pass 2 runs at the scale the stored rows ask for.
    const double scale = startup::scaleForHeight(settings::rheight(option), settings::dpiScale(option));
    EXPECT_EQ(2.0, scale);
    EXPECT_TRUE(startup::recordDisplay(option, scale, QSize(1920, 1080)));
    EXPECT_EQ(3840, settings::rwidth(option)) << "same physical width: the size is not written again";
    EXPECT_EQ(2.0, settings::dpiScale(option));
    // Pass 3 finds everything equal.
    EXPECT_FALSE(startup::recordDisplay(option, 2.0, QSize(1920, 1080)));
}

TEST_F(DisplayRecord, AnotherResolutionIsRecordedAgain)
{
    ASSERT_TRUE(startup::recordDisplay(option, 1.0, QSize(1280, 800)));
    ASSERT_FALSE(startup::recordDisplay(option, 1.0, QSize(1280, 800)));
    EXPECT_TRUE(startup::recordDisplay(option, 1.0, QSize(1920, 1080)));
    EXPECT_EQ(1920, settings::rwidth(option));
    EXPECT_EQ(1080, settings::rheight(option));
    EXPECT_FALSE(startup::recordDisplay(option, 1.0, QSize(1920, 1080)));
}

}  // namespace
