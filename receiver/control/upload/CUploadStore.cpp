#include "CUploadStore.h"

#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "PlainName.h"

namespace {

// How many numbered forms of a name are tried before a move gives up.
constexpr int kMaxNumbered = 10000;

QByteArray native(const QString& path)
{
    return QFile::encodeName(path);
}

// Moves from to to unless to exists: 0, or the errno of the failure
// (EEXIST when the name is taken).
int moveNoReplace(const QByteArray& from, const QByteArray& to)
{
    if (renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    const int err = errno;
    if (err != EINVAL && err != ENOSYS && err != ENOTSUP)
        return err;
    // A file system without the no-replace rename: a hard link cannot
    // replace either.
    if (link(from.constData(), to.constData()) != 0)
        return errno;
    unlink(from.constData());
    return 0;
}

}  // namespace

CUploadStore::~CUploadStore()
{
    if (!m_folder.isEmpty())
        QDir(m_folder).removeRecursively();
}

bool CUploadStore::open(const QString& parentDir)
{
    if (!m_folder.isEmpty())
        return true;
    if (parentDir.isEmpty() || !QDir().mkpath(parentDir))
        return false;
    QByteArray tmpl = native(QDir(parentDir).absoluteFilePath(".upload-XXXXXX"));
    if (!mkdtemp(tmpl.data()))  // mode 0700
        return false;
    m_folder = QFile::decodeName(tmpl);
    return true;
}

int CUploadStore::createPart(QString& path)
{
    if (m_folder.isEmpty())
        return -1;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString candidate = m_folder + "/part-" + QString::number(++m_next);
        const int fd = ::open(native(candidate).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                              0600);
        if (fd >= 0) {
            path = candidate;
            return fd;
        }
        if (errno != EEXIST)
            return -1;
    }
    return -1;
}

void CUploadStore::discard(const QString& path)
{
    if (!path.isEmpty())
        unlink(native(path).constData());
}

QString CUploadStore::numberedName(const QString& name, int n)
{
    const int dot = name.lastIndexOf('.');
    const QString tag = QStringLiteral(" (%1)").arg(n);
    if (dot <= 0)
        return name + tag;
    return name.left(dot) + tag + name.mid(dot);
}

QString CUploadStore::moveInto(const QString& tempPath, const QString& folder, const QString& name,
                               const QStringList& reserved)
{
    // The name must be the bytes stored: one that the file system would
    // read otherwise (a NUL ends it) is never used.
    if (!ryair::isPlainPathComponent(name))
        return QString();
    const QByteArray from = native(tempPath);
    for (int n = 0; n <= kMaxNumbered; ++n) {
        const QString candidate = n == 0 ? name : numberedName(name, n);
        if (reserved.contains(candidate, Qt::CaseInsensitive))
            continue;
        const int err = moveNoReplace(from, native(folder + "/" + candidate));
        if (err == 0)
            return candidate;
        if (err != EEXIST)
            return QString();
    }
    return QString();
}
