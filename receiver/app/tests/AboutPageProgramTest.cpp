// The settings popup's about row and the about page's notices in the real
// Visorra on a bare X server: the about page opens from anywhere on its row
// (its words, the middle of the row, its arrow), and two notices raised one
// right after the other are both seen, one below the other, each reading
// its own text. The popup is not on the accessibility bus (Qt leaves popups
// out): it is found and read on the screen.
#include <gtest/gtest.h>

#include "ProgramTestInput.h"
#include "RoomViewTestSupport.h"

namespace {

using namespace apptest;

class AboutPage : public RoomViewTest {
protected:
    bool needsInterfaceFont() const override { return true; }

    void startWithSettings(const QByteArray& main)
    {
        writeText(m_receiver->settingsFile(), "[main]\nselfStart=false\n" + main);
        startReceiver();
    }
    // The about page's title shows.
    bool aboutShown(int ms) const
    {
        QRect at;
        return m_a11y.waitFor("label", QStringLiteral("关于我们"), &at, ms);
    }
    // The about row of the open popup: its words and its arrow, as the runs
    // of ink on its line, from left to right.
    std::vector<std::pair<int, int>> aboutRowInk(const QImage& screen, const QRect& popup, int* line)
    {
        *line = lineOf(screen, popup, 3);
        return inkColumns(screen, QRect(popup.left() + 3, *line - 8, popup.width() - 6, 17), darkInk, 6);
    }
    std::vector<QRect> shownToasts() const { return m_a11y.find("filler", QStringLiteral("提示")); }
    // On the about page: 提交 (no gateway), then 更新 (no update service)
    // right after it; both notices read, one below the other.
    void twoNoticesInARow(const QString& shot);
};

TEST_F(AboutPage, TheWholeAboutRowOfTheSettingsPopupOpensIt)
{
    startWithSettings("");
    enum Where { Words, Middle, Arrow };
    const struct {
        const char* what;
        Where where;
    } cases[] = {{"its words", Words}, {"the middle of the row", Middle}, {"its arrow", Arrow}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QImage shown;
        const QRect popup = settingsPopup(&shown);
        ASSERT_FALSE(popup.isEmpty());
        int line = -1;
        const auto ink = aboutRowInk(shown, popup, &line);
        ASSERT_EQ(ink.size(), 2u) << "the about row should show its words and its arrow";
        keepShot(shown, "about-row-popup");
        const int words = (ink[0].first + ink[0].second) / 2;
        const int arrow = (ink[1].first + ink[1].second) / 2;
        const int x = c.where == Words ? words : c.where == Arrow ? arrow : (ink[0].second + ink[1].first) / 2;
        click(x, line);
        ASSERT_TRUE(aboutShown(5000)) << "a click on " << c.what << " did not open the about page";
        // Home again for the next click.
        ASSERT_FALSE(press("push button", QStringLiteral("首页")).isEmpty());
        ASSERT_TRUE(m_a11y.waitGone("label", QStringLiteral("关于我们"), 5000));
    }
}

TEST_F(AboutPage, ANoticeRightAfterAnotherIsSeenToo)
{
    for (const QSize& size : {QSize(1280, 720), QSize(1920, 1080)}) {
        SCOPED_TRACE(QString("%1x%2").arg(size.width()).arg(size.height()).toStdString());
        ASSERT_NO_FATAL_FAILURE(restartFresh());
        ASSERT_TRUE(resizeScreen(size.width(), size.height()));
        ASSERT_NO_FATAL_FAILURE(twoNoticesInARow(QString("about-two-notices-%1").arg(size.width())));
    }
}

void AboutPage::twoNoticesInARow(const QString& shot)
{
    // No cloud gateway and no update service: 提交 and 更新 each answer at
    // once with a notice of their own.
    startWithSettings("");
    QImage shown;
    const QRect popup = settingsPopup(&shown);
    ASSERT_FALSE(popup.isEmpty());
    int line = -1;
    const auto ink = aboutRowInk(shown, popup, &line);
    ASSERT_FALSE(ink.empty());
    click(ink.back().first, line);
    ASSERT_TRUE(aboutShown(5000)) << "the about page did not open";

    // Five letters of feedback make 提交 pressable.
    const QRect feedbackTitle = element("label", QStringLiteral("反馈内容"));
    ASSERT_FALSE(feedbackTitle.isEmpty());
    click(feedbackTitle.left() + 100, feedbackTitle.bottom() + 40);
    for (const char* key : {"h", "e", "l", "l", "o"}) {
        pressKey(key, true);
        pressKey(key, false);
    }
    QRect submit;
    ASSERT_TRUE(pumpUntil(
        [&] {
            for (const auto& e : m_a11y.elements("push button", QStringLiteral("提交")))
                submit = e.rect;
            return !submit.isEmpty() && m_a11y.elements("label", QStringLiteral("5/120")).size() == 1;
        },
        5000))
        << "the feedback was not typed:\n" << qPrintable(m_a11y.dump());

    // 更新 is found before the first notice is asked for: the second press
    // then comes at once, well within the first notice's time on the
    // screen, however slowly a busy machine answers the bus.
    const QRect update = element("push button", QStringLiteral("更新"));
    ASSERT_FALSE(update.isEmpty());
    click(centreOf(submit).x(), centreOf(submit).y());
    std::vector<QRect> toasts;
    ASSERT_TRUE(pumpUntil([&] { return (toasts = shownToasts()).size() == 1; }, 5000)) << "no feedback notice";
    click(centreOf(update).x(), centreOf(update).y());
    ASSERT_TRUE(pumpUntil([&] { return (toasts = shownToasts()).size() == 2; }, 3000))
        << "the update notice did not show beside the feedback notice";
    const QImage screen = settledScreen(1000);
    keepShot(screen, shot);
    std::sort(toasts.begin(), toasts.end(), [](const QRect& a, const QRect& b) { return a.y() < b.y(); });
    EXPECT_FALSE(toasts[0].intersects(toasts[1]));
    EXPECT_EQ(toasts[0].x() + toasts[0].width() / 2, toasts[1].x() + toasts[1].width() / 2) << "not one below the other";
    // Each reads its own text: the first raised on top.
    const QString texts[] = {QString::fromUtf8("未设置云服务，无法提交反馈"),
                             QString::fromUtf8("未设置升级服务，无法检查新版本")};
    for (int i = 0; i < 2; ++i) {
        const QImage inked = inkMask(screen, toasts[i].adjusted(6, 6, -6, -6), whiteInk);
        const double right = inkAgreement(inked, referenceInk(texts[i], 14, kToastFamily));
        const double wrong = inkAgreement(inked, referenceInk(texts[1 - i], 14, kToastFamily));
        EXPECT_GT(right, 0.85) << "notice " << i << " does not read " << qPrintable(texts[i]);
        EXPECT_LT(wrong, right - 0.1) << "notice " << i << " reads " << qPrintable(texts[1 - i]) << " as well";
    }
    // Both go in their time.
    EXPECT_TRUE(m_a11y.waitGone("filler", QStringLiteral("提示"), 10000));
}

}  // namespace
