#include "RyFilesInUse.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QMutex>

namespace {

QMutex& mutex()
{
    static QMutex m;
    return m;
}

QHash<QString, int>& uses()
{
    static QHash<QString, int> h;
    return h;
}

// The real path; a file that is gone keeps its cleaned path.
QString keyOf(const QString& path)
{
    const QString real = QFileInfo(path).canonicalFilePath();
    return real.isEmpty() ? QDir::cleanPath(QFileInfo(path).absoluteFilePath()) : real;
}

}  // namespace

namespace RyFilesInUse {

void acquire(const QString& path)
{
    const QString key = keyOf(path);
    QMutexLocker lock(&mutex());
    ++uses()[key];
}

void release(const QString& path)
{
    const QString key = keyOf(path);
    QMutexLocker lock(&mutex());
    auto it = uses().find(key);
    if (it == uses().end())
        return;
    if (--it.value() <= 0)
        uses().erase(it);
}

bool contains(const QString& path)
{
    const QString key = keyOf(path);
    QMutexLocker lock(&mutex());
    return uses().contains(key);
}

QStringList paths()
{
    QMutexLocker lock(&mutex());
    return uses().keys();
}

}  // namespace RyFilesInUse
