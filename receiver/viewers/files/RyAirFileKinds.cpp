#include "RyAirFileKinds.h"

namespace RyAirFileKinds {

namespace {
struct IconEntry {
    const char* suffix;
    const char* icon;
};
const IconEntry kDocumentIcons[] = {
    {"doc", ":/img/DOC.svg"}, {"docx", ":/img/DOC.svg"}, {"txt", ":/img/TXT.svg"},
    {"xls", ":/img/XSL.svg"}, {"xlsx", ":/img/XSL.svg"}, {"pdf", ":/img/PDF.svg"},
    {"ppt", ":/img/PPT.svg"}, {"pptx", ":/img/PPT.svg"},
};

bool listMatches(const QStringList& list, const QFileInfo& file, QString* matched)
{
    const QString complete = file.completeSuffix().toLower();
    const QString last = file.suffix().toLower();
    if (!complete.isEmpty() && list.contains(complete)) {
        *matched = complete;
        return true;
    }
    if (!last.isEmpty() && list.contains(last)) {
        *matched = last;
        return true;
    }
    return false;
}
} // namespace

const QStringList& documentSuffixes()
{
    static const QStringList list = {"doc", "docx", "txt", "xls", "xlsx", "pdf", "ppt", "pptx"};
    return list;
}

const QStringList& pictureSuffixes()
{
    static const QStringList list = {"png", "jpg", "jpeg", "svg", "heic", "heif", "bmp", "gif"};
    return list;
}

Kind kindOf(const QFileInfo& file)
{
    QString matched;
    if (listMatches(documentSuffixes(), file, &matched))
        return Document;
    if (listMatches(pictureSuffixes(), file, &matched))
        return Picture;
    return Other;
}

QString documentIcon(const QFileInfo& file)
{
    QString matched;
    if (!listMatches(documentSuffixes(), file, &matched))
        return QString();
    for (const IconEntry& e : kDocumentIcons) {
        if (matched == QLatin1String(e.suffix))
            return QString::fromLatin1(e.icon);
    }
    return QString();
}

QString sizeText(qint64 bytes)
{
    static const char* const units[] = {"B", "KB", "MB", "G"};
    qint64 value = bytes;
    int unit = 0;
    while (value > 1024 && unit < 3) {
        value /= 1024;
        ++unit;
    }
    return QString::number(value) + QLatin1String(units[unit]);
}

} // namespace RyAirFileKinds
