#include "UpdateInstall.h"

#include "UpdateMain.h"
#include "UpdateSystem.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <unistd.h>

namespace {

bool systemRename(const QString& from, const QString& to)
{
    return ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

bool pathPresent(const QString& path)
{
    QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

// A new file gets execute rights when it is a program (ELF or a script).
bool looksExecutable(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray head = f.read(4);
    return head == QByteArray("\x7f" "ELF", 4) || head.startsWith("#!");
}

}  // namespace

UpdateInstall::UpdateInstall(const QString& programDir, const QString& sourceDir)
    : m_programDir(programDir), m_sourceDir(sourceDir), m_rename(systemRename)
{
}

QString UpdateInstall::backupDir() const
{
    return m_programDir + QLatin1Char('/') + backupFolderName();
}

bool UpdateInstall::fail(const QString& error)
{
    m_error = error;
    qWarning().noquote() << "install:" << error;
    return false;
}

bool UpdateInstall::begin()
{
    m_journal.clear();
    m_error.clear();
    if (!UpdateMain::removeDir(backupDir()))
        return fail(QStringLiteral("cannot empty the backup folder %1").arg(backupDir()));
    if (!QDir().mkpath(backupDir()))
        return fail(QStringLiteral("cannot make the backup folder %1").arg(backupDir()));
    return true;
}

bool UpdateInstall::makeFolders(const QString& folder, bool journal)
{
    QStringList missing;
    QString f = QDir::cleanPath(folder);
    while (!f.isEmpty() && !QFileInfo(f).exists()) {
        missing.prepend(f);
        const QString up = QFileInfo(f).absolutePath();
        if (up == f)
            break;
        f = up;
    }
    for (const QString& m : missing) {
        if (!QDir().mkdir(m))
            return false;
        if (journal)
            m_journal.append({Undo::RemoveFolder, m, QString()});
    }
    return QFileInfo(folder).isDir();
}

bool UpdateInstall::remove(const QString& relPath)
{
    const QString full = m_programDir + QLatin1Char('/') + relPath;
    if (!pathPresent(full)) {
        qDebug().noquote() << "file:" << full << "already absent";
        return true;
    }
    const QString backup = backupDir() + QLatin1Char('/') + relPath;
    if (!makeFolders(QFileInfo(backup).absolutePath(), false))
        return fail(QStringLiteral("cannot make the backup folder of %1").arg(relPath));
    if (!m_rename(full, backup))
        return fail(QStringLiteral("cannot delete %1").arg(full));
    m_journal.append({Undo::PutBack, full, backup});
    qDebug().noquote() << "file:" << full << "deleted (kept in the backup)";
    return true;
}

bool UpdateInstall::place(const QString& relPath, const QString& md5, qint64 size)
{
    const QString source = m_sourceDir + QLatin1Char('/') + relPath;
    const QString dest = m_programDir + QLatin1Char('/') + relPath;
    const QFileInfo destInfo(dest);
    if (!makeFolders(destInfo.absolutePath(), true))
        return fail(QStringLiteral("cannot make the folder of %1").arg(dest));
    if (destInfo.isDir() && !destInfo.isSymLink())
        return fail(QStringLiteral("cannot replace the folder %1 by a file").arg(dest));

    // The copy next to the destination is what goes into place, so it is
    // the copy that is checked.
    const QString staged = destInfo.absolutePath() + QStringLiteral("/.") + destInfo.fileName() +
                           QStringLiteral(".update-new");
    QFile::remove(staged);
    if (!QFile::copy(source, staged)) {
        QFile::remove(staged);
        return fail(QStringLiteral("cannot copy %1").arg(source));
    }
    if (QFileInfo(staged).size() != size || QString::fromLatin1(fileMd5Hex(staged)) != md5) {
        QFile::remove(staged);
        return fail(QStringLiteral("%1 differs from the signed list").arg(relPath));
    }
    QFile::Permissions perms = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther;
    if (pathPresent(dest))
        perms = QFile(dest).permissions();
    else if (looksExecutable(staged))
        perms |= QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther;
    QFile::setPermissions(staged, perms);

    QString backup;
    if (pathPresent(dest)) {
        backup = backupDir() + QLatin1Char('/') + relPath;
        if (!makeFolders(QFileInfo(backup).absolutePath(), false)) {
            QFile::remove(staged);
            return fail(QStringLiteral("cannot make the backup folder of %1").arg(relPath));
        }
        QFile::remove(backup);
        if (::link(QFile::encodeName(dest).constData(), QFile::encodeName(backup).constData()) != 0 &&
            !QFile::copy(dest, backup)) {
            QFile::remove(staged);
            return fail(QStringLiteral("cannot keep a backup of %1").arg(dest));
        }
    }
    if (!m_rename(staged, dest)) {
        QFile::remove(staged);
        return fail(QStringLiteral("cannot move %1 to %2").arg(staged, dest));
    }
    m_journal.append({Undo::RemovePlaced, dest, backup});
    return true;
}

bool UpdateInstall::rollback()
{
    bool ok = true;
    for (int i = m_journal.size() - 1; i >= 0; --i) {
        const Undo& u = m_journal.at(i);
        bool done = true;
        switch (u.kind) {
        case Undo::PutBack:
            done = systemRename(u.backup, u.path);
            break;
        case Undo::RemovePlaced:
            done = u.backup.isEmpty() ? QFile::remove(u.path) : systemRename(u.backup, u.path);
            break;
        case Undo::RemoveFolder:
            done = QDir().rmdir(u.path);
            break;
        }
        if (!done) {
            ok = false;
            qWarning().noquote() << "rollback: cannot restore" << u.path;
        }
    }
    m_journal.clear();
    if (ok)
        UpdateMain::removeDir(backupDir());
    return ok;
}

void UpdateInstall::commit()
{
    m_journal.clear();
}
