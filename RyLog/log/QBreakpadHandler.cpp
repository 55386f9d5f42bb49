#include "QBreakpadHandler.h"

#include "CrashSignals.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace {
QString programFolder()
{
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    return QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))).absolutePath();
}
} // namespace

QBreakpadHandler* QBreakpadHandler::instance()
{
    // Made once, even when several threads ask at the same time.
    static QBreakpadHandler handler;
    return &handler;
}

void QBreakpadHandler::setDumpPath(const QString& path)
{
    const QString absolute = QDir::cleanPath(QDir(programFolder()).absoluteFilePath(path));
    QDir().mkpath(absolute);
    if (!QFileInfo(absolute).isDir())
        return;
    if (CrashSignals::install(QFile::encodeName(absolute).constData()))
        m_dumpPath = absolute;
}

QString QBreakpadHandler::dumpPath() const
{
    return m_dumpPath;
}
