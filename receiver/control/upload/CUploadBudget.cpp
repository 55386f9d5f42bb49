#include "CUploadBudget.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <sys/statvfs.h>

#include "RyFilesInUse.h"

#include <algorithm>

namespace {

// How often the folder may be counted anew before files are removed.
constexpr auto kRescanEvery = std::chrono::seconds(1);

QString listFileOf(const QString& root, const QString& userId)
{
    return root + QLatin1Char('/') + userId + QLatin1Char('/') + userId + QLatin1String(".json");
}

// Files in use are named by their real paths.
bool usedNow(const QSet<QString>& inUse, const QString& path)
{
    if (inUse.isEmpty())
        return false;
    return inUse.contains(path) || inUse.contains(QFileInfo(path).canonicalFilePath());
}

}  // namespace

CUploadBudget::CUploadBudget(const QString& root, const Limits& limits, DiskOf disk, Clock clock, InUse inUse)
    : m_root(QDir::cleanPath(root)),
      m_limits(limits),
      m_disk(disk ? std::move(disk) : DiskOf(&CUploadBudget::diskOf)),
      m_clock(clock ? std::move(clock) : Clock([] { return std::chrono::steady_clock::now(); })),
      m_inUse(inUse ? std::move(inUse) : InUse(&RyFilesInUse::paths))
{
}

CUploadBudget::Disk CUploadBudget::diskOf(const QString& folder)
{
    struct statvfs st {};
    if (statvfs(QFile::encodeName(folder).constData(), &st) != 0)
        return Disk();
    return Disk{qint64(st.f_bavail) * qint64(st.f_frsize), qint64(st.f_blocks) * qint64(st.f_frsize)};
}

void CUploadBudget::setRemoved(Removed removed)
{
    QMutexLocker lock(&m_mutex);
    m_removed = std::move(removed);
}

void CUploadBudget::setPresent(const QString& userId, bool present)
{
    QMutexLocker lock(&m_mutex);
    if (present)
        m_present.insert(userId);
    else
        m_present.remove(userId);
}

qint64 CUploadBudget::reserveBytes(const Disk& disk) const
{
    if (m_limits.reserveBytes >= 0)
        return m_limits.reserveBytes;
    if (disk.totalBytes < 0)
        return kDefaultReserveBytes;
    return std::min(kDefaultReserveBytes, disk.totalBytes / 10 * kReserveVolumeTenths);
}

qint64 CUploadBudget::roomLocked(const Disk& disk) const
{
    if (disk.freeBytes < 0)
        return m_limits.budgetBytes;
    const qint64 aboveReserve = std::max<qint64>(0, disk.freeBytes - reserveBytes(disk));
    return std::min(m_limits.budgetBytes, m_storedBytes + m_heldBytes + aboveReserve);
}

qint64 CUploadBudget::shareLocked(const Disk& disk) const
{
    if (m_limits.senderBytes >= 0)
        return m_limits.senderBytes;
    return roomLocked(disk) / 8 * kSenderShareEighths;
}

qint64 CUploadBudget::roomBytes() const
{
    const Disk disk = m_disk(m_root);
    QMutexLocker lock(&m_mutex);
    return roomLocked(disk);
}

qint64 CUploadBudget::shareBytes() const
{
    const Disk disk = m_disk(m_root);
    QMutexLocker lock(&m_mutex);
    return shareLocked(disk);
}

qint64 CUploadBudget::usedBytes() const
{
    QMutexLocker lock(&m_mutex);
    return m_storedBytes + m_heldBytes;
}

qint64 CUploadBudget::senderBytes(const QString& userId) const
{
    QMutexLocker lock(&m_mutex);
    return m_bySender.value(userId);
}

qint64 CUploadBudget::senderHeldBytes(const QString& userId) const
{
    QMutexLocker lock(&m_mutex);
    return m_heldBy.value(userId);
}

void CUploadBudget::add(const QString& userId, const QString& path, qint64 bytes, qint64 stamp)
{
    const auto old = m_keyOf.find(path);
    if (old != m_keyOf.end()) {
        const auto it = m_files.find(old.value());
        if (it != m_files.end()) {
            m_storedBytes -= it->second.bytes;
            m_bySender[it->second.userId] -= it->second.bytes;
            m_files.erase(it);
        }
        m_keyOf.erase(old);
    }
    const auto key = std::make_pair(stamp, ++m_sequence);
    m_files.emplace(key, File{userId, path, bytes});
    m_keyOf.insert(path, key);
    m_storedBytes += bytes;
    m_bySender[userId] += bytes;
}

void CUploadBudget::scan()
{
    m_scanned = true;
    m_scannedAt = m_clock();
    m_files.clear();
    m_keyOf.clear();
    m_bySender.clear();
    m_storedBytes = 0;
    QStringList senders = QDir(m_root).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks);
    // Present senders' folders first: their shares are counted whole
    // before a large folder of others' ends the count.
    std::stable_partition(senders.begin(), senders.end(), [this](const QString& id) { return m_present.contains(id); });
    int seen = 0;
    for (const QString& id : qAsConst(senders)) {
        if (id.startsWith(QLatin1Char('.')))
            continue;
        QDirIterator it(m_root + QLatin1Char('/') + id,
                        QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::NoSymLinks,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            if (++seen > kMaxScanEntries) {
                qDebug() << "received files counted, bounded ==========" << kMaxScanEntries << "entries looked at";
                return;
            }
            it.next();
            const QFileInfo info = it.fileInfo();
            if (info.isFile())
                add(id, info.filePath(), info.size(), info.lastModified().toMSecsSinceEpoch());
        }
    }
}

bool CUploadBudget::fits(const Disk& disk, qint64 bytes, qint64 givenBack) const
{
    if (m_storedBytes + m_heldBytes + bytes - givenBack > m_limits.budgetBytes)
        return false;
    if (disk.freeBytes < 0)
        return true;
    return disk.freeBytes + givenBack - bytes >= reserveBytes(disk);
}

qint64 CUploadBudget::leftBytes(const QSet<QString>& inUse) const
{
    qint64 sum = 0;
    for (auto it = m_bySender.cbegin(); it != m_bySender.cend(); ++it)
        if (!m_present.contains(it.key()))
            sum += it.value();
    for (const QString& path : inUse) {
        const auto key = m_keyOf.find(path);
        if (key == m_keyOf.end())
            continue;
        const auto file = m_files.find(key.value());
        if (file != m_files.end() && !m_present.contains(file->second.userId))
            sum -= file->second.bytes;
    }
    return sum;
}

bool CUploadBudget::removeOldestLeft(QStringList& removed, const QSet<QString>& inUse)
{
    for (auto it = m_files.begin(); it != m_files.end(); ++it) {
        const File file = it->second;
        if (m_present.contains(file.userId) || usedNow(inUse, file.path))
            continue;
        const QString list = listFileOf(m_root, file.userId);
        // The list goes with the sender's last file, not before.
        if (file.path == list && m_bySender.value(file.userId) > file.bytes)
            continue;
        if (!QFile::remove(file.path) && QFileInfo::exists(file.path))
            continue;  // it is counted still; the next file is tried
        m_files.erase(it);
        m_keyOf.remove(file.path);
        m_storedBytes -= file.bytes;
        qint64& left = m_bySender[file.userId];
        left -= file.bytes;
        if (left <= 0) {
            m_bySender.remove(file.userId);
            // Whatever folders are left of it (empty ones) go too.
            QDir(m_root + QLatin1Char('/') + file.userId).removeRecursively();
        }
        removed.append(file.path);
        return true;
    }
    return false;
}

CUploadBudget::Answer CUploadBudget::reserve(const QString& userId, qint64 held, qint64 bytes, qint64 whole)
{
    QStringList removed;
    Removed tell;
    Answer answer = Answer::Taken;
    {
        QMutexLocker lock(&m_mutex);
        if (!m_scanned)
            scan();
        const Disk disk = m_disk(m_root);
        // What the sender stored and what all its uploads hold now.
        if (m_bySender.value(userId) + m_heldBy.value(userId) + bytes > shareLocked(disk)) {
            answer = Answer::SenderFull;
        } else if (!fits(disk, bytes)) {
            // What lies there really, before anything goes.
            if (m_clock() - m_scannedAt >= kRescanEvery)
                scan();
            // Nothing goes for an upload that cannot fit anyway, nor a file
            // the room uses.
            const QStringList used = m_inUse();
            const QSet<QString> inUse(used.cbegin(), used.cend());
            const qint64 rest = std::max(bytes, whole - held);
            if (whole > 0 && !fits(disk, rest, leftBytes(inUse)))
                answer = Answer::Full;
            while (answer == Answer::Taken && !fits(m_disk(m_root), bytes) && removeOldestLeft(removed, inUse)) {
            }
            if (answer == Answer::Taken && !fits(m_disk(m_root), bytes))
                answer = Answer::Full;
        }
        if (answer == Answer::Taken) {
            m_heldBytes += bytes;
            m_heldBy[userId] += bytes;
        } else {
            releaseLocked(userId, held);
        }
        tell = m_removed;
    }
    if (!removed.isEmpty()) {
        qDebug() << "received files over their budget ========== removed of senders that left" << removed.size();
        if (tell)
            tell(removed);
    }
    return answer;
}

void CUploadBudget::releaseLocked(const QString& userId, qint64 bytes)
{
    const auto it = m_heldBy.find(userId);
    if (it == m_heldBy.end() || bytes <= 0)
        return;
    // No more than the sender holds goes back.
    const qint64 back = std::min(bytes, it.value());
    m_heldBytes = std::max<qint64>(0, m_heldBytes - back);
    it.value() -= back;
    if (it.value() <= 0)
        m_heldBy.erase(it);
}

void CUploadBudget::release(const QString& userId, qint64 bytes)
{
    QMutexLocker lock(&m_mutex);
    releaseLocked(userId, bytes);
}

void CUploadBudget::stored(const QString& userId, const QString& path, qint64 bytes)
{
    QMutexLocker lock(&m_mutex);
    if (!m_scanned)
        scan();
    add(userId, QDir::cleanPath(path), bytes, QDateTime::currentMSecsSinceEpoch());
}

void CUploadBudget::commit(const QString& userId, qint64 held, const std::function<QList<Placed>()>& place)
{
    QMutexLocker lock(&m_mutex);
    if (!m_scanned)
        scan();
    const QList<Placed> placed = place ? place() : QList<Placed>();
    releaseLocked(userId, held);
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    for (const Placed& p : placed)
        add(userId, QDir::cleanPath(p.path), p.bytes, now);
}
