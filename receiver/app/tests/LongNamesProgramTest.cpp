// A sender's long name in the real Visorra on a bare X server, at the
// screen sizes rooms have: under its picture on the pictures page and on
// its picture in the slide show, a name that does not fit shows its start
// and ends in "…", and nothing of it is cut at either end. The slide show's
// label is found on the accessibility bus by the whole name; the page's
// tiles are found on the screen by the picture's colour. What shows is
// read off the screen against the same texts drawn in the interface font.
#include <gtest/gtest.h>

#include <QImage>
#include <QJsonArray>
#include <QJsonObject>

#include "ProgramTestReadText.h"
#include "RoomCastTestSupport.h"

namespace {

using namespace apptest;

const QString kName = QStringLiteral("三年级二班班主任的笔记本");
const QColor kPicture(0, 150, 136);

// The texts a box of the name may read: the whole name, or its first n
// characters (one at least) and "…".
QStringList shortenings()
{
    QStringList texts{kName};
    for (int n = 1; n < kName.size(); ++n)
        texts << kName.left(n) + QChar(0x2026);
    return texts;
}

// White ink of text on a dark ground.
bool light(QRgb c)
{
    return qGray(c) > 150;
}

class LongNames : public RoomCastTest, public ::testing::WithParamInterface<QSize> {
protected:
    bool needsInterfaceFont() const override { return true; }

    // What box shows of the name, drawn at px pixels: its start and "…",
    // read in full and clear of the box's ends by margin.
    void expectShortenedAtItsEnd(const QImage& screen, const QRect& box, int px, int margin, const char* where)
    {
        const QString read = bestRead(screen, box, shortenings(), px);
        EXPECT_FALSE(read.isEmpty()) << where << ": reads as neither the name nor its start with \"…\"";
        EXPECT_TRUE(read.endsWith(QChar(0x2026))) << where << " reads \"" << qPrintable(read) << "\", not shortened";
        EXPECT_GE(read.size(), 4) << where << " reads \"" << qPrintable(read) << "\": hardly any of the name";
        const auto columns = inkColumns(screen, box, light, 3);
        ASSERT_FALSE(columns.empty()) << where << ": no text";
        EXPECT_GE(columns.front().first, box.left() + margin)
            << where << ": the text is cut at its start (ink from x " << columns.front().first << ")";
        EXPECT_LE(columns.back().second, box.right() - margin)
            << where << ": the text runs to the end (ink to x " << columns.back().second << ")";
    }
};

TEST_P(LongNames, ANameThatDoesNotFitShowsItsStartAndEndsInAnEllipsis)
{
    const QSize screen = GetParam();
    ASSERT_NO_FATAL_FAILURE(startOn(screen));
    ASSERT_NO_FATAL_FAILURE(hearIt());
    ASSERT_NO_FATAL_FAILURE(addSender("senderA"));
    m_senders[0]->setNickName(kName);

    QImage picture(400, 300, QImage::Format_RGB32);
    picture.fill(kPicture);
    const QString file = m_tmp + "/picture.png";
    ASSERT_TRUE(picture.save(file));
    const QJsonObject up = uploadWithCurl("senderA", file);
    ASSERT_EQ(0, up.value("code").toInt(-99)) << text(up);
    const QJsonArray pixs{QJsonObject{{"url", uploadedUrl(up)}, {"name", "picture.png"}}};
    ASSERT_EQ(0, m_senders[0]->command(m_heard.id, 10, QJsonObject{{"pixs", pixs}}, kSenderIp).value("code").toInt(-99));

    // The pictures page: the tile's picture, and the name band over its
    // lower end, the cell's width across (the picture stands 29 pixels in
    // from the cell's left edge, the band is 130 by 25 at 105 down).
    QRect tile;
    const QRect window = m_window;
    ASSERT_TRUE(pumpUntil(
        [&] {
            const QImage s = grabScreen();
            tile = QRect();
            for (int y = window.top(); y <= window.bottom(); ++y)
                for (int x = window.left(); x <= window.right(); ++x)
                    if (near(s.pixel(x, y), kPicture.red(), kPicture.green(), kPicture.blue(), 20))
                        tile |= QRect(x, y, 1, 1);
            return tile.width() > 60 && tile.height() > 90;
        },
        10000))
        << "no tile of the picture on the pictures page";
    const QImage page = settledScreen();
    keepShot(page, QString("long-name-page-%1x%2").arg(screen.width()).arg(screen.height()));
    const QRect band(tile.left() - 29, tile.top() + 105, 130, 25);
    expectShortenedAtItsEnd(page, band, 12, 2, "the pictures page's name band");

    // The slide show of that picture: the name on its label.
    click(centreOf(tile).x(), centreOf(tile).y());
    ASSERT_FALSE(press("push button", QStringLiteral("放映(1)")).isEmpty()) << "the picture was not checked";
    const QRect label = element("label", kName);
    ASSERT_EQ(QSize(110, 50), label.size()) << "no name label in the slide show";
    const QImage show = settledScreen();
    keepShot(show, QString("long-name-show-%1x%2").arg(screen.width()).arg(screen.height()));
    expectShortenedAtItsEnd(show, label, 16, 3, "the slide show's name label");
}

INSTANTIATE_TEST_SUITE_P(Screens, LongNames, kRoomScreens, screenTestName);

}  // namespace
