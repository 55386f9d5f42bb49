#pragma once
// The received list files (<files>/<userId>/<userId>.json) kept and written
// by a thread of their own, so that a sender's command 10 or 16 costs the
// GUI thread only the hand-over of its new entries however long the list
// has grown.
//
// Each file is read once, when its first entries arrive, and then kept in
// memory while entries keep coming (read again when it changed on disk
// meanwhile, or after kKeepMs without entries); new entries are appended there and the file is written whole
// (indented, put in place by rename) at most once per interval, however
// many batches came meanwhile. flush() and the destructor write whatever
// is still waiting, so nothing handed over is lost at exit.
//
// Order: batches of one file are applied in the order append() was called.
// That order is kept by the worker, which takes the waiting batches of a
// file as one queue and applies them front to back (writeDue below).
#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QVector>

#include <condition_variable>
#include <mutex>
#include <thread>

class RyListFileWriter {
public:
    static constexpr int kIntervalMs = 250;
    // Files kept in memory are let go once no entries came for this long.
    static constexpr int kKeepMs = 5000;

    explicit RyListFileWriter(int intervalMs = kIntervalMs, int keepMs = kKeepMs);
    ~RyListFileWriter();
    RyListFileWriter(const RyListFileWriter&) = delete;
    RyListFileWriter& operator=(const RyListFileWriter&) = delete;

    // Appends entries to the "data" array of the list file at path. Any
    // thread; returns at once.
    void append(const QString& path, const QJsonArray& entries);
    // Returns once everything appended before the call is on disk (or
    // failed to be written, which is logged).
    void flush();
    // How many times a list file has been written so far.
    int writes() const;
    // How many files are kept in memory now.
    int keptFiles() const;

private:
    struct Cached {
        QJsonObject head;   // every key of the file but "data" and "size"
        QJsonArray data;
        bool loaded = false;
        // What the last write left on disk: a file that differs (deleted
        // with the received files, or changed by anyone else) is read anew.
        qint64 size = -1;
        QDateTime modified;
    };

    void run();
    // Applies every waiting batch and writes each file that changed.
    void writeDue(std::unique_lock<std::mutex>& lock);
    void load(const QString& path, Cached& file) const;
    bool write(const QString& path, Cached& file) const;
    static bool unchangedOnDisk(const QString& path, const Cached& file);

    const int m_intervalMs;
    const int m_keepMs;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_done;
    QMap<QString, QVector<QJsonArray>> m_waiting;  // guarded by m_mutex
    quint64 m_appended = 0;                         // batches handed over
    quint64 m_applied = 0;                          // batches on disk (or failed)
    bool m_flushing = false;
    bool m_stop = false;
    int m_writes = 0;
    int m_kept = 0;

    QMap<QString, Cached> m_files;  // the worker's alone
    std::thread m_thread;
};
