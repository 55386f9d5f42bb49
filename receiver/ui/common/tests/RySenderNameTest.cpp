// How a name a sender gave is shown: hostile names (open overrides and
// embeddings, isolates left open, zero-width only, controls, marks without
// a base, thousands of characters) come out as one plain line that shows,
// or as the stand-in; set into the receiver's own sentence, they leave its
// words in their order.
#include "RySenderName.h"
#include "UiTestApp.h"

#include <QFont>
#include <QFontMetrics>
#include <QTextLayout>
#include <QTextOption>
#include <gtest/gtest.h>

namespace {

QString u(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

const QString kWords = u(" 正在接收本机画面");
const QString kId = QStringLiteral("senderZ");

class SenderName : public ::testing::Test {
protected:
    void SetUp() override { uiTestApp(); }
};

struct Case {
    const char* what;
    QString name;
    QString standIn;
    QString shown;
};

std::vector<Case> cases()
{
    const QChar rlo(0x202E), lro(0x202D), rle(0x202B), lre(0x202A), pdf(0x202C);
    const QChar rli(0x2067), lri(0x2066), fsi(0x2068), pdi(0x2069);
    const QChar zwsp(0x200B), wj(0x2060), lrm(0x200E), rlm(0x200F), alm(0x061C);
    return {
        {"a plain name", u("王老师的手机"), kId, u("王老师的手机")},
        {"a right-to-left name", u("محمد"), kId, u("محمد")},
        {"a family emoji (joiners kept)", u("👨‍👩‍👧"), kId, u("👨‍👩‍👧")},
        {"an override left open", u("手机A") + rlo, kId, u("手机A")},
        {"an override inside", u("手机") + rlo + u("A面画"), kId, u("手机A面画")},
        {"left-to-right override", lro + u("abc"), kId, u("abc")},
        {"embeddings and their pop", lre + u("ab") + pdf + rle + u("cd") + pdf + pdf, kId, u("abcd")},
        {"isolates left open", u("x") + rli + u("y") + lri + fsi, kId, u("xy")},
        {"a pop of an isolate never opened", QString(pdi) + pdi + u("z"), kId, u("z")},
        {"direction marks", lrm + u("m") + rlm + alm, kId, u("m")},
        {"zero-width only", QString(zwsp) + wj + lrm, kId, kId},
        {"blanks only", u(" \t \u3000 "), kId, kId},
        {"empty", QString(), kId, kId},
        {"controls and breaks inside", u("a") + QChar(0) + u("b\nc\rd\u2028e\u2029f\x1b"), kId, u("a b c d e f")},
        {"NUL and controls only", QString(QChar(0)) + QChar(7) + QChar(0x85), kId, kId},
        {"combining marks only", u("\u0301\u0302\u20DD"), kId, kId},
        {"a Hangul filler and blank Braille", u("\u3164\u2800"), kId, kId},
        {"overrides only", QString(rlo) + rlo + lro, kId, kId},
        {"the id hostile too", QString(rlo) + u("Bob"), QString(rlo), u("Bob")},
        {"nothing shows in either", QString(zwsp), QString(zwsp) + wj, u("U+200B U+2060")},
        {"a stand-in with an override", QString(zwsp), u("id") + rlo + u("x"), u("idx")},
    };
}

TEST_F(SenderName, HostileNamesBecomeOnePlainLineThatShowsOrTheStandIn)
{
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.what);
        const QString shown = RySenderName::shown(c.name, c.standIn);
        EXPECT_EQ(shown, c.shown);
        for (const QChar ch : shown) {
            EXPECT_FALSE(ch.direction() == QChar::DirRLO || ch.direction() == QChar::DirLRO ||
                         ch.direction() == QChar::DirRLE || ch.direction() == QChar::DirLRE ||
                         ch.direction() == QChar::DirPDF || ch.direction() == QChar::DirRLI ||
                         ch.direction() == QChar::DirLRI || ch.direction() == QChar::DirFSI ||
                         ch.direction() == QChar::DirPDI)
                << "a direction control U+" << std::hex << ch.unicode() << " is left";
            EXPECT_NE(ch.category(), QChar::Other_Control);
            EXPECT_NE(ch.category(), QChar::Separator_Line);
            EXPECT_NE(ch.category(), QChar::Separator_Paragraph);
        }
        EXPECT_TRUE(RySenderName::visible(shown) || c.shown.isEmpty());
        // Made plain once more, it stays the same.
        EXPECT_EQ(RySenderName::plain(shown), shown);
    }
    // Two senders whose names show nothing read differently.
    EXPECT_NE(RySenderName::shown(u("\u200B"), u("senderA")), RySenderName::shown(u("\u200B"), u("senderB")));
    EXPECT_TRUE(RySenderName::shown(QString(), QString()).isEmpty());
}

TEST_F(SenderName, AVeryLongNameIsCutAtItsLimitAndShortenedToItsPlace)
{
    const QString longName = QString(100000, QChar('x'));
    EXPECT_EQ(RySenderName::plain(longName).size(), RySenderName::kMaxChars);
    // Never inside a surrogate pair.
    const QString emoji = u("😀");
    const QString pairs = QString(RySenderName::kMaxChars - 1, QChar('a')) + emoji + emoji;
    const QString cut = RySenderName::plain(pairs);
    EXPECT_EQ(cut.size(), RySenderName::kMaxChars - 1);
    EXPECT_FALSE(cut.back().isHighSurrogate());
    // Blanks up to the limit and a name after it: nothing of it shows.
    EXPECT_EQ(RySenderName::shown(QString(RySenderName::kMaxChars, QChar(0x200B)) + u("late"), kId), kId);
    // The code points of a long stand-in stay within the limit.
    EXPECT_LE(RySenderName::shown(u("\u200B"), QString(1000, QChar(0x200B))).size(), RySenderName::kMaxChars);

    QFont font;
    font.setPixelSize(14);
    const QFontMetrics fm(font);
    const QString fitted = RySenderName::fitted(longName + u("\u202E"), kId, fm, 200);
    EXPECT_LE(fm.horizontalAdvance(fitted), 200);
    EXPECT_TRUE(fitted.contains(QChar(0x2026))) << "no ellipsis";
    EXPECT_EQ(fitted.front(), QChar(0x2068));
    EXPECT_EQ(fitted.back(), QChar(0x2069));
    EXPECT_EQ(fitted.count(QChar(0x2068)) + fitted.count(QChar(0x2069)), 2);
    // One that fits is whole, isolated.
    EXPECT_EQ(RySenderName::fitted(u("Bob"), kId, fm, 200), QString(QChar(0x2068)) + u("Bob") + QChar(0x2069));
    EXPECT_TRUE(RySenderName::fit(QString(), fm, 200).isEmpty());
}

// The visual x of each character of the line, laid out left to right as
// a label lays out its text.
std::vector<qreal> visualX(const QString& text, const QFont& font)
{
    QTextLayout layout(text, font);
    QTextOption option;
    option.setTextDirection(Qt::LeftToRight);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLineWidth(100000);
    layout.endLayout();
    std::vector<qreal> xs;
    for (int i = 0; i < text.size(); ++i)
        xs.push_back(line.cursorToX(i));
    return xs;
}

TEST_F(SenderName, TheReceiversOwnWordsAfterAHostileNameKeepTheirOrder)
{
    QFont font;
    font.setPixelSize(14);
    const QFontMetrics fm(font);
    std::vector<Case> all = cases();
    // Names whose own direction is right to left, which would carry the
    // blank after them along if they were not isolated.
    all.push_back({"a Hebrew name", u("שלום"), kId, u("שלום")});
    all.push_back({"a Hebrew name ending in a number", u("שלום 12"), kId, u("שלום 12")});
    for (const Case& c : all) {
        SCOPED_TRACE(c.what);
        const QString name = RySenderName::fitted(c.name, c.standIn, fm, 300);
        const QString text = name + kWords;
        const std::vector<qreal> xs = visualX(text, font);
        const int first = name.size() + 1;  // the first of the receiver's words, after the blank
        for (int i = first; i + 1 < text.size(); ++i)
            EXPECT_LT(xs[i], xs[i + 1]) << "the receiver's words run backwards at " << i << " in \""
                                        << qPrintable(text) << "\"";
        for (int i = 0; i < name.size(); ++i)
            EXPECT_LT(xs[i], xs[first]) << "a character of the name lies among the receiver's words";
    }
}

// Without the helper the same layout turns the words around: the check
// above sees what it looks for.
TEST_F(SenderName, AnOpenOverrideTurnsTheWordsAroundWhenNotTakenOut)
{
    QFont font;
    font.setPixelSize(14);
    const QString text = u("手机A\u202E") + kWords;
    const std::vector<qreal> xs = visualX(text, font);
    const int first = 5;
    EXPECT_GT(xs[first], xs[first + 1]);
}

}  // namespace
