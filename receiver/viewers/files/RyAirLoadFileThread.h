#pragma once
#include <QFileInfoList>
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
class RyAirLoadFileThread : public QThread {
    Q_OBJECT
public:
    RyAirLoadFileThread(const QString& folder, const QStringList& suffixes, QObject* receiver);

    // Only while the thread is not running.
    void setScanParameters(const QString& folder, const QStringList& suffixes);

    // The walk itself, usable without a thread (run() calls it).
    static QFileInfoList scan(const QString& folder, const QStringList& suffixes);

protected:
    void run() override;

private:
    QString m_folder;
    QStringList m_suffixes;
    QObject* m_receiver;
};
