#include "RyAirCodeWidget.h"
#include "RyAshWidget.h"
#include "RyFloatTip.h"
#include "RyMessageDialog.h"
#include "RyNoticeManager.h"
#include "RyPresenceNotices.h"
#include "RySettingUpdateLabel.h"
#include "MarkupTexts.h"
#include "UiTestApp.h"
#include "VisorraStartWidget.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <gtest/gtest.h>

#include <ctime>

namespace {

class CommonUiTest : public ::testing::Test {
protected:
    void SetUp() override { uiTestApp(); }
};

QString counted(int joined, int left)
{
    return QString("J%1 L%2").arg(joined).arg(left);
}

// The presence toasts of window, made on first use.
RyPresenceNotices* presenceOf(QWidget* window)
{
    if (auto* p = window->findChild<RyPresenceNotices*>(QString(), Qt::FindDirectChildrenOnly))
        return p;
    return new RyPresenceNotices(window, counted);
}

RyFloatTip* showPresence(const QString& text, const QString& sender, bool joined, int x, int y, QWidget* window,
                         int msec)
{
    return presenceOf(window)->announce(text, sender, joined, x, y, window, msec);
}

int waitingIn(QWidget* window)
{
    return RyNoticeManager::of(window)->waitingCount();
}

// ---- toasts ----------------------------------------------------------------

TEST_F(CommonUiTest, ToastBoxWidthFollowsTheTextWidth)
{
    struct Case {
        int textWidth;
        bool wrap;
        int box;
    } cases[] = {
        {150, false, 260}, {150, true, 260}, // short texts get the wide box
        {210, false, 230}, {210, true, 220}, //
        {300, false, 320}, {300, true, 220}, //
        {179, false, 260}, {180, false, 200}, {200, true, 220}, {199, true, 219},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RyFloatTip::boxWidth(c.textWidth, c.wrap), c.box) << c.textWidth << " wrap " << c.wrap;
}

TEST_F(CommonUiTest, ToastTextSetsHeightAndWrapping)
{
    RyFloatTip tip;
    tip.setTipText("short", false);
    EXPECT_EQ(tip.size(), QSize(260, 50));
    const QString longText(80, QLatin1Char('m'));
    tip.setTipText(longText, true);
    EXPECT_EQ(tip.size(), QSize(220, 65));
    auto* label = tip.findChild<QLabel*>("labelMsg");
    ASSERT_NE(label, nullptr);
    EXPECT_TRUE(label->wordWrap());
    EXPECT_EQ(label->text(), longText);
    tip.setTipText(longText, false);
    EXPECT_GT(tip.width(), 220);
    EXPECT_EQ(tip.height(), 50);
}

TEST_F(CommonUiTest, ToastAtAPointIsPlacedOnItsParent)
{
    QWidget page;
    page.resize(820, 570);
    page.show();
    RyFloatTip* anchored = RyFloatTip::showTip("hello", 530, 105, &page, 6000, true);
    EXPECT_EQ(anchored->parentWidget(), &page);
    EXPECT_EQ(anchored->pos(), QPoint(530, 105));
    EXPECT_EQ(anchored->height(), 65);
    RyFloatTip* centred = RyFloatTip::showTip("hello again", 400, 50, &page, 2000, false);
    EXPECT_EQ(centred->pos(), QPoint(400 - centred->width() / 2, 50));
    EXPECT_EQ(centred->height(), 50);
    EXPECT_TRUE(anchored->isVisible());
    EXPECT_TRUE(centred->isVisible());

    std::unique_ptr<RyFloatTip> free(RyFloatTip::showTip("hello", 300, 200, nullptr, 2000, true));
    EXPECT_TRUE(free->isWindow());
    EXPECT_NE(free->pos(), QPoint(300, 200));
}

TEST_F(CommonUiTest, ToastOnAWidgetIsCentredOnItInScreenCoordinates)
{
    QWidget page;
    page.setGeometry(100, 80, 600, 400);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    std::unique_ptr<RyFloatTip> tip(RyFloatTip::showTip("submitted", &page, 2000));
    EXPECT_TRUE(tip->isWindow());
    EXPECT_EQ(tip->geometry().center(), page.geometry().center());
}

TEST_F(CommonUiTest, ToastStaysForItsTimeThenDeletesItself)
{
    QWidget page;
    page.show();
    QPointer<RyFloatTip> two = RyFloatTip::showTip("x", 10, 10, &page, 2000, false);
    auto* timer = two->findChild<QTimer*>("lifetime");
    ASSERT_NE(timer, nullptr);
    EXPECT_TRUE(timer->isActive());
    EXPECT_TRUE(timer->isSingleShot());
    EXPECT_EQ(timer->interval(), 2000);

    QPointer<RyFloatTip> quick = RyFloatTip::showTip("y", 10, 10, &page, 30, false);
    EXPECT_TRUE(waitUntil([&] { return quick.isNull(); }, 3000));
    EXPECT_FALSE(two.isNull()); // the longer one is still there
}

TEST_F(CommonUiTest, ToastsShownTogetherAreStackedSoEachStaysReadable)
{
    QWidget window;
    window.resize(820, 620);
    window.show();
    // Three at the same point: each below the one before, 6 px apart.
    RyFloatTip* first = RyFloatTip::showTip("A已连接", 700, 50, &window, 2000, false);
    RyFloatTip* second = RyFloatTip::showTip("B已连接", 700, 50, &window, 2000, false);
    RyFloatTip* third = RyFloatTip::showTip("C已连接", 700, 50, &window, 2000, false);
    EXPECT_EQ(first->pos(), QPoint(700 - first->width() / 2, 50));
    EXPECT_EQ(second->pos(), QPoint(first->x(), 50 + 50 + 6));
    EXPECT_EQ(third->pos(), QPoint(first->x(), 50 + 2 * (50 + 6)));
    // A toast that covers none is left where it was asked for, and the
    // place of one that went is taken again.
    RyFloatTip* beside = RyFloatTip::showTip("elsewhere", 100, 50, &window, 2000, false);
    EXPECT_EQ(beside->pos(), QPoint(100 - beside->width() / 2, 50));
    first->hide();
    RyFloatTip* fourth = RyFloatTip::showTip("D已连接", 700, 50, &window, 2000, false);
    EXPECT_EQ(fourth->pos(), first->pos());
    // A wrapped toast of a child page counts as well: the page's toast goes
    // below the window's.
    QWidget page(&window);
    page.setGeometry(0, 51, 820, 569);
    page.show();
    RyFloatTip* help = RyFloatTip::showTip("help", first->x(), 0, &page, 6000, true);
    EXPECT_EQ(help->mapTo(&window, QPoint(0, 0)).y(), third->geometry().bottom() + 1 + 6);
}

TEST_F(CommonUiTest, WithoutRoomBelowLaterToastsWaitAndThenStayTheirWholeTime)
{
    QWidget window;
    window.resize(820, 200);
    window.show();
    // Room for three of 50 px from y 10 in 200 px: 10, 66, 122. The first
    // three go soon, the two that wait stay long once shown.
    std::vector<QPointer<RyFloatTip>> tips;
    for (int i = 0; i < 5; ++i)
        tips.emplace_back(RyFloatTip::showTip(QString("toast %1").arg(i), 400, 10, &window, i < 3 ? 300 : 5000, false));
    QApplication::processEvents();
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(tips[i]) << i;
        EXPECT_EQ(tips[i]->isVisible(), i < 3) << i;
        EXPECT_EQ(tips[i]->isWaiting(), i >= 3) << i;
    }
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(tips[i]->y(), 10 + i * (50 + 6)) << i;
    // A toast asked for later waits behind them, even where it would fit.
    QPointer<RyFloatTip> late = RyFloatTip::showTip("late", 400, 10, &window, 5000, false);
    EXPECT_TRUE(late->isWaiting());

    // Once the first three have gone, the waiting ones show in their order,
    // from the top, each with its whole time still to run.
    ASSERT_TRUE(waitUntil([&] { return !tips[0] && !tips[1] && !tips[2]; }, 5000));
    ASSERT_TRUE(waitUntil([&] { return tips[3] && tips[3]->isVisible() && tips[4] && tips[4]->isVisible(); }, 3000));
    ASSERT_TRUE(late);
    EXPECT_TRUE(late->isVisible());
    const RyFloatTip* shown[] = {tips[3], tips[4], late};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(shown[i]->y(), 10 + i * (50 + 6)) << i;
        auto* timer = shown[i]->findChild<QTimer*>("lifetime");
        ASSERT_NE(timer, nullptr) << i;
        EXPECT_GT(timer->remainingTime(), 3000) << i;
    }
}

// The line of toasts that wait is short, and says what the room must know:
// a window with room for three, those three shown for long, then the steps;
// what waits afterwards, in its order.
TEST_F(CommonUiTest, TheWaitingLineMergesCancelsSummarisesAndDropsTheOldest)
{
    struct Case {
        const char* what;
        QStringList steps;  // "j:<sender>" joined, "l:<sender>" left, "p:<text>" a plain toast
        QStringList waiting;
    } cases[] = {
        {"a join and a leave that both wait", {"j:a", "l:a"}, {}},
        {"a leave and a join that both wait", {"l:a", "j:a"}, {}},
        {"two senders", {"j:a", "l:b"}, {"a joined", "b left"}},
        {"a join, a leave and a join", {"j:a", "l:a", "j:a"}, {"a joined"}},
        {"one text again and again", {"p:x", "p:x", "p:x", "p:x", "p:x"}, {"x"}},
        {"a run of joins", {"j:a", "j:b", "j:c", "j:d", "j:e"}, {"J5 L0"}},
        {"joins and leaves", {"j:a", "j:b", "l:c", "l:d", "j:e"}, {"J3 L2"}},
        {"plain texts, the oldest go", {"p:1", "p:2", "p:3", "p:4", "p:5", "p:6"}, {"3", "4", "5", "6"}},
        {"plain and joins", {"p:1", "j:a", "j:b", "p:2", "j:c"}, {"1", "J3 L0", "2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QWidget window;
        window.resize(820, 200);
        window.show();
        for (int i = 0; i < 3; ++i)
            RyFloatTip::showTip(QString("hold %1").arg(i), 400, 10, &window, 10000, false);
        for (const QString& step : c.steps) {
            const QString arg = step.mid(2);
            if (step.startsWith("p:"))
                RyFloatTip::showTip(arg, 400, 10, &window, 2000, false);
            else
                showPresence(arg + (step[0] == 'j' ? " joined" : " left"), arg, step[0] == 'j', 400,
                                            10, &window, 2000);
            EXPECT_LE(waitingIn(&window), RyNoticeManager::kMaxWaiting);
        }
        QStringList waiting;
        for (RyFloatTip* tip : window.findChildren<RyFloatTip*>())
            if (tip->isWaiting())
                waiting << tip->text();
        EXPECT_EQ(waiting, c.waiting);
        EXPECT_EQ(waitingIn(&window), c.waiting.size());
    }
}

// Each room has a line of its own: the same text, a sender's join in one
// and its leave in the other, and a full line in each leave the other
// room's line as it is.
TEST_F(CommonUiTest, TheWaitingLinesOfTwoRoomsAreApart)
{
    QWidget rooms[2];
    for (QWidget& room : rooms) {
        room.resize(820, 200);
        room.show();
        for (int i = 0; i < 3; ++i)
            RyFloatTip::showTip(QString("hold %1").arg(i), 400, 10, &room, 10000, false);
    }
    for (int r = 0; r < 2; ++r) {
        RyFloatTip::showTip("x", 400, 10, &rooms[r], 2000, false);
        showPresence(r == 0 ? "s joined" : "s left", "s", r == 0, 400, 10, &rooms[r], 2000);
        RyFloatTip::showTip("1", 400, 10, &rooms[r], 2000, false);
    }
    for (int r = 0; r < 2; ++r)
        RyFloatTip::showTip("2", 400, 10, &rooms[r], 2000, false);
    const QStringList want[2] = {{"x", "s joined", "1", "2"}, {"x", "s left", "1", "2"}};
    for (int r = 0; r < 2; ++r) {
        QStringList waiting;
        for (RyFloatTip* tip : rooms[r].findChildren<RyFloatTip*>())
            if (tip->isWaiting())
                waiting << tip->text();
        EXPECT_EQ(waiting, want[r]) << "room " << r;
        EXPECT_EQ(waitingIn(&rooms[r]), RyNoticeManager::kMaxWaiting) << "room " << r;
    }
}

// Only toasts that both still wait take each other back: a sender's toast
// the room is reading stays, and the one that undoes it is told as well.
TEST_F(CommonUiTest, AShownPresenceToastIsNotTakenBackByItsOpposite)
{
    for (const bool joinedFirst : {true, false}) {
        SCOPED_TRACE(joinedFirst ? "a join shown, then the leave" : "a leave shown, then the join");
        QWidget window;
        window.resize(820, 620);
        window.show();
        QPointer<RyFloatTip> first = showPresence(joinedFirst ? "a joined" : "a left", "a", joinedFirst,
                                                                 400, 10, &window, 10000);
        ASSERT_TRUE(first);
        ASSERT_TRUE(first->isVisible());
        QPointer<RyFloatTip> second = showPresence(joinedFirst ? "a left" : "a joined", "a",
                                                                  !joinedFirst, 400, 10, &window, 10000);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ASSERT_TRUE(first) << "the shown toast went";
        EXPECT_TRUE(first->isVisible());
        ASSERT_TRUE(second) << "the opposite of a shown toast was not told";
        EXPECT_TRUE(second->isVisible());
        EXPECT_NE(second->geometry(), first->geometry());
    }
}

TEST_F(CommonUiTest, AShownToastAskedForAgainStaysItsTimeFromThen)
{
    QWidget window;
    window.resize(820, 620);
    window.show();
    RyFloatTip* first = RyFloatTip::showTip("same", 400, 10, &window, 2000, false);
    auto* timer = first->findChild<QTimer*>("lifetime");
    ASSERT_NE(timer, nullptr);
    QTest::qWait(300);
    const int left = timer->remainingTime();
    EXPECT_EQ(RyFloatTip::showTip("same", 400, 10, &window, 2000, false), first);
    EXPECT_GT(timer->remainingTime(), left);
    int shown = 0;
    for (RyFloatTip* tip : window.findChildren<RyFloatTip*>())
        shown += tip->isVisible() ? 1 : 0;
    EXPECT_EQ(shown, 1);
}

// Parts kept clear (the code, its instruction line) are never covered: the
// toasts stacked from the top go past them, and one centred on the window
// moves off them. A flood of joins and leaves keeps to the parts' rule,
// holds a bounded number of toasts, and the window is clear soon after it.
TEST_F(CommonUiTest, ToastsKeepClearOfThePartsTheRoomMustRead)
{
    QWidget window;
    window.setGeometry(100, 80, 820, 620);
    auto* code = new QWidget(&window);
    code->setGeometry(10, 197, 801, 107);
    auto* line = new QWidget(&window);
    line->setGeometry(346, 323, 221, 22);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    RyNoticeManager::of(&window)->keepClear(code);
    RyNoticeManager::of(&window)->keepClear(line);
    const QRect parts[] = {QRect(code->mapToGlobal(QPoint()), code->size()),
                           QRect(line->mapToGlobal(QPoint()), line->size())};
    auto clearOfParts = [&](const QWidget* tip) {
        const QRect at(tip->mapToGlobal(QPoint()), tip->size());
        for (const QRect& p : parts)
            if (at.intersects(p))
                return false;
        return true;
    };

    // Centred on the window it would lie across the code's lower edge.
    std::unique_ptr<RyFloatTip> centred(RyFloatTip::showTip("report.pdf could not be opened", &window, 3000));
    ASSERT_TRUE(centred->isVisible());
    EXPECT_TRUE(clearOfParts(centred.get()));
    EXPECT_EQ(centred->geometry().center().x(), window.geometry().center().x());
    centred.reset();

    int most = 0;
    for (int i = 0; i < 600; ++i) {
        const QString sender = QString("s%1").arg(i / 2);
        showPresence(sender + (i % 2 ? " left" : " joined"), sender, i % 2 == 0, 700, 60, &window,
                                    40);
        if (i % 20 == 0)
            QTest::qWait(5);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        const auto tips = window.findChildren<RyFloatTip*>();
        most = std::max(most, int(tips.size()));
        for (const RyFloatTip* tip : tips)
            if (tip->isVisible()) {
                ASSERT_TRUE(clearOfParts(tip)) << "a toast at " << tip->y() << " covers a part";
            }
    }
    // The window holds as many as it has places for and a short line.
    EXPECT_LE(most, 12 + RyNoticeManager::kMaxWaiting) << "toasts held at once";
    EXPECT_TRUE(waitUntil(
        [&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return window.findChildren<RyFloatTip*>().isEmpty();
        },
        3000))
        << window.findChildren<RyFloatTip*>().size() << " toasts left";
}

// Counts what the event loop hands to anything while it runs: timer and
// queued-call events (what a line that looks for places again and again
// lives on).
class WakeUps : public QObject {
public:
    WakeUps() { QCoreApplication::instance()->installEventFilter(this); }
    ~WakeUps() override { QCoreApplication::instance()->removeEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* e) override
    {
        count += e->type() == QEvent::Timer || e->type() == QEvent::MetaCall ? 1 : 0;
        return false;
    }
};

qint64 threadCpuNs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// A window's notices have one manager, the window's; a toast that waits
// behind a shown one costs nothing while it waits, and is shown as soon as
// the shown one ends, the one it waits behind, not a poll, telling it.
TEST_F(CommonUiTest, AToastWaitingBehindAShownOneIsServedByItsEndAndCostsNothingMeanwhile)
{
    QWidget window;
    window.resize(820, 120);
    window.show();
    QWidget page(&window);
    page.setGeometry(0, 0, 820, 120);
    page.show();
    RyNoticeManager* manager = RyNoticeManager::of(&window);
    EXPECT_EQ(RyNoticeManager::of(&page), manager);
    EXPECT_EQ(window.findChildren<RyNoticeManager*>().size(), 1);

    // Room for one: the second waits.
    QPointer<RyFloatTip> shown = RyFloatTip::showTip("shown", 400, 10, &page, 60000, false);
    QPointer<RyFloatTip> waiting = RyFloatTip::showTip("waiting", 400, 10, &window, 2000, false);
    ASSERT_TRUE(shown && shown->isVisible());
    ASSERT_TRUE(waiting && waiting->isWaiting());
    EXPECT_EQ(shown->manager(), manager);
    EXPECT_EQ(waiting->manager(), manager);

    // A second of waiting, bounded by the clock of the thread itself: a
    // line that looks again at once would spend it all and wake up
    // thousands of times.
    WakeUps wakeUps;
    const qint64 cpuBefore = threadCpuNs();
    QEventLoop second;
    QTimer::singleShot(1000, &second, &QEventLoop::quit);
    second.exec();
    const double cpuMs = (threadCpuNs() - cpuBefore) / 1e6;
    EXPECT_LE(wakeUps.count, 5) << "the loop woke " << wakeUps.count << " times while a toast waited";
    EXPECT_LT(cpuMs, 200) << cpuMs << " ms of CPU in a second of waiting";
    ASSERT_TRUE(waiting && waiting->isWaiting());

    // The shown one ends: the waiting one takes its place in the next turn
    // of the loop, with its whole time.
    shown->hide();
    QCoreApplication::processEvents();
    ASSERT_TRUE(waiting);
    EXPECT_TRUE(waiting->isVisible());
    EXPECT_FALSE(waiting->isWaiting());
    EXPECT_EQ(waiting->y(), 10);
    EXPECT_EQ(manager->waitingCount(), 0);
}

// What blocks a line with no toast shown is a part kept clear: the line
// looks again now and then, and shows the toast once the part has gone.
TEST_F(CommonUiTest, AToastHeldBackOnlyByAPartKeptClearIsShownSoonAfterThePartGoes)
{
    QWidget window;
    window.resize(820, 300);
    auto* part = new QWidget(&window);
    part->setGeometry(0, 0, 820, 290);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    RyNoticeManager::of(&window)->keepClear(part);
    QPointer<RyFloatTip> tip = RyFloatTip::showTip("blocked", 400, 10, &window, 2000, false);
    ASSERT_TRUE(tip && tip->isWaiting());
    QTest::qWait(RyNoticeManager::kRetryMs + 100);
    ASSERT_TRUE(tip && tip->isWaiting()) << "shown over the part";
    part->hide();
    EXPECT_TRUE(waitUntil([&] { return tip && tip->isVisible(); }, 3 * RyNoticeManager::kRetryMs));
    if (tip)
        tip->hide();
    // A part kept clear with a small space: a toast may come close to it.
    auto* control = new QPushButton("?", &window);
    control->setGeometry(390, 40, 20, 20);
    control->show();
    RyNoticeManager::of(&window)->keepClear(control, 2);
    RyFloatTip* below = RyFloatTip::showTip("below the control", 390, 63, &window, 2000, true);
    ASSERT_TRUE(below && below->isVisible()) << (below ? below->isWaiting() : -1) << " " << (tip ? tip->isVisible() : -1);
    EXPECT_EQ(below->pos(), QPoint(390, 63));
    RyFloatTip* over = RyFloatTip::showTip("over the control", 400, 20, &window, 2000, false);
    ASSERT_TRUE(over);
    EXPECT_FALSE(over->geometry().intersects(control->geometry()));
}

TEST_F(CommonUiTest, AToastBlocksNoInputToTheWindowsUnderIt)
{
    QWidget page;
    page.setGeometry(100, 80, 600, 400);
    auto* button = new QPushButton("update", &page);
    button->setGeometry(20, 340, 100, 30);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    std::unique_ptr<RyFloatTip> tip(RyFloatTip::showTip("no cloud service", &page, 2000));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(tip.get()));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    QSignalSpy clicked(button, &QPushButton::clicked);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(clicked.count(), 1);
}

TEST_F(CommonUiTest, ToastsOnWidgetsStackOnTheScreenToo)
{
    QWidget page;
    page.setGeometry(100, 80, 600, 400);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    std::unique_ptr<RyFloatTip> one(RyFloatTip::showTip("submitted", &page, 2000));
    std::unique_ptr<RyFloatTip> two(RyFloatTip::showTip("submit failed", &page, 2000));
    EXPECT_EQ(one->geometry().center(), page.geometry().center());
    EXPECT_EQ(two->y(), one->geometry().bottom() + 1 + 6);
}

TEST_F(CommonUiTest, ToastShowsWhiteTextOnADarkBox)
{
    QWidget page;
    page.setAutoFillBackground(true);
    QPalette pal = page.palette();
    pal.setColor(QPalette::Window, Qt::white);
    page.setPalette(pal);
    page.resize(400, 200);
    page.show();
    RyFloatTip* tip = RyFloatTip::showTip(QString(12, QChar(0x2588)), 50, 50, &page, 2000, true);
    const QImage shot = page.grab().toImage();
    const QRect box = tip->geometry();
    // Black at alpha 0xC4 over white: about 59 per channel.
    EXPECT_GT(colourCoverage(shot, box.adjusted(8, 8, -8, -8), QColor(59, 59, 59), 12), 0.3);
    EXPECT_GT(colourCoverage(shot, box.adjusted(8, 8, -8, -8), QColor(255, 255, 255), 8), 0.05);
}

// ---- message box -----------------------------------------------------------

// Presses a button of the modal box as soon as it runs.
void pressWhenShown(const char* button, QRect* placed = nullptr, QStringList* texts = nullptr)
{
    QTimer::singleShot(0, [=] {
        QWidget* box = QApplication::activeModalWidget();
        ASSERT_NE(box, nullptr);
        if (placed)
            *placed = box->geometry();
        if (texts) {
            for (const char* name : {"titleLabel", "label"})
                *texts << box->findChild<QLabel*>(name)->text();
            for (const char* name : {"cancelButton", "closeBtn", "okButton"})
                *texts << (box->findChild<QPushButton*>(name)->isVisibleTo(box) ? "shown" : "hidden");
        }
        auto* b = box->findChild<QPushButton*>(button);
        ASSERT_NE(b, nullptr);
        QTest::mouseClick(b, Qt::LeftButton);
    });
}

TEST_F(CommonUiTest, MessageBoxAnswersOneForOkOnly)
{
    struct Case {
        const char* button;
        int result;
    } cases[] = {{"okButton", 1}, {"cancelButton", 0}, {"closeBtn", 0}};
    for (const Case& c : cases) {
        pressWhenShown(c.button);
        EXPECT_EQ(RyMessageDialog::showMessage("Continue?", "title", true, true), c.result) << c.button;
    }
}

TEST_F(CommonUiTest, MessageBoxShowsItsTextsAndButtonsAndCentresOnTheParent)
{
    QWidget main;
    main.setGeometry(200, 100, 820, 620);
    main.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
    QRect placed;
    QStringList texts;
    pressWhenShown("okButton", &placed, &texts);
    EXPECT_EQ(RyMessageDialog::showMessage("Delete files?", "Question", &main, true, false), 1);
    EXPECT_EQ(texts, (QStringList{"Question", "Delete files?", "shown", "hidden", "shown"}));
    EXPECT_EQ(placed.size(), QSize(370, 231));
    EXPECT_EQ(placed.topLeft(), QPoint(200 + (820 - 370) / 2, 100 + (620 - 231) / 2));

    texts.clear();
    pressWhenShown("closeBtn", nullptr, &texts);
    EXPECT_EQ(RyMessageDialog::showMessage("Sure?", "t", false, true), 0);
    EXPECT_EQ(texts, (QStringList{"t", "Sure?", "hidden", "shown", "shown"}));
}

TEST_F(CommonUiTest, MessageBoxCannotBeDragged)
{
    RyMessageDialog box;
    box.move(100, 100);
    box.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
    EXPECT_TRUE(box.windowFlags() & Qt::FramelessWindowHint);
    QWindow* w = box.windowHandle();
    QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, QPoint(150, 20));
    QTest::mouseMove(w, QPoint(200, 60));
    QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, QPoint(200, 60));
    EXPECT_EQ(box.pos(), QPoint(100, 100));
}

// ---- dim overlay -----------------------------------------------------------

TEST_F(CommonUiTest, DimOverlayDarkensTheContentItCovers)
{
    QWidget main;
    main.setStyleSheet("background: white;");
    main.resize(820, 620);
    auto* ash = new RyAshWidget(&main);
    ash->setFixedSize(800, 600);
    ash->move(10, 10);
    main.show();
    const QImage shot = main.grab().toImage();
    // White under black at 0.6 opacity: 102 per channel.
    EXPECT_GT(colourCoverage(shot, QRect(14, 14, 792, 592), QColor(102, 102, 102), 3), 0.999);
    EXPECT_GT(colourCoverage(shot, QRect(0, 0, 820, 10), Qt::white, 0), 0.999);
    EXPECT_GT(colourCoverage(shot, QRect(0, 610, 820, 10), Qt::white, 0), 0.999);
    // Rounded corners: the very corner pixel stays lighter.
    EXPECT_GT(qGray(shot.pixel(10, 10)), 110);
}

// ---- floating code window --------------------------------------------------

TEST_F(CommonUiTest, CodeWindowSizes)
{
    RyAirCodeWidget w;
    EXPECT_FALSE(w.isVisible());
    EXPECT_TRUE(w.windowFlags() & Qt::Tool);
    EXPECT_TRUE(w.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(w.windowFlags() & Qt::FramelessWindowHint);
    auto* label = w.findChild<QLabel*>("label");
    ASSERT_NE(label, nullptr);
    struct Case {
        bool big;
        QSize size;
        const char* font;
    } cases[] = {{false, {200, 70}, "font:48px;"}, {true, {260, 90}, "font:72px;"}};
    for (const Case& c : cases) {
        w.setLarge(c.big);
        EXPECT_EQ(w.size(), c.size);
        EXPECT_EQ(w.minimumSize(), c.size);
        EXPECT_EQ(w.maximumSize(), c.size);
        EXPECT_EQ(label->size(), c.size);
        EXPECT_TRUE(label->styleSheet().contains(c.font)) << label->styleSheet().toStdString();
        label->ensurePolished();
        EXPECT_EQ(label->font().pixelSize(), c.big ? 72 : 48);
    }
    w.setCode("A1B2C3");
    EXPECT_EQ(label->text(), "A1B2C3");
}

TEST_F(CommonUiTest, CodeWindowDocksToTopLeftOrRightEdge)
{
    const QRect a(0, 0, 1920, 1040);
    const QSize s(260, 90);
    struct Case {
        const char* what;
        QPoint drop;
        QPoint docked;
    } cases[] = {
        {"near the top", {700, 300}, {700, 0}},
        {"near the top, left of the origin: top-left corner", {-50, 200}, {0, 0}},
        {"near the top, past the right end: top-right corner", {1800, 100}, {1660, 0}},
        {"near the top, touching the right end", {1660, 100}, {1660, 0}},
        {"near the left", {300, 600}, {0, 600}},
        {"near the bottom: right edge at the same height", {900, 700}, {1660, 700}},
        {"far from every edge: top", {700, 420}, {700, 0}},
        {"near the right only", {1300, 420}, {1660, 420}},
        {"exactly 400 below the top still counts as near", {700, 400}, {700, 0}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RyAirCodeWidget::dockedPosition(a, c.drop, s), c.docked) << c.what;
    // An available area that does not start at the origin.
    EXPECT_EQ(RyAirCodeWidget::dockedPosition(QRect(100, 30, 1820, 1000), {600, 900}, s), QPoint(1660, 900));
    EXPECT_EQ(RyAirCodeWidget::dockedPosition(QRect(100, 30, 1820, 1000), {300, 900}, s), QPoint(100, 900));
    EXPECT_EQ(RyAirCodeWidget::dockedPosition(QRect(100, 30, 1820, 1000), {300, 200}, s), QPoint(300, 30));
}

TEST_F(CommonUiTest, CodeWindowShowsTopRightAndDocksFiftyMillisecondsAfterADrop)
{
    RyAirCodeWidget w;
    w.setCode("123456");
    w.showAtTopRight();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    EXPECT_EQ(w.pos(), QPoint(screen.right() + 1 - 260 - 40, screen.y()));

    // Drag it down and to the left, into the left catch zone.
    QWindow* win = w.windowHandle();
    auto to = [&](const QPoint& global) { return global - win->position(); };
    const QPoint start = w.pos() + QPoint(100, 40);
    const QPoint end(150, 480);
    QTest::mousePress(win, Qt::LeftButton, Qt::NoModifier, to(start));
    for (int i = 1; i <= 4; ++i)
        QTest::mouseMove(win, to(start + (end - start) * i / 4));
    QTest::mouseRelease(win, Qt::LeftButton, Qt::NoModifier, to(end));
    const QPoint dropped = w.pos();
    EXPECT_EQ(dropped, end - QPoint(100, 40));
    auto* timer = w.findChild<QTimer*>("dockTimer");
    ASSERT_NE(timer, nullptr);
    EXPECT_TRUE(timer->isActive());
    EXPECT_EQ(timer->interval(), 50);
    EXPECT_EQ(w.pos(), dropped); // not before the timer fires
    const QRect avail = QGuiApplication::primaryScreen()->availableGeometry();
    const QPoint want = RyAirCodeWidget::dockedPosition(avail, dropped, w.size());
    EXPECT_TRUE(waitUntil([&] { return w.pos() == want; }, 2000));
    EXPECT_EQ(want.x(), avail.x());
}

TEST_F(CommonUiTest, CodeWindowOfANewSizeKeepsTheEdgeOfItsHalfOfTheScreen)
{
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const int right = screen.right() + 1;
    struct Case {
        const char* what;
        QPoint big;    // where the big window stands
        QPoint small;  // where the small one then stands
    } cases[] = {
        {"at the top right, 40 px off the edge", {right - 40 - 260, screen.y()}, {right - 40 - 200, screen.y()}},
        {"docked at the right edge", {right - 260, screen.y() + 300}, {right - 200, screen.y() + 300}},
        {"docked at the left edge", {screen.x(), screen.y() + 300}, {screen.x(), screen.y() + 300}},
        {"at the top, left of the middle", {screen.x() + 100, screen.y()}, {screen.x() + 100, screen.y()}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RyAirCodeWidget w;
        w.move(c.big);
        w.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
        w.setLarge(false);
        EXPECT_EQ(w.geometry(), QRect(c.small, QSize(200, 70)));
        // And back: big again where it stood.
        w.setLarge(true);
        EXPECT_EQ(w.geometry(), QRect(c.big, QSize(260, 90)));
    }
}

TEST_F(CommonUiTest, CodeWindowOffersNoCodeWhileItCannotBeUsed)
{
    RyAirCodeWidget w;
    auto* label = w.findChild<QLabel*>("label");
    ASSERT_NE(label, nullptr);
    w.setCode("123456");
    w.setUsable(false);
    EXPECT_NE(label->text(), "123456");
    EXPECT_FALSE(label->text().isEmpty());
    // A code renewed meanwhile is kept, and shown once it can be used.
    w.setCode("654321");
    EXPECT_EQ(w.code(), "654321");
    EXPECT_NE(label->text(), "654321");
    for (bool big : {false, true}) {
        w.setLarge(big);
        label->ensurePolished();
        // The note fits the window.
        EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), w.width() - 20) << big;
    }
    w.setUsable(true);
    EXPECT_EQ(label->text(), "654321");
    EXPECT_TRUE(label->styleSheet().contains("font:72px;")) << label->styleSheet().toStdString();
}

TEST_F(CommonUiTest, CodeWindowDoubleClickAsksForTheMainWindow)
{
    RyAirCodeWidget w;
    w.showAtTopRight();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    QSignalSpy spy(&w, &RyAirCodeWidget::showServer);
    QTest::mouseDClick(w.windowHandle(), Qt::LeftButton, Qt::NoModifier, QPoint(50, 30));
    EXPECT_EQ(spy.count(), 1);
}

// ---- splash and update badge -----------------------------------------------

TEST_F(CommonUiTest, SplashIsAFramelessDialogWithItsPicture)
{
    VisorraStartWidget splash;
    EXPECT_EQ(splash.windowFlags(), Qt::Dialog | Qt::FramelessWindowHint);
    EXPECT_EQ(splash.windowModality(), Qt::WindowModal);
    EXPECT_EQ(splash.size(), QSize(410, 460));
    // Placed by itself in the middle of the screen: room PCs have no window manager to do it.
    EXPECT_EQ(splash.geometry().center(), QGuiApplication::primaryScreen()->availableGeometry().center());
    QStringList texts;
    for (const char* n : {"label_2", "label_3", "label_4"})
        texts << splash.findChild<QLabel*>(n)->text();
    EXPECT_EQ(texts, (QStringList{QString::fromUtf8("Ryvane传屏"), QString::fromUtf8("让知识传递更轻松"),
                                  QString::fromUtf8("正在启动...")}));
    splash.show();
    const QImage shot = splash.grab().toImage();
    // The background picture: a white card above a red foot.
    EXPECT_GT(colourCoverage(shot, QRect(20, 250, 370, 80), Qt::white, 4), 0.95);
    EXPECT_GT(colourCoverage(shot, QRect(20, 430, 370, 15), QColor("#DE6F6F"), 6), 0.9);
    // The icon's red square.
    EXPECT_GT(colourCoverage(shot, QRect(187, 72, 6, 6), QColor("#DE6F6F"), 6), 0.9);
}

TEST_F(CommonUiTest, UpdateBadgeDotIsPaintedOnlyWhenSwitchedOn)
{
    QWidget holder;
    holder.setStyleSheet("background: white;");
    holder.resize(120, 30);
    auto* label = new RySettingUpdateLabel(&holder);
    label->setText("");
    label->setGeometry(0, 0, 120, 30);
    holder.show();
    const QColor red("#D0021B");
    const QRect dot(61, 6, 5, 5);
    EXPECT_EQ(colourCoverage(holder.grab().toImage(), dot, red, 10), 0.0);
    label->setShowDot(true);
    label->update();
    EXPECT_GT(colourCoverage(holder.grab().toImage(), dot, red, 10), 0.9);
}

// ---- texts from senders ----------------------------------------------------

// A nick name or file name a sender chose reaches toasts, the question box
// and the code window as it is: never read as markup, never drawing a
// picture it names.
TEST_F(CommonUiTest, SenderTextsShowAsPlainTextInToastsDialogsAndTheCodeWindow)
{
    const QString picture = markup::redPicture(uiTestTempDir());
    for (const markup::Case& c : markup::cases(picture)) {
        SCOPED_TRACE(c.what);
        struct Shown {
            const char* where;
            QString text;
            int red;
        };
        std::vector<Shown> seen;

        RyFloatTip tip;
        tip.setTipText(c.text + " Connected", false);
        tip.show();
        auto* msg = tip.findChild<QLabel*>("labelMsg");
        ASSERT_NE(msg, nullptr);
        seen.push_back({"toast", markup::shownText(msg), markup::redPixels(&tip)});
        const QString toastWant = c.text + " Connected";

        RyAirCodeWidget code;
        code.setCode(c.text);
        code.show();
        auto* codeLabel = code.findChild<QLabel*>("label");
        ASSERT_NE(codeLabel, nullptr);
        seen.push_back({"code window", markup::shownText(codeLabel), markup::redPixels(&code)});

        QTimer::singleShot(0, [&] {
            QWidget* box = QApplication::activeModalWidget();
            ASSERT_NE(box, nullptr);
            for (const char* name : {"titleLabel", "label"}) {
                auto* l = box->findChild<QLabel*>(name);
                ASSERT_NE(l, nullptr);
                seen.push_back({name, markup::shownText(l), markup::redPixels(l)});
            }
            QTest::mouseClick(box->findChild<QPushButton*>("okButton"), Qt::LeftButton);
        });
        RyMessageDialog::showMessage(c.text, c.text, true, false);

        ASSERT_EQ(seen.size(), 4u);
        for (const Shown& s : seen) {
            EXPECT_EQ(s.text, s.where == std::string("toast") ? toastWant : c.text) << s.where;
            EXPECT_EQ(s.red, 0) << s.where << " drew the picture the text names";
        }
    }
}

} // namespace
