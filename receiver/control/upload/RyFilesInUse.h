#pragma once
// The received files the room is using now (a document being opened or
// still shown by the program the desktop opened it with): the upload
// server's budget never removes one of them to make room. Counted per
// file, so that two uses of one file end with the second. Paths are
// compared by their real path. Thread-safe.
#include <QString>
#include <QStringList>

namespace RyFilesInUse {

// path is in use until as many release calls as acquire calls came.
void acquire(const QString& path);
void release(const QString& path);
bool contains(const QString& path);
// The real paths of every file in use now.
QStringList paths();

// Marks path in use for the lifetime of the object.
class Hold {
public:
    explicit Hold(const QString& path) : m_path(path) { acquire(m_path); }
    ~Hold() { release(m_path); }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

private:
    QString m_path;
};

}  // namespace RyFilesInUse
