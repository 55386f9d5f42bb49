#pragma once
// One install into the program folder as a transaction. Deleted files and
// replaced files go into a backup folder; a new file is first copied next to
// its destination, checked by size and MD5, and then renamed over it, so a
// file is either old or new, never half written. When a step fails,
// rollback() undoes every step taken, newest first, and leaves the program
// folder as it was. After commit() the backup stays until the next install.
#include <QString>
#include <QVector>

#include <functional>

class UpdateInstall {
public:
    // Renames from over to (replacing a file at to); false on failure.
    using RenameFn = std::function<bool(const QString& from, const QString& to)>;

    UpdateInstall(const QString& programDir, const QString& sourceDir);

    // Tests make a chosen rename fail with this.
    void setRename(RenameFn rename) { m_rename = std::move(rename); }

    static QString backupFolderName() { return QStringLiteral(".update-backup"); }
    QString backupDir() const;

    // Empties the backup of the last install; false when that fails.
    bool begin();
    // Moves programDir/relPath (a file or a folder) into the backup. A path
    // that does not exist is nothing to delete and succeeds.
    bool remove(const QString& relPath);
    // Puts sourceDir/relPath at programDir/relPath, checked against md5
    // (lowercase hexadecimal) and size.
    bool place(const QString& relPath, const QString& md5, qint64 size);
    // Undoes every step; false when some step could not be undone (the
    // backup is then kept so nothing is lost).
    bool rollback();
    void commit();

    QString error() const { return m_error; }

private:
    struct Undo {
        enum Kind { PutBack, RemovePlaced, RemoveFolder } kind;
        QString path;     // in the program folder
        QString backup;   // in the backup, when there is one
    };

    bool makeFolders(const QString& folder, bool journal);
    bool fail(const QString& error);

    QString m_programDir;
    QString m_sourceDir;
    RenameFn m_rename;
    QVector<Undo> m_journal;
    QString m_error;
};
