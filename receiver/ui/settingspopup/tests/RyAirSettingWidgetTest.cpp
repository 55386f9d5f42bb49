#include "LineEdit.h"
#include "RyAirSettingWidget.h"
#include "UiTestApp.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTranslator>
#include <gtest/gtest.h>

#include <memory>

namespace {

class SettingsPopupTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        uiTestApp();
        owner = std::make_unique<QWidget>();
        owner->resize(820, 620);
        owner->show();
        popup = new RyAirSettingWidget(owner.get());
        timeBox = popup->findChild<QComboBox*>("timeComboBox");
        sizeBox = popup->findChild<QComboBox*>("sizeComboBox");
        check = popup->findChild<QCheckBox*>("checkBox");
        ASSERT_TRUE(timeBox && sizeBox && check);
        popup->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(popup));
    }

    // Chooses an entry from the open list as a user does, with the keyboard.
    void choose(QComboBox* box, int row)
    {
        box->showPopup();
        ASSERT_TRUE(box->view()->isVisible());
        box->view()->setCurrentIndex(box->model()->index(row, 0));
        QTest::keyClick(box->view(), Qt::Key_Return);
        EXPECT_FALSE(box->view()->isVisible());
    }

    std::unique_ptr<QWidget> owner;
    RyAirSettingWidget* popup = nullptr;
    QComboBox* timeBox = nullptr;
    QComboBox* sizeBox = nullptr;
    QCheckBox* check = nullptr;
};

TEST_F(SettingsPopupTest, FormHoldsTheFourRowsAndTheirEntries)
{
    EXPECT_TRUE(popup->windowFlags() & Qt::Popup);
    EXPECT_TRUE(popup->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(check->isChecked());
    QStringList labels;
    for (const char* n : {"label", "label_2", "label_3", "label_4"})
        labels << popup->findChild<QLabel*>(n)->text();
    EXPECT_EQ(labels, (QStringList{QString::fromUtf8("开机自启"), QString::fromUtf8("连接码刷新时间"),
                                   QString::fromUtf8("悬浮窗大小"), QString::fromUtf8("关于我们")}));
    ASSERT_EQ(timeBox->count(), 3);
    ASSERT_EQ(sizeBox->count(), 3);
    const QStringList times{"10minute", "20minute", "30minute"};
    const QStringList sizes{"big", "small", "close"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(timeBox->itemText(i), times[i]);
        EXPECT_EQ(timeBox->itemData(i).toInt(), 10 * (i + 1));
        EXPECT_EQ(sizeBox->itemText(i), sizes[i]);
        EXPECT_EQ(sizeBox->itemData(i).toString(), sizes[i]);
        EXPECT_EQ(timeBox->model()->index(i, 0).data(Qt::TextAlignmentRole).toInt(), int(Qt::AlignCenter));
    }
}

TEST_F(SettingsPopupTest, ChosenSizesLeaveAsSignals)
{
    QSignalSpy spy(popup, &RyAirSettingWidget::codeWidgetSizeChanged);
    struct Case {
        int row;
        bool isMax;
        const char* key;
        bool isClose;
    } cases[] = {{1, false, "small", false}, {2, true, "close", true}, {0, true, "big", false},
                 {0, true, "big", false}}; // the current entry again: reported again
    for (const Case& c : cases) {
        spy.clear();
        choose(sizeBox, c.row);
        ASSERT_EQ(spy.count(), 1) << c.key;
        EXPECT_EQ(spy.at(0).at(0).toBool(), c.isMax) << c.key;
        EXPECT_EQ(spy.at(0).at(1).toString(), c.key);
        EXPECT_EQ(spy.at(0).at(2).toBool(), c.isClose) << c.key;
    }
}

TEST_F(SettingsPopupTest, ChosenPeriodsLeaveAsSignals)
{
    QSignalSpy spy(popup, &RyAirSettingWidget::updateConnectCode);
    for (int row : {2, 1, 1, 0})
        choose(timeBox, row);
    ASSERT_EQ(spy.count(), 4);
    EXPECT_EQ(spy.at(0).at(0).toInt(), 30);
    EXPECT_EQ(spy.at(1).at(0).toInt(), 20);
    EXPECT_EQ(spy.at(2).at(0).toInt(), 20);
    EXPECT_EQ(spy.at(3).at(0).toInt(), 10);
}

TEST_F(SettingsPopupTest, SettersSelectStoredValues)
{
    QSignalSpy sizes(popup, &RyAirSettingWidget::codeWidgetSizeChanged);
    QSignalSpy periods(popup, &RyAirSettingWidget::updateConnectCode);

    popup->setCodeWidgetSize("close");
    EXPECT_EQ(sizeBox->currentIndex(), 2);
    ASSERT_EQ(sizes.count(), 1);
    EXPECT_EQ(sizes.at(0), (QList<QVariant>{true, "close", true}));
    popup->setCodeWidgetSize("huge");
    EXPECT_EQ(sizeBox->currentIndex(), 2);
    EXPECT_EQ(sizes.count(), 1);
    popup->setCodeWidgetSize("small");
    EXPECT_EQ(sizes.at(1), (QList<QVariant>{false, "small", false}));

    popup->setUpdateTime(30);
    EXPECT_EQ(timeBox->currentIndex(), 2);
    popup->setUpdateTime(15);
    EXPECT_EQ(timeBox->currentIndex(), 2);
    EXPECT_EQ(periods.count(), 0);
}

TEST_F(SettingsPopupTest, SwitchReportsChangesOnly)
{
    QSignalSpy spy(popup, &RyAirSettingWidget::selfStart);
    popup->setSelfStart(true); // already on: a registered program, nothing to report
    EXPECT_EQ(spy.count(), 0);
    popup->setSelfStart(false);
    ASSERT_EQ(spy.count(), 1);
    EXPECT_FALSE(spy.at(0).at(0).toBool());
    QTest::mouseClick(check, Qt::LeftButton, Qt::NoModifier, QPoint(17, 12));
    ASSERT_EQ(spy.count(), 2);
    EXPECT_TRUE(spy.at(1).at(0).toBool());
}

TEST_F(SettingsPopupTest, AboutButtonAsksForTheAboutPageAndClosesThePopup)
{
    QSignalSpy spy(popup, &RyAirSettingWidget::aboutClicked);
    QTest::mouseClick(popup->findChild<QPushButton*>("aboutBtn"), Qt::LeftButton);
    EXPECT_EQ(spy.count(), 1);
    EXPECT_FALSE(popup->isVisible());
}

TEST_F(SettingsPopupTest, TheWholeAboutRowOpensTheAboutPage)
{
    auto* frame = popup->findChild<QWidget*>("settingframe");
    auto* words = popup->findChild<QLabel*>("label_4");
    auto* arrow = popup->findChild<QPushButton*>("aboutBtn");
    auto* sizeWords = popup->findChild<QLabel*>("label_3");
    ASSERT_TRUE(frame && words && arrow && sizeWords);
    const QPoint wordsAt = words->mapTo(frame, words->rect().center());
    struct Case {
        const char* what;
        QWidget* target;
        QPoint at;
        bool opens;
    } cases[] = {
        {"its words", words, words->rect().center(), true},
        {"the middle of the row", frame, QPoint(frame->width() / 2, wordsAt.y()), true},
        {"the row's left end", frame, QPoint(2, wordsAt.y()), true},
        {"its arrow", arrow, arrow->rect().center(), true},
        {"the row above", sizeWords, sizeWords->rect().center(), false},
        {"the middle of the row above", frame, QPoint(frame->width() / 2, sizeWords->mapTo(frame, QPoint()).y() + 12),
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        popup->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(popup));
        QSignalSpy spy(popup, &RyAirSettingWidget::aboutClicked);
        QTest::mouseClick(c.target, Qt::LeftButton, Qt::NoModifier, c.at);
        EXPECT_EQ(spy.count(), c.opens ? 1 : 0);
        EXPECT_EQ(popup->isVisible(), !c.opens);
    }
    // A press that leaves the row before its release opens nothing.
    popup->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(popup));
    QSignalSpy spy(popup, &RyAirSettingWidget::aboutClicked);
    QTest::mousePress(words, Qt::LeftButton, Qt::NoModifier, words->rect().center());
    QTest::mouseRelease(sizeWords, Qt::LeftButton, Qt::NoModifier, sizeWords->rect().center());
    EXPECT_EQ(spy.count(), 0);
}

TEST_F(SettingsPopupTest, ClickOnTheTextOpensTheListAndTheTextStaysFixed)
{
    for (QComboBox* box : {timeBox, sizeBox}) {
        auto* face = qobject_cast<LineEdit*>(box->lineEdit());
        ASSERT_NE(face, nullptr);
        EXPECT_TRUE(face->isReadOnly());
        EXPECT_EQ(face->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
        const QString before = face->text();
        QTest::keyClicks(face, "99");
        EXPECT_EQ(face->text(), before);
        EXPECT_FALSE(box->view()->isVisible());
        QTest::mouseClick(face, Qt::LeftButton);
        EXPECT_TRUE(box->view()->isVisible());
        box->hidePopup();
    }
}

// On a real display the list's popup window takes the pointer as it opens,
// so the release of the press on the face reaches the popup, away from its
// entries. That release keeps the list open; a later one closes it, as
// does one after a double-click interval or after a further press.
TEST_F(SettingsPopupTest, TheReleaseOfThePressThatOpenedTheListKeepsItOpen)
{
    struct Case {
        const char* what;
        int doubleClickMs;
        bool pressBetween;
        bool staysOpen;
    } cases[] = {
        {"the same press", 400, false, true},
        {"after the double-click interval", 0, false, false},
        {"after a further press on the popup", 400, true, false},
    };
    const int interval = QApplication::doubleClickInterval();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QApplication::setDoubleClickInterval(c.doubleClickMs);
        QWidget* list = timeBox->view()->window();
        QTest::mousePress(timeBox->lineEdit(), Qt::LeftButton);
        ASSERT_TRUE(list->isVisible());
        const QPoint beside(list->width() + 5, -5);
        if (c.pressBetween)
            QTest::mousePress(list, Qt::LeftButton, Qt::NoModifier, QPoint(1, 1));
        if (list->isVisible())
            QTest::mouseRelease(list, Qt::LeftButton, Qt::NoModifier, beside);
        EXPECT_EQ(list->isVisible(), c.staysOpen);
        if (list->isVisible()) {
            QTest::mouseRelease(list, Qt::LeftButton, Qt::NoModifier, beside);
            EXPECT_FALSE(list->isVisible()) << "a later release does not close the list";
        }
        timeBox->hidePopup();
    }
    QApplication::setDoubleClickInterval(interval);
}

TEST(SettingsPopupTranslation, EntriesShowTheInstalledChineseTexts)
{
    uiTestApp();
    QTranslator translator;
    ASSERT_TRUE(translator.load(":/trans/Visorra_zh_CN"));
    QCoreApplication::installTranslator(&translator);
    RyAirSettingWidget popup;
    auto* time = popup.findChild<QComboBox*>("timeComboBox");
    auto* size = popup.findChild<QComboBox*>("sizeComboBox");
    EXPECT_EQ(time->itemText(0), QString::fromUtf8("10分钟"));
    EXPECT_EQ(time->itemText(2), QString::fromUtf8("30分钟"));
    EXPECT_EQ(size->itemText(0), QString::fromUtf8("大"));
    EXPECT_EQ(size->itemText(2), QString::fromUtf8("关闭"));
    EXPECT_EQ(size->itemData(2).toString(), "close");
    QCoreApplication::removeTranslator(&translator);
}

} // namespace
