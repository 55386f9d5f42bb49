#pragma once
// One running copy of a program per user and program file: a lock file in
// the user's runtime folder, named after the program file's path.
#include <QLockFile>
#include <QString>

#include <memory>

class UpdaterLock {
public:
    // name: the program's name, part of the lock file's name.
    explicit UpdaterLock(const QString& name);
    // True when no other copy holds the lock (this one then holds it).
    bool tryLock();
    QString lockPath() const { return m_path; }

private:
    QString m_path;
    std::unique_ptr<QLockFile> m_lock;
};
