// The settings popup's two drop-down lists in the real Visorra on a bare X
// server: a click on the text of the face ("10分钟", "大"), away from the
// small arrow, opens the list on the screen, and an entry chosen there is
// what the face shows and what the settings file keeps; each list opens in
// a white box inside a frame, at every screen size, and both faces bear
// the same arrow. The popup and its
// lists are not on the accessibility bus (Qt leaves popups out), so they
// are found and read on the screen, from the title bar's buttons that are.
#include <gtest/gtest.h>

#include "ProgramTestInk.h"
#include "ProgramTestReadText.h"
#include "RoomCastTestSupport.h"

namespace {

using namespace apptest;

// The faces' text is drawn at 12 pixels, the lists' at 13.
constexpr int kFacePx = 12;
constexpr int kListPx = 13;

// The bounds of the pixels of area that differ between now and before.
QRect changedWithin(const QImage& now, const QImage& before, const QRect& area)
{
    QRect changed;
    const QRect r = area.intersected(now.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (now.pixel(x, y) != before.pixel(x, y))
                changed |= QRect(x, y, 1, 1);
    return changed;
}

// Entry i of an open list of three, one below the other inside its border.
QRect listEntry(const QRect& list, int i)
{
    const QRect inner = list.adjusted(1, 1, -1, -1);
    const int h = inner.height() / 3;
    return QRect(inner.left() + 1, inner.top() + i * h, inner.width() - 2, h);
}

class SettingsDropDown : public RoomViewTest {
protected:
    // The face of the drop-down list on the popup's line: the text left of
    // the arrow in the right half of the line, found by its ink.
    struct Face {
        QRect text;   // the ink of its text
        QRect arrow;  // the ink of the arrow
    };
    Face faceOn(const QImage& screen, const QRect& popup, int line)
    {
        const int y = lineOf(screen, popup, line);
        if (y < 0)
            return {};
        const QRect band(popup.center().x(), y - 10, popup.right() - 3 - popup.center().x(), 21);
        const auto words = inkColumns(screen, band, darkInk, 6);
        if (words.size() < 2)
            return {};
        // The rows of ink of the text alone.
        const QRect column(words.front().first, band.top(), words.front().second - words.front().first + 1,
                           band.height());
        const auto rows = inkRuns(screen, column, darkInk);
        if (rows.empty())
            return {};
        Face f;
        f.text = QRect(QPoint(column.left(), rows.front().first), QPoint(column.right(), rows.back().second));
        f.arrow = QRect(words.back().first, band.top(), words.back().second - words.back().first + 1, band.height());
        return f;
    }
};

TEST_F(SettingsDropDown, AClickOnTheTextOfTheFaceOpensTheListAndTheChoiceIsKept)
{
    struct Case {
        const char* what;
        int line;            // the popup's line the list is on
        QStringList entries; // the list's entries, top to bottom
        const char* shown;   // what the face shows at start
        const char* choice;  // the entry chosen in the list
        const char* kept;    // what the settings file then holds
    } cases[] = {
        {"the code's refresh time", 1, {"10分钟", "20分钟", "30分钟"}, "10分钟", "20分钟", "updateTime=20"},
        {"the code window's size", 2, {"大", "小", "关闭"}, "大", "小", "codeWidget=small"},
    };
    startReceiver();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QImage before;
        const QRect popup = settingsPopup(&before);
        ASSERT_FALSE(popup.isEmpty());
        const Face face = faceOn(before, popup, c.line);
        ASSERT_FALSE(face.text.isEmpty()) << "no face on the popup's line " << c.line;
        EXPECT_EQ(bestRead(before, face.text.adjusted(-3, -2, 3, 2), c.entries, kFacePx).toStdString(), c.shown);
        // The text in the middle of the face, well left of the arrow.
        const QPoint onText = centreOf(face.text);
        ASSERT_LT(onText.x(), face.arrow.left() - 10);

        click(onText.x(), onText.y());
        // The list opens below the face: what changes on the screen there.
        const QRect below(popup.center().x() - 20, face.text.bottom() + 4, popup.right() - popup.center().x() + 60,
                          160);
        QImage open;
        QRect list;
        // The list's three entries, one below the other, inside its border.
        auto entryAt = [&](int i) { return listEntry(list, i); };
        auto listShows = [&](const QImage& screen) {
            for (int i = 0; i < 3; ++i)
                if (bestRead(screen, entryAt(i), c.entries, kListPx) != c.entries[i])
                    return false;
            return true;
        };
        const bool opened = pumpUntil(
            [&] {
                open = grabScreen();
                list = changedWithin(open, before, below);
                return list.width() > 40 && list.height() > 30 && listShows(open);
            },
            5000);
        keepShot(open, QString("dropdown-%1-open").arg(c.line));
        ASSERT_TRUE(opened) << "a click on the text did not open a list of its three entries below it";
        open = settledScreen();
        // Every entry's text is drawn in its row, in the list's order.
        QPoint choice;
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(bestRead(open, entryAt(i), c.entries, kListPx).toStdString(), c.entries[i].toStdString()) << "the list's line " << i;
            if (c.entries[i] == QString::fromUtf8(c.choice))
                choice = centreOf(entryAt(i));
        }
        ASSERT_FALSE(choice.isNull());
        click(choice.x(), choice.y());
        EXPECT_TRUE(pumpUntil([&] { return readText(m_receiver->settingsFile()).contains(c.kept); }, 5000))
            << qPrintable(readText(m_receiver->settingsFile()));
        EXPECT_TRUE(pumpUntil([&] { return !listShows(grabScreen()); }, 5000)) << "the list stayed open";
        // The face, in the popup (opened again where it closed), shows the choice.
        QImage again;
        const QRect reopened = settingsPopup(&again);
        ASSERT_FALSE(reopened.isEmpty());
        const Face chosen = faceOn(again, reopened, c.line);
        ASSERT_FALSE(chosen.text.isEmpty());
        EXPECT_EQ(bestRead(again, chosen.text.adjusted(-3, -2, 3, 2), c.entries, kFacePx).toStdString(), c.choice);
    }
}

// ---- the lists' boxes ----

// A pixel of a frame line: a plain grey, darker than the popup's row lines.
bool frameGrey(QRgb c)
{
    return qGray(c) >= 110 && qGray(c) <= 225 && std::abs(qRed(c) - qGreen(c)) < 12 &&
           std::abs(qGreen(c) - qBlue(c)) < 12;
}

// The share of the pixels of line (a row or a column) that are frame grey.
double frameShare(const QImage& screen, const QRect& line)
{
    const QRect r = line.intersected(screen.rect());
    return r.isEmpty() ? 0.0 : double(countPixels(screen, r, frameGrey)) / (double(r.width()) * r.height());
}

class SettingsDropDownOnScreen : public SettingsDropDown, public ::testing::WithParamInterface<QSize> {
protected:
    void TearDown() override
    {
        SettingsDropDown::TearDown();
        EXPECT_TRUE(resizeScreen(kScreenW, kScreenH));
    }
};

TEST_P(SettingsDropDownOnScreen, EachListOpensInAWhiteFramedBoxAndBothFacesBearTheSameArrow)
{
    const QSize screen = GetParam();
    ASSERT_TRUE(resizeScreen(screen.width(), screen.height()));
    startReceiver();
    struct Case {
        const char* what;
        int line;            // the popup's line the list is on
        QStringList entries; // top to bottom; the first is the current one
    } cases[] = {
        // The code window's size first: as a teacher meets it on a fresh
        // receiver, with no other list opened before.
        {"the code window's size", 2, {"大", "小", "关闭"}},
        {"the code's refresh time", 1, {"10分钟", "20分钟", "30分钟"}},
    };
    std::vector<QImage> arrows;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QImage before;
        const QRect popup = settingsPopup(&before);
        ASSERT_FALSE(popup.isEmpty());
        const Face face = faceOn(before, popup, c.line);
        ASSERT_FALSE(face.text.isEmpty()) << "no face on the popup's line " << c.line;
        arrows.push_back(inkMask(before, face.arrow, darkInk));
        const QPoint onText = centreOf(face.text);
        click(onText.x(), onText.y());

        // The list: everything that changed below the face when it opened.
        const QRect below(popup.left(), face.text.bottom() + 4, popup.width() + 80, 200);
        QRect list;
        auto entryAt = [&](int i) { return listEntry(list, i); };
        QImage open;
        const bool opened = pumpUntil(
            [&] {
                open = grabScreen();
                list = changedWithin(open, before, below);
                if (list.width() < 40 || list.height() < 30)
                    return false;
                for (int i = 0; i < 3; ++i)
                    if (bestRead(open, entryAt(i), c.entries, kListPx) != c.entries[i])
                        return false;
                return true;
            },
            5000);
        keepShot(open, QString("dropdown-box-%1x%2-%3").arg(screen.width()).arg(screen.height()).arg(c.line));
        ASSERT_TRUE(opened) << "the list of three entries did not open below its face";
        open = settledScreen();

        // A frame closes it on all four sides, over the popup and over the
        // page alike.
        const struct {
            const char* side;
            QRect line;
        } sides[] = {
            {"top", QRect(list.left(), list.top(), list.width(), 1)},
            {"bottom", QRect(list.left(), list.bottom(), list.width(), 1)},
            {"left", QRect(list.left(), list.top(), 1, list.height())},
            {"right", QRect(list.right(), list.top(), 1, list.height())},
        };
        for (const auto& s : sides)
            EXPECT_GT(frameShare(open, s.line), 0.9)
                << "no frame line along the list's " << s.side << " at " << s.line.x() << "," << s.line.y();
        // Behind the entries, the list's own white: nothing of the page or
        // of the popup's rows below shows through.
        const QRect inner = list.adjusted(1, 1, -1, -1);
        EXPECT_EQ(0, countPixels(open, inner, [](QRgb p) { return near(p, 0xD9, 0x36, 0x3E, 40); }))
            << "the page's red shows inside the list";
        for (int i = 1; i < 3; ++i) {
            const QRect e = entryAt(i);
            const QRect margin(e.left(), e.top(), 4, e.height());
            EXPECT_EQ(margin.width() * margin.height(),
                      countPixels(open, margin, [](QRgb p) { return qGray(p) > 245; }))
                << "the entry " << qPrintable(c.entries[i]) << " has no white behind it";
        }
        // Nothing of the list reaches beyond the screen.
        EXPECT_TRUE(QRect(QPoint(0, 0), screen).contains(list));

        // Closed by choosing the current entry again.
        const QPoint current = centreOf(entryAt(0));
        click(current.x(), current.y());
        EXPECT_TRUE(pumpUntil([&] { return bestRead(grabScreen(), entryAt(1), c.entries, kListPx).isEmpty(); }, 5000))
            << "the list stayed open";
    }
    // Both faces bear the same arrow, of the same size.
    ASSERT_EQ(2u, arrows.size());
    EXPECT_EQ(arrows[0].size(), arrows[1].size());
    EXPECT_GT(inkAgreement(arrows[0], arrows[1]), 0.9) << "the faces' arrows differ";
}

INSTANTIATE_TEST_SUITE_P(Screens, SettingsDropDownOnScreen, kRoomScreens, screenTestName);

}  // namespace
