#pragma once
#include <QFileInfoList>
#include <QSet>
#include <QStringList>
#include <QThread>

// Walks the received-files folder on its own thread and hands the files whose
// suffix is wanted to the receiver's slot loadedFiles(QFileInfoList), queued.
//
// The walk is depth first over a stack: the root's entries are pushed sorted by
// name (case ignored), the last entry is taken each time, a folder is replaced
// by its own sorted entries. Within a folder names therefore come last-first.
// Links are never followed and only regular files are returned; hidden entries,
// folders whose name holds "copyDir" and files whose name holds "_ryp" (the
// pictures page's thumbnails) are left out.
//
// A result holds at most a set number of files (setBound): the files of the
// senders named present (the folders right below the root) are kept before
// those of senders that left, the newest before the oldest, and the files
// kept stay in the order of the walk.
//
// The walk itself is bounded as well: below the root's own listing (one
// entry per sender) it looks at kMaxVisited entries at most, the folders of
// present senders first, so that a folder that holds
// many files (of senders that left) costs a load no more than that; the
// files found keep the order of the walk.
class RyAirLoadFileThread : public QThread {
    Q_OBJECT
public:
    // Entries one walk looks at, at most.
    static constexpr int kMaxVisited = 20000;

    RyAirLoadFileThread(const QString& folder, const QStringList& suffixes, QObject* receiver);

    // Only while the thread is not running.
    void setScanParameters(const QString& folder, const QStringList& suffixes);
    // The most files of a result and the senders whose files go last; no
    // bound (0) unless set. Only while the thread is not running.
    void setBound(int most, const QSet<QString>& present);

    // The walk itself, usable without a thread (run() calls it): it looks
    // at maxVisited entries at most (no bound: 0), present senders'
    // folders first; visited, when given, gets how many it looked at.
    static QFileInfoList scan(const QString& folder, const QStringList& suffixes, int maxVisited = 0,
                              const QSet<QString>& present = QSet<QString>(), int* visited = nullptr);
    // The files of a walk of root held to most (see above).
    static QFileInfoList bound(const QFileInfoList& files, const QString& root, int most,
                               const QSet<QString>& present);

protected:
    void run() override;

private:
    QString m_folder;
    QStringList m_suffixes;
    int m_most = 0;
    int m_maxVisited = kMaxVisited;
    QSet<QString> m_present;
    QObject* m_receiver;
};
