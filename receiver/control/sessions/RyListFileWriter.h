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
// A list file holds at most kMaxEntries entries and kMaxListBytes bytes (a
// sender chooses how long its entries are): a batch that would take it
// beyond either is refused whole, so that one sender can make the receiver
// keep and write only so much, and a write (of the whole file) costs no
// more than one full list, however long the sender goes on.
//
// All list files of the received-files folder together hold at most
// kBudgetBytes on disk, however many sender ids have written one: after a
// write that takes them beyond, the files of senders that are not in the
// sender table (setPresent) go first, the longest unwritten first; when the
// present senders' files alone are beyond, the longest of them are cut, in
// one pass, to one length that takes them all to kTrimShare of the budget
// (their oldest entries go): one write for each list cut, and the room left
// below the budget spares the next appends another cut. So the ids a sender
// makes up do not decide what the room PC keeps on disk, and a sender still
// present loses at most the oldest part of its own list, never the list of
// a smaller one.
//
// The counts that hold senders to their bounds are kept for the senders in
// the sender table and for the files with batches waiting; any other is
// read from its file again when it is next appended to, so fresh ids do not
// make them grow.
//
// Order: batches of one file are applied in the order append() was called.
// That order is kept by the worker, which takes the waiting batches of a
// file as one queue and applies them front to back (writeDue below).
#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVector>

#include <condition_variable>
#include <mutex>
#include <thread>

class RyListFileWriter {
public:
    static constexpr int kIntervalMs = 250;
    // Files kept in memory are let go once no entries came for this long.
    static constexpr int kKeepMs = 5000;

    // Entries one list file holds at most.
    static constexpr int kMaxEntries = 1000;

    // Bytes the list files of all senders hold on disk together, at most:
    // some thirty full lists of entries as long as a command carries (a
    // command is one signalling packet), a room's worth.
    static constexpr qint64 kBudgetBytes = 8LL * 1024 * 1024;
    // Bytes one list file holds at most: a thirty-second of the budget.
    static constexpr qint64 kMaxListBytes = kBudgetBytes / 32;
    // When present senders' lists alone are beyond the budget, they are
    // cut to this share of it (in eighths).
    static constexpr int kTrimEighths = 6;

    // The length a one-pass cut takes lists of the given sizes to, so that
    // together they hold at most target bytes: every list longer than the
    // answer is cut to it, the shorter ones stay whole. -1 when they
    // already fit.
    static qint64 trimLength(QVector<qint64> sizes, qint64 target);
    // The bytes an entry takes in a list file (indented, inside "data").
    static qint64 entryBytes(const QJsonValue& entry);

    explicit RyListFileWriter(int intervalMs = kIntervalMs, int keepMs = kKeepMs, int maxEntries = kMaxEntries,
                              qint64 budgetBytes = kBudgetBytes, qint64 maxListBytes = kMaxListBytes);
    ~RyListFileWriter();
    RyListFileWriter(const RyListFileWriter&) = delete;
    RyListFileWriter& operator=(const RyListFileWriter&) = delete;

    // Appends entries to the "data" array of the list file at path, unless
    // the file would then hold more than the most entries: then nothing is
    // appended and the answer is false. Any thread; returns at once, but for
    // the first batch of a file not kept in memory, whose entries are
    // counted from the file first.
    bool append(const QString& path, const QJsonArray& entries);
    // Drops from the list file at path the entries whose "path" is one of
    // files (they were removed from disk); a list that is not there is not
    // made. Applied in turn with the batches. Any thread.
    void dropFiles(const QString& path, const QStringList& files);
    // Returns once everything appended before the call is on disk (or
    // failed to be written, which is logged).
    void flush();
    // How many times a list file has been written so far (for the budget
    // too).
    int writes() const;
    // The folder whose list files (<root>/<id>/<id>.json) share the budget;
    // until it is set, no budget is kept. Any thread.
    void setRoot(const QString& root);
    // The list files of the senders in the sender table now; every other
    // list file is a sender's that left. Any thread.
    void setPresent(const QSet<QString>& paths);
    // The bytes the list files under the root hold, as the writer counts
    // them (after the last write).
    qint64 bytesOnDisk() const;
    // How many files are kept in memory now.
    int keptFiles() const;
    // How many files the writer holds counts for now.
    int countedFiles() const;

private:
    struct Held {
        int entries = 0;
        qint64 bytes = 0;
    };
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
    // False when there is no file to read (it starts empty).
    bool load(const QString& path, Cached& file) const;
    bool write(const QString& path, Cached& file) const;
    // What a list file holds on disk, for the budget.
    struct OnDisk {
        qint64 bytes = 0;
        qint64 stamp = 0;  // last written, ms since 1970
    };
    // Counts the list files under root anew (the worker's, once per root).
    void countDisk(const QString& root);
    // Takes the list files back within the budget; the counts of files
    // trimmed or removed go to changed. The writes it made.
    int keepBudget(const QSet<QString>& present, QHash<QString, Held>& changed);
    void noteWritten(const QString& path, const Cached& file);
    static bool unchangedOnDisk(const QString& path, const Cached& file);

    const int m_intervalMs;
    const int m_keepMs;
    const int m_maxEntries;
    const qint64 m_maxListBytes;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_done;
    QMap<QString, QVector<QJsonArray>> m_waiting;  // guarded by m_mutex
    QMap<QString, QSet<QString>> m_drops;          // guarded by m_mutex
    quint64 m_dropCalls = 0;                        // guarded by m_mutex
    // Per file, the entries and bytes it holds once its waiting batches are
    // applied (guarded by m_mutex; kept for present senders and files with
    // batches waiting).
    QHash<QString, Held> m_entries;
    // Counts of the file on disk: entries and bytes.
    static Held heldOnDisk(const QString& path);
    // Drops the counts that no present sender or waiting batch needs.
    void forgetCounts();
    quint64 m_appended = 0;                         // batches handed over
    quint64 m_applied = 0;                          // batches on disk (or failed)
    quint64 m_flushTarget = 0;                      // batches a flush waits for
    bool m_stop = false;
    int m_writes = 0;
    int m_kept = 0;

    const qint64 m_budget;
    QString m_root;                 // guarded by m_mutex
    QSet<QString> m_present;        // guarded by m_mutex
    qint64 m_bytes = 0;             // guarded by m_mutex (a copy of the worker's)

    QMap<QString, Cached> m_files;  // the worker's alone
    QString m_countedRoot;          // the worker's alone
    QHash<QString, OnDisk> m_disk;  // the worker's alone
    std::thread m_thread;
};
