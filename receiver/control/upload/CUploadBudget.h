#pragma once
// How much the received-files folder may hold: its files together at most
// a total (the budget), and the disk they lie on keeps a reserve free. An
// upload takes its room piece by piece while it arrives (reserve), for
// the sender it belongs to; when a piece would pass the budget or eat
// into the reserve, the files of senders that left (not present) go
// first, the oldest first, and only when nothing of theirs is left is the
// piece refused. A file the room uses now (RyFilesInUse) never goes.
//
// One sender's files and all its uploads that arrive together are held to
// a share of the room, so that one present sender does not fill the room
// for the others. The room is what the folder really has: what its files
// and the arriving uploads take plus what the disk has free above its
// reserve, at most the budget; the share is a quarter of it unless set.
//
// The files are counted once (the first time room is asked for) and then
// followed as uploads are stored and files removed; they are counted anew
// before anything is removed, at most once a second, so that what others
// removed meanwhile (the files page) is seen. A count looks at
// kMaxScanEntries entries at most, present senders' folders first.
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
    // One sender's files and uploads at most; -1: a quarter of the room.
    qint64 senderBytes = -1;
};

class CUploadBudget {
public:
    static constexpr qint64 kDefaultReserveBytes = qint64(256) << 20;  // 256 MiB ...
    static constexpr int kReserveVolumeTenths = 1;                     // ... or a tenth of a small disk
    static constexpr int kSenderShareEighths = 2;                      // a quarter of the room
    // Entries one count of the folder looks at, at most (as the files page).
    static constexpr int kMaxScanEntries = 20000;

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
    // The real paths of the files the room uses now (they are not removed).
    using InUse = std::function<QStringList()>;

    // root is the received-files folder: <root>/<userId>/... are a sender's
    // files; folders whose names start with a dot are not a sender's (the
    // uploads that are arriving wait there) and are not counted.
    explicit CUploadBudget(const QString& root, const Limits& limits = Limits(), DiskOf disk = DiskOf(),
                           Clock clock = Clock(), InUse inUse = InUse());

    void setRemoved(Removed removed);
    // A sender is present from its registration until its seat is free.
    void setPresent(const QString& userId, bool present);

    enum class Answer { Taken, Full, SenderFull };
    // Takes bytes more for an upload of userId (not empty) that has
    // already taken held bytes. The sender's share counts what it stored
    // and what all its uploads hold now. Removes the files of senders that
    // left when that makes the room. An upload that says how large it is
    // as a whole (whole > 0) and could not fit even with all their files
    // gone is refused at once, and nothing is removed for it. A refused
    // upload gives back the held bytes in the same step (it is refused
    // whole), so that two uploads refused at once do not refuse each other.
    Answer reserve(const QString& userId, qint64 held, qint64 bytes, qint64 whole = 0);
    // The room an upload of userId took and no longer needs (it failed or
    // was refused).
    void release(const QString& userId, qint64 bytes);
    // A file stored for userId: counted until it is removed.
    void stored(const QString& userId, const QString& path, qint64 bytes);
    // An upload of userId that holds held bytes is put in place: place
    // runs under the budget's lock (it moves the files and says what lies
    // where now), and in the same step the room held is given back and
    // the files placed are counted, so that they never count twice nor
    // not at all.
    struct Placed {
        QString path;
        qint64 bytes = 0;
    };
    void commit(const QString& userId, qint64 held, const std::function<QList<Placed>()>& place);

    // Bytes counted now: stored files and the room uploads hold.
    qint64 usedBytes() const;
    // What userId's files take, and what its uploads hold now.
    qint64 senderBytes(const QString& userId) const;
    qint64 senderHeldBytes(const QString& userId) const;
    qint64 budgetBytes() const { return m_limits.budgetBytes; }
    qint64 reserveBytes(const Disk& disk) const;
    // The room as the disk tells it now, and one sender's share of it.
    qint64 roomBytes() const;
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
    // Whether bytes more fit on disk, its reserve kept, with what the
    // senders that left hold given back (lock held).
    bool fits(const Disk& disk, qint64 bytes, qint64 givenBack = 0) const;
    qint64 roomLocked(const Disk& disk) const;
    qint64 shareLocked(const Disk& disk) const;
    void releaseLocked(const QString& userId, qint64 bytes);
    // What the files of senders that left take, those in use aside.
    qint64 leftBytes(const QSet<QString>& inUse) const;
    // Removes the oldest file of a sender that left and not in use; false
    // when there is none (lock held).
    bool removeOldestLeft(QStringList& removed, const QSet<QString>& inUse);
    void add(const QString& userId, const QString& path, qint64 bytes, qint64 stamp);

    const QString m_root;
    const Limits m_limits;
    const DiskOf m_disk;
    const Clock m_clock;
    const InUse m_inUse;

    mutable QMutex m_mutex;
    Removed m_removed;
    QSet<QString> m_present;
    bool m_scanned = false;
    std::chrono::steady_clock::time_point m_scannedAt{};
    qint64 m_storedBytes = 0;
    qint64 m_heldBytes = 0;  // taken by uploads that arrive
    QHash<QString, qint64> m_heldBy;  // the same by sender
    QHash<QString, qint64> m_bySender;
    // Oldest first: (modified, ms since 1970; a sequence) -> file.
    std::map<std::pair<qint64, quint64>, File> m_files;
    QHash<QString, std::pair<qint64, quint64>> m_keyOf;  // path -> key
    quint64 m_sequence = 0;
};
