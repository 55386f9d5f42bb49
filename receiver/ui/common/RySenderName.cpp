#include "RySenderName.h"

#include <QFontMetrics>
#include <QStringList>
#include <QVector>

namespace RySenderName {

namespace {

QString cut(const QString& text)
{
    if (text.size() <= kMaxChars)
        return text;
    int n = kMaxChars;
    if (text.at(n - 1).isHighSurrogate())
        --n;
    return text.left(n);
}

// The explicit direction controls: marks, embeddings, overrides, isolates.
bool directionControl(uint c)
{
    return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2066 && c <= 0x2069);
}

bool breakOrControl(uint c)
{
    const QChar::Category category = QChar::category(c);
    return category == QChar::Other_Control || category == QChar::Separator_Line ||
           category == QChar::Separator_Paragraph;
}

// Whether c draws something by itself (a mark draws only on a base).
bool shows(uint c)
{
    switch (QChar::category(c)) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Other_Surrogate:
    case QChar::Other_NotAssigned:
    case QChar::Separator_Space:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
        return false;
    default:
        break;
    }
    // Letters and symbols that are blank all the same: the Hangul fillers,
    // the Khmer inherent vowels, the blank Braille pattern.
    switch (c) {
    case 0x115F:
    case 0x1160:
    case 0x17B4:
    case 0x17B5:
    case 0x2800:
    case 0x3164:
    case 0xFFA0:
        return false;
    default:
        return true;
    }
}

QString codePoints(const QString& text)
{
    QStringList points;
    int length = 0;
    for (uint c : text.toUcs4()) {
        const QString point = QStringLiteral("U+%1").arg(c, 4, 16, QLatin1Char('0')).toUpper();
        length += point.size() + 1;
        if (length > kMaxChars)
            break;
        points.append(point);
    }
    return points.join(QLatin1Char(' '));
}

}  // namespace

QString plain(const QString& name)
{
    const QVector<uint> points = cut(name).toUcs4();
    QVector<uint> kept;
    kept.reserve(points.size());
    for (uint c : points) {
        if (directionControl(c))
            continue;
        kept.append(breakOrControl(c) ? uint(' ') : c);
    }
    const QString line = QString::fromUcs4(kept.constData(), kept.size()).trimmed();
    return visible(line) ? line : QString();
}

bool visible(const QString& text)
{
    for (uint c : text.toUcs4())
        if (shows(c))
            return true;
    return false;
}

QString shown(const QString& name, const QString& standIn)
{
    const QString own = plain(name);
    if (!own.isEmpty())
        return own;
    const QString other = plain(standIn);
    if (!other.isEmpty())
        return other;
    return codePoints(cut(standIn));
}

QString isolated(const QString& text)
{
    if (text.isEmpty())
        return text;
    return QChar(0x2068) + text + QChar(0x2069);
}

QString fit(const QString& text, const QFontMetrics& metrics, int width)
{
    return isolated(metrics.elidedText(plain(text), Qt::ElideRight, qMax(0, width)));
}

QString fitted(const QString& name, const QString& standIn, const QFontMetrics& metrics, int width)
{
    return fit(shown(name, standIn), metrics, width);
}

}  // namespace RySenderName
