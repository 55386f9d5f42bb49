#include "PlainName.h"

#include <QByteArray>

namespace ryair {

bool isPlainPathComponent(const QString& name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    for (const QChar c : name) {
        // Other_Control is exactly U+0000..U+001F and U+007F..U+009F.
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.category() == QChar::Other_Control)
            return false;
    }
    return true;
}

QString lastPathPart(const QString& url)
{
    return url.mid(url.lastIndexOf(QLatin1Char('/')) + 1);
}

namespace {

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

}  // namespace

QString fileNameFromUrl(const QString& url)
{
    const QString part = lastPathPart(url);
    if (!part.contains(QLatin1Char('%')))
        return part;
    // Only "%" and two hex digits is an escape; anything else stays as it
    // is (Qt's own decoder reads "%.t" as a byte).
    const QByteArray in = part.toUtf8();
    QByteArray out;
    out.reserve(in.size());
    for (int i = 0; i < in.size(); ++i) {
        const int high = in[i] == '%' && i + 2 < in.size() ? hexValue(in[i + 1]) : -1;
        const int low = high >= 0 ? hexValue(in[i + 2]) : -1;
        if (low >= 0) {
            out.append(char(high * 16 + low));
            i += 2;
        } else {
            out.append(in[i]);
        }
    }
    // With its size: a decoded NUL must stay in the name (and make it one
    // that is refused), not end it.
    return QString::fromUtf8(out.constData(), out.size());
}

}  // namespace ryair
