// A cell's own close and full-screen buttons in the real Visorra on a bare
// X server, over the pictures classrooms cast (white slides, near-white
// documents, black screens), at the screen sizes rooms have: each stands
// out from the picture under it, with the pointer on it too. The buttons
// are found on the accessibility bus by name; the picture under each is
// read from the screen around it.
#include <gtest/gtest.h>

#include <QImage>
#include <QRect>

#include <algorithm>

#include <string>
#include <vector>

#include "ProgramTestInput.h"
#include "RoomCastTestSupport.h"

namespace {

using namespace apptest;

const QString kClose = QStringLiteral("关闭投屏");
const QString kFull = QStringLiteral("全屏");

// A picture a sender casts, in one colour.
struct Picture {
    const char* name;
    const char* lavfi;  // the colour as lavfi writes it
    int grey;           // how it shows on the screen
};
const Picture kWhite{"white", "white", 255};
const Picture kPaper{"near-white #f4f4f0", "0xf4f4f0", 243};
const Picture kBlack{"black", "black", 0};

// The picture under button: the one whose colour fills the bands above
// and below it (beside it lies the cell's other button); null when none
// does (the picture does not reach there, or has not come yet).
const Picture* pictureAround(const QImage& screen, const QRect& button)
{
    const QRect bands[] = {QRect(button.left() - 2, button.top() - 12, button.width() + 4, 8),
                           QRect(button.left() - 2, button.bottom() + 5, button.width() + 4, 8)};
    for (const Picture* p : {&kWhite, &kPaper, &kBlack}) {
        int band = 0, of = 0;
        for (const QRect& r : bands) {
            const QRect in = r.intersected(screen.rect());
            band += in.width() * in.height();
            of += countPixels(screen, in, [&](QRgb c) { return std::abs(qGray(c) - p->grey) <= 6; });
        }
        if (band > 0 && of == band)
            return p;
    }
    return nullptr;
}

// Whether the button shows over the picture under it: light strokes on a
// dark face, each in a good part of it, whatever the picture.
void expectShows(const QImage& screen, const QRect& button, const Picture& under, const char* what)
{
    auto light = [](QRgb c) { return qGray(c) > 200; };
    auto dark = [](QRgb c) { return qGray(c) < 120; };
    EXPECT_GT(countPixels(screen, button, light), 40)
        << what << " over the " << under.name << " picture at " << button.x() << "," << button.y()
        << ": no light part";
    EXPECT_GT(countPixels(screen, button, dark), 200)
        << what << " over the " << under.name << " picture at " << button.x() << "," << button.y()
        << ": no dark part";
}

class CellButtons : public RoomCastTest, public ::testing::WithParamInterface<QSize> {
protected:
    // The buttons of every cell, once there are cells and each button has
    // one of the pictures around it: (button, picture) pairs.
    struct Seen {
        QRect button;
        const char* what;
        const Picture* under;
    };
    std::vector<Seen> buttonsOf(const std::vector<const Picture*>& pictures, QImage* shown)
    {
        const int cells = int(pictures.size());
        // Each picture under the two buttons of its cell, once its frames came.
        auto asExpected = [&](const std::vector<Seen>& seen) {
            for (const Picture* p : pictures)
                if (std::count_if(seen.begin(), seen.end(), [&](const Seen& s) { return s.under == p; }) !=
                    2 * std::count(pictures.begin(), pictures.end(), p))
                    return false;
            return true;
        };
        std::vector<Seen> seen;
        const bool found = pumpUntil(
            [&] {
                seen.clear();
                const QImage screen = grabScreen();
                // The full-screen button toggles: a check box to assistive tools.
                const struct {
                    const char* role;
                    QString name;
                    const char* what;
                } kinds[] = {{"push button", kClose, "the close button"},
                             {"check box", kFull, "the full-screen button"}};
                for (const auto& k : kinds) {
                    const char* what = k.what;
                    const std::vector<QRect> buttons = m_a11y.find(k.role, k.name);
                    if (int(buttons.size()) != cells)
                        return false;
                    for (const QRect& b : buttons) {
                        const Picture* under = pictureAround(screen, b);
                        if (!under || b.size() != QSize(28, 28))
                            return false;
                        seen.push_back({b, what, under});
                    }
                }
                if (!asExpected(seen))
                    return false;
                *shown = settledScreen();
                return true;
            },
            30000);
        if (!found) {
            keepShot(grabScreen(), QString("cell-buttons-missing-%1x%2").arg(GetParam().width()).arg(GetParam().height()));
            ADD_FAILURE() << "not " << cells << " cells with their buttons over their pictures:\n"
                          << qPrintable(m_a11y.dump());
            seen.clear();
        }
        return seen;
    }

    // A cast of picture in the shape of the screen: it fills a cell of the
    // one-cell wall and of the two-by-two wall to its edges.
    void castPicture(size_t sender, const Picture& picture)
    {
        const QSize screen = GetParam();
        const std::string size = std::to_string(screen.width() / 4 * 2) + "x" + std::to_string(screen.height() / 4 * 2);
        cast(sender, std::string("color=c=") + picture.lavfi + ":size=" + size + ":rate=30", 90);
    }
};

TEST_P(CellButtons, EachCellsButtonsShowOverWhiteNearWhiteAndBlackPictures)
{
    const QSize screen = GetParam();
    ASSERT_NO_FATAL_FAILURE(startOn(screen));
    ASSERT_NO_FATAL_FAILURE(hearIt());
    for (const char* name : {"senderA", "senderB", "senderC"})
        ASSERT_NO_FATAL_FAILURE(addSender(name));

    // One cell, of a white slide: its close button and its full-screen
    // button (disabled, there is no other cell) both show.
    ASSERT_NO_FATAL_FAILURE(castPicture(0, kWhite));
    QImage shown;
    const std::vector<Seen> one = buttonsOf({&kWhite}, &shown);
    ASSERT_EQ(2u, one.size());
    keepShot(shown, QString("cell-buttons-one-%1x%2").arg(screen.width()).arg(screen.height()));
    for (const Seen& s : one)
        expectShows(shown, s.button, *s.under, s.what);
    // With the pointer on the close button it still shows.
    const QRect close = one.front().button;
    pointerTo(centreOf(close).x(), centreOf(close).y());
    pumpFor(300);
    const QImage hovered = settledScreen();
    keepShot(hovered, QString("cell-buttons-hover-%1x%2").arg(screen.width()).arg(screen.height()));
    expectShows(hovered, close, kWhite, "the close button under the pointer");
    pointerTo(screen.width() / 2, 5);

    // Three cells in two rows of two: a black screen and a near-white
    // document beside the slide; every button shows over its picture.
    ASSERT_NO_FATAL_FAILURE(castPicture(1, kBlack));
    ASSERT_NO_FATAL_FAILURE(castPicture(2, kPaper));
    const std::vector<Seen> three = buttonsOf({&kWhite, &kBlack, &kPaper}, &shown);
    ASSERT_EQ(6u, three.size());
    keepShot(shown, QString("cell-buttons-three-%1x%2").arg(screen.width()).arg(screen.height()));
    for (const Seen& s : three)
        expectShows(shown, s.button, *s.under, s.what);
}

INSTANTIATE_TEST_SUITE_P(Screens, CellButtons, kRoomScreens, screenTestName);

}  // namespace
