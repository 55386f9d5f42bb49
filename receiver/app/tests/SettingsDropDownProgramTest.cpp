// The settings popup's two drop-down lists in the real Visorra on a bare X
// server: a click on the text of the face ("10分钟", "大"), away from the
// small arrow, opens the list on the screen, and an entry chosen there is
// what the face shows and what the settings file keeps.
#include <gtest/gtest.h>

#include "RoomViewTestSupport.h"

namespace {

using namespace apptest;

class SettingsDropDown : public RoomViewTest {
protected:
    // Opens the settings popup when it is not open.
    void openPopup()
    {
        if (!shownOnly(m_probe->named("RyAirSettingWidget")).empty())
            return;
        clickWidget("mSettingBtn");
        ASSERT_FALSE(m_probe->waitForShown("RyAirSettingWidget").rect.isEmpty()) << "the settings popup did not open";
    }
    // The face (the line edit) of the drop-down list of that name.
    ProbedWidget faceOf(const QRect& combo)
    {
        for (const ProbedWidget& w : shownOnly(m_probe->ofClass("LineEdit")))
            if (combo.contains(w.rect))
                return w;
        return {};
    }
    // The one open list, once there is one.
    ProbedWidget openList(int ms)
    {
        ProbedWidget list;
        pumpUntil(
            [&] {
                const auto shown = shownOnly(m_probe->ofClass("QListWidget"));
                if (shown.size() != 1 || shown.front().items.empty())
                    return false;
                list = shown.front();
                return true;
            },
            ms);
        return list;
    }
};

TEST_F(SettingsDropDown, AClickOnTheTextOfTheFaceOpensTheListAndTheChoiceIsKept)
{
    struct Case {
        const char* combo;
        const char* shown;   // what the face shows at start
        const char* choice;  // the entry chosen in the list
        const char* kept;    // what the settings file then holds
    } cases[] = {
        {"timeComboBox", "10分钟", "20分钟", "updateTime=20"},
        {"sizeComboBox", "大", "小", "codeWidget=small"},
    };
    startReceiver();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.combo);
        openPopup();
        const ProbedWidget combo = m_probe->waitForShown(c.combo);
        ASSERT_FALSE(combo.rect.isEmpty());
        const ProbedWidget face = faceOf(combo.rect);
        ASSERT_FALSE(face.rect.isEmpty()) << "no face in the list's box";
        EXPECT_EQ(face.text, QString::fromUtf8(c.shown));
        // The text in the middle of the face, well left of the arrow.
        const QPoint onText = centreOf(face.rect);
        ASSERT_LT(onText.x(), combo.rect.right() - 20);

        const QImage before = settledScreen();
        click(onText.x(), onText.y());
        const ProbedWidget list = openList(5000);
        ASSERT_FALSE(list.rect.isEmpty()) << "a click on the text did not open the list";
        // The list is on the screen where the probe says it is.
        const QImage open = settledScreen();
        keepShot(open, QString("dropdown-%1-open").arg(c.combo));
        const QRect shownList = list.rect.intersected(open.rect());
        int changed = 0;
        for (int y = shownList.top(); y <= shownList.bottom(); ++y)
            for (int x = shownList.left(); x <= shownList.right(); ++x)
                changed += open.pixel(x, y) != before.pixel(x, y);
        EXPECT_GT(changed, shownList.width() * shownList.height() / 4) << "the list does not show on the screen";
        // Every entry's text is drawn in its row.
        ASSERT_EQ(list.items.size(), 3u);
        for (const ProbedItem& i : list.items)
            EXPECT_GT(countPixels(open, i.rect, [](QRgb c) { return qGray(c) < 150 || qBlue(c) > qRed(c) + 80; }), 8)
                << "the entry " << qPrintable(i.text) << " is not drawn";

        const ProbedItem* entry = nullptr;
        for (const ProbedItem& i : list.items)
            if (i.text == QString::fromUtf8(c.choice))
                entry = &i;
        ASSERT_NE(entry, nullptr) << "no entry " << c.choice;
        click(centreOf(entry->rect).x(), centreOf(entry->rect).y());
        EXPECT_TRUE(pumpUntil([&] { return shownOnly(m_probe->ofClass("QListWidget")).empty(); }, 5000))
            << "the list stayed open";
        EXPECT_TRUE(pumpUntil([&] { return readText(m_receiver->settingsFile()).contains(c.kept); }, 5000))
            << qPrintable(readText(m_receiver->settingsFile()));
        openPopup();
        EXPECT_EQ(faceOf(m_probe->waitForShown(c.combo).rect).text, QString::fromUtf8(c.choice));
    }
}

}  // namespace
