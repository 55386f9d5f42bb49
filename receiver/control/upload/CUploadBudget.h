#pragma once
// How much the received-files folder may hold: its files together at most
// a total (the budget), and the disk they lie on keeps a reserve free. An
// upload takes its room piece by piece while it arrives (reserve); when a
// piece would pass the budget or eat into the reserve, the files of
// senders that left (not present) go first, the oldest first, and only
// when nothing of theirs is left is the piece refused. One sender's files
// together are held to a share of the budget, so that one present sender
// does not fill the room for the others.
//
// The files are counted once (the first time room is asked for) and then
// followed as uploads are stored and files removed; they are counted anew
// before anything is removed, at most once a second, so that what others
// removed meanwhile (the files page) is seen.
//
// What is removed is told to the owner (removed()), so that lists that
// name those files can drop them. Thread-safe.
#include <QHash>
#include <QMutex>
#include <QSet>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <map>

struct CUploadLimits {
    qint64 budgetBytes = qint64(4) << 30;  // 4 GiB
    // Kept free on the disk; -1: the smaller of 256 MiB and a tenth of
    // the disk.
    qint64 reserveBytes = -1;
    // One sender's files at most; -1: a quarter of the budget.
    qint64 senderBytes = -1;
};

class CUploadBudget {
public:
    static constexpr qint64 kDefaultReserveBytes = qint64(256) << 20;  // 256 MiB ...
    static constexpr int kReserveVolumeTenths = 1;                     // ... or a tenth of a small disk
    static constexpr int kSenderShareEighths = 2;                      // a quarter of the budget

    using Limits = CUploadLimits;
    struct Disk {
        qint64 freeBytes = -1;   // -1: unknown (not kept then)
        qint64 totalBytes = -1;
    };
    using DiskOf = std::function<Disk(const QString& folder)>;
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    // Told the files removed for room (absolute paths), on the thread that
    // asked for it, outside the budget's lock.
    using Removed = std::function<void(const QStringList& paths)>;

    // root is the received-files folder: <root>/<userId>/... are a sender's
    // files; folders whose names start with a dot are not a sender's (the
    // uploads that are arriving wait there) and are not counted.
    explicit CUploadBudget(const QString& root, const Limits& limits = Limits(), DiskOf disk = DiskOf(),
                           Clock clock = Clock());

    void setRemoved(Removed removed);
    // A sender is present from its registration until its seat is free.
    void setPresent(const QString& userId, bool present);

    enum class Answer { Taken, Full, SenderFull };
    // Takes bytes more for an upload that has already taken held bytes,
    // by userId (empty while it is not known). Removes the files of
    // senders that left when that makes the room. An upload that says how
    // large it is as a whole (whole > 0) and could not fit even with all
    // their files gone is refused at once, and nothing is removed for it.
    Answer reserve(const QString& userId, qint64 held, qint64 bytes, qint64 whole = 0);
    // The room an upload took and no longer needs (it failed or was
    // refused, or its files are stored and counted by stored()).
    void release(qint64 bytes);
    // A file stored for userId: counted until it is removed.
    void stored(const QString& userId, const QString& path, qint64 bytes);

    // Bytes counted now: stored files and the room uploads hold.
    qint64 usedBytes() const;
    qint64 senderBytes(const QString& userId) const;
    qint64 budgetBytes() const { return m_limits.budgetBytes; }
    qint64 reserveBytes(const Disk& disk) const;
    qint64 shareBytes() const;

    // The disk of a folder as the system tells it.
    static Disk diskOf(const QString& folder);

private:
    struct File {
        QString userId;
        QString path;
        qint64 bytes = 0;
    };
    // Counts the folder anew (lock held).
    void scan();
    // Whether bytes more fit, the disk's reserve kept, with what the
    // senders that left hold given back (lock held).
    bool fits(qint64 bytes, qint64 givenBack = 0) const;
    qint64 leftBytes() const;
    // Removes the oldest file of a sender that left; false when there is
    // none (lock held).
    bool removeOldestLeft(QStringList& removed);
    void add(const QString& userId, const QString& path, qint64 bytes, qint64 stamp);

    const QString m_root;
    const Limits m_limits;
    const DiskOf m_disk;
    const Clock m_clock;

    mutable QMutex m_mutex;
    Removed m_removed;
    QSet<QString> m_present;
    bool m_scanned = false;
    std::chrono::steady_clock::time_point m_scannedAt{};
    qint64 m_storedBytes = 0;
    qint64 m_heldBytes = 0;  // taken by uploads that arrive
    QHash<QString, qint64> m_bySender;
    // Oldest first: (modified, ms since 1970; a sequence) -> file.
    std::map<std::pair<qint64, quint64>, File> m_files;
    QHash<QString, std::pair<qint64, quint64>> m_keyOf;  // path -> key
    quint64 m_sequence = 0;
};
