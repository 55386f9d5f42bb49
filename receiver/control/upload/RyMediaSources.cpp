#include "RyMediaSources.h"

#include <QDir>
#include <QFileInfo>
#include <QHostAddress>
#include <QNetworkInterface>
#include <QStandardPaths>
#include <QUrl>

#include <sys/stat.h>

#include "PlainName.h"

namespace {

QStringList ownUploadBases()
{
    QStringList bases;
    const auto addresses = QNetworkInterface::allAddresses();
    for (const QHostAddress& a : addresses) {
        if (a.protocol() == QAbstractSocket::IPv4Protocol)
            bases << QStringLiteral("http://%1:1989/www/files").arg(a.toString());
    }
    return bases;
}

bool allowsUrl(const QUrl& url, const QString& senderId, const QStringList& bases)
{
    if (!url.isValid() || !url.userInfo().isEmpty() || url.hasQuery() || url.hasFragment())
        return false;
    const QString path = url.path(QUrl::FullyDecoded);
    for (const QString& baseText : bases) {
        const QUrl base(baseText);
        if (base.scheme().compare(url.scheme(), Qt::CaseInsensitive) != 0
            || base.host().compare(url.host(), Qt::CaseInsensitive) != 0
            || base.port(80) != url.port(base.scheme() == "https" ? 443 : 80))
            continue;
        const QString prefix = base.path(QUrl::FullyDecoded) + "/" + senderId + "/";
        if (path.startsWith(prefix) && ryair::isPlainPathComponent(path.mid(prefix.size())))
            return true;
    }
    return false;
}

bool allowsFile(const QString& path, const QString& senderId, const QString& filesRoot)
{
    if (filesRoot.isEmpty() || !QDir::isAbsolutePath(path))
        return false;
    // Every part of the path must be the bytes the file system reads (a
    // NUL would end it there).
    for (const QString& part : path.split('/', Qt::SkipEmptyParts))
        if (part != QLatin1String(".") && part != QLatin1String("..") && !ryair::isPlainPathComponent(part))
            return false;
    const QFileInfo file(path);
    if (file.isSymLink())
        return false;
    const QString real = file.canonicalFilePath();
    const QString folder = QFileInfo(filesRoot + "/" + senderId).canonicalFilePath();
    if (real.isEmpty() || folder.isEmpty() || !real.startsWith(folder + "/"))
        return false;
    struct stat st {};
    return ::stat(QFile::encodeName(real).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

} // namespace

RyMediaSources RyMediaSources::defaults()
{
    RyMediaSources s;
    s.filesRoot = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + "/files";
    return s;
}

bool RyMediaSources::allows(const QString& path, const QString& senderId) const
{
    if (!ryair::isPlainPathComponent(senderId) || path.isEmpty())
        return false;
    const QUrl url(path, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (scheme == "http" || scheme == "https")
        return allowsUrl(url, senderId, uploadBases.isEmpty() ? ownUploadBases() : uploadBases);
    if (scheme == "file")
        return allowsFile(url.toLocalFile(), senderId, filesRoot);
    return allowsFile(path, senderId, filesRoot);
}
