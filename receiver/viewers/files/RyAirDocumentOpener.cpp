#include "RyAirDocumentOpener.h"

#include "PlainName.h"
#include "RyAirFileKinds.h"

#include <QDebug>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QUrl>

namespace RyAirDocumentOpener {

QString refusal(const QString& filesRoot, const QString& senderId, const QString& file, const QStringList& suffixes)
{
    if (!ryair::isPlainPathComponent(senderId))
        return QStringLiteral("sender id is not a plain name");
    const QFileInfo info(file);
    if (info.isSymLink())
        return QStringLiteral("file is a link");
    if (!info.exists() || !info.isFile())
        return QStringLiteral("not a regular file");
    const QString suffix = info.suffix().toLower();
    if (suffix.isEmpty() || !suffixes.contains(suffix))
        return QStringLiteral("suffix not allowed");

    const QString root = QDir(filesRoot).canonicalPath();
    if (root.isEmpty())
        return QStringLiteral("files folder missing");
    // The sender's folder itself must be a real folder of the files folder,
    // not a link leading somewhere else.
    const QString senderDir = root + QLatin1Char('/') + senderId;
    const QFileInfo senderInfo(senderDir);
    if (senderInfo.isSymLink() || !senderInfo.isDir() || senderInfo.canonicalFilePath() != senderDir)
        return QStringLiteral("sender folder missing");
    const QString real = info.canonicalFilePath();
    if (!real.startsWith(senderDir + QLatin1Char('/')))
        return QStringLiteral("outside the sender's folder");
    return QString();
}

QString senderOf(const QString& filesRoot, const QString& file)
{
    const QString relative = QDir(filesRoot).relativeFilePath(QFileInfo(file).absoluteFilePath());
    if (relative.startsWith(QLatin1String("..")) || QDir::isAbsolutePath(relative))
        return QString();
    const int slash = relative.indexOf(QLatin1Char('/'));
    if (slash <= 0)
        return QString();
    return relative.left(slash);
}

bool open(const QString& filesRoot, const QString& senderId, const QString& file)
{
    return open(filesRoot, senderId, file, RyAirFileKinds::documentSuffixes());
}

bool open(const QString& filesRoot, const QString& senderId, const QString& file, const QStringList& suffixes)
{
    const QString why = refusal(filesRoot, senderId, file, suffixes);
    if (!why.isEmpty()) {
        qWarning() << "openDocument refused =========" << file << senderId << why;
        return false;
    }
    const QUrl url = QUrl::fromLocalFile(QFileInfo(file).canonicalFilePath());
    qDebug() << "openDocument =========" << url;
    QDesktopServices::openUrl(url);
    return true;
}

} // namespace RyAirDocumentOpener
