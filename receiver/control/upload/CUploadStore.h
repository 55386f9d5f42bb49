#pragma once
// Where uploads are written while they arrive and how they are put in
// place. Every run gets a private folder (mode 0700) inside the received-
// files folder, so that the final move is a rename on one file system;
// every uploaded part gets its own new file there, so two uploads never
// share one. A finished file is moved into the sender's folder without
// replacing anything: on a name clash it takes "name (1).ext",
// "name (2).ext", ... The folder and whatever is left in it go when the
// store is destroyed.
#include <QString>
#include <QStringList>

#include <atomic>

class CUploadStore {
public:
    CUploadStore() = default;
    ~CUploadStore();
    CUploadStore(const CUploadStore&) = delete;
    CUploadStore& operator=(const CUploadStore&) = delete;

    // Creates the private folder inside parentDir (created when missing);
    // false when it cannot be made.
    bool open(const QString& parentDir);
    QString folder() const { return m_folder; }

    // A new, empty file of the private folder, opened for writing (never
    // an existing file, never through a link); -1 when none can be made.
    int createPart(QString& path);
    // Deletes a file of the private folder.
    void discard(const QString& path);

    // Moves the file at tempPath into folder under name, or the first free
    // "base (n).ext" form of it; a name in reserved (in any case) is never
    // taken (nor replaced), and a name that is not one plain path
    // component is refused. Returns the name stored under, empty on
    // failure (the temporary file then stays where it was).
    static QString moveInto(const QString& tempPath, const QString& folder, const QString& name,
                            const QStringList& reserved = QStringList());
    // "a.txt" -> "a (n).txt"; a name without an extension (or a leading dot
    // only) gets " (n)" at its end.
    static QString numberedName(const QString& name, int n);

private:
    QString m_folder;
    std::atomic<unsigned long long> m_next{0};
};
