// The settings popup's two drop-down lists in the real Visorra on a bare X
// server: a click on the text of the face ("10分钟", "大"), away from the
// small arrow, opens the list on the screen, and an entry chosen there is
// what the face shows and what the settings file keeps. The popup and its
// lists are not on the accessibility bus (Qt leaves popups out), so they
// are found and read on the screen, from the title bar's buttons that are.
#include <gtest/gtest.h>

#include "RoomViewTestSupport.h"

namespace {

using namespace apptest;


// The ink of box: the pixels at least half as far from the background (at
// the box's left edge) as the text's own colour (the farthest in the box),
// whatever the colours: grey on the white face, black on the list, white
// on the current entry's blue.
QImage inkOf(const QImage& screen, const QRect& box)
{
    const QRect r = box.intersected(screen.rect());
    if (r.isEmpty())
        return QImage();
    const int background = qGray(screen.pixel(r.left(), r.center().y()));
    int text = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            text = std::max(text, std::abs(qGray(screen.pixel(x, y)) - background));
    if (text < 60)
        return QImage();
    return inkMask(screen, r, [&](QRgb c) { return 2 * std::abs(qGray(c) - background) >= text; });
}

// The ink of text drawn at px pixels in the interface font, by the same rule.
QImage textInk(const QString& text, int px)
{
    const QImage image = drawnText(text, px, Qt::black, Qt::white);
    return inkMask(image, image.rect(), [](QRgb c) { return qGray(c) <= 128; });
}

// How far two ink masks agree pixel for pixel: ink in both against ink in
// either, the best over shifts of one pixel of the whole mask (texts that
// differ in one digit differ here, where a tolerance per pixel would blur
// them).
double overlap(const QImage& a, const QImage& b)
{
    auto inkAt = [](const QImage& m, int x, int y) {
        return x >= 0 && y >= 0 && x < m.width() && y < m.height() && qGray(m.pixel(x, y)) > 0;
    };
    double best = 0;
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
            int both = 0, either = 0;
            const int w = std::max(a.width(), b.width() + dx) + 1, h = std::max(a.height(), b.height() + dy) + 1;
            for (int y = -1; y < h; ++y)
                for (int x = -1; x < w; ++x) {
                    const bool inA = inkAt(a, x, y), inB = inkAt(b, x - dx, y - dy);
                    both += inA && inB;
                    either += inA || inB;
                }
            if (either)
                best = std::max(best, double(both) / either);
        }
    return best;
}

// How well the ink of box reads text drawn at px pixels.
double reads(const QImage& screen, const QRect& box, const QString& text, int px)
{
    const QImage ink = inkOf(screen, box);
    return ink.isNull() ? 0 : overlap(ink, textInk(text, px));
}

// The text of texts that box reads best, drawn at px pixels; empty when
// none reads well.
QString bestRead(const QImage& screen, const QRect& box, const QStringList& texts, int px)
{
    QString best;
    double score = 0.45;
    for (const QString& t : texts) {
        const double r = reads(screen, box, t, px);
        if (r > score) {
            score = r;
            best = t;
        }
    }
    return best;
}

// The faces' text is drawn at 12 pixels, the lists' at 13.
constexpr int kFacePx = 12;
constexpr int kListPx = 13;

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
        auto entryAt = [&](int i) {
            const QRect inner = list.adjusted(1, 1, -1, -1);
            const int h = inner.height() / 3;
            return QRect(inner.left() + 1, inner.top() + i * h, inner.width() - 2, h);
        };
        auto listShows = [&](const QImage& screen) {
            for (int i = 0; i < 3; ++i)
                if (bestRead(screen, entryAt(i), c.entries, kListPx) != c.entries[i])
                    return false;
            return true;
        };
        const bool opened = pumpUntil(
            [&] {
                open = grabScreen();
                list = QRect();
                const QRect r = below.intersected(open.rect());
                for (int y = r.top(); y <= r.bottom(); ++y)
                    for (int x = r.left(); x <= r.right(); ++x)
                        if (open.pixel(x, y) != before.pixel(x, y))
                            list |= QRect(x, y, 1, 1);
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

}  // namespace
