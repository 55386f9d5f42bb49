#include "RyListFileWriter.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSaveFile>

#include <malloc.h>

#include <algorithm>
#include <chrono>

RyListFileWriter::RyListFileWriter(int intervalMs, int keepMs, int maxEntries, qint64 budgetBytes,
                                   qint64 maxListBytes)
    : m_intervalMs(intervalMs),
      m_keepMs(keepMs),
      m_maxEntries(maxEntries),
      m_maxListBytes(maxListBytes),
      m_budget(budgetBytes)
{
    m_thread = std::thread([this] { run(); });
}

RyListFileWriter::~RyListFileWriter()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

qint64 RyListFileWriter::entryBytes(const QJsonValue& entry)
{
    // Written alone in an array, the entry stands one level in ("[\n",
    // its lines, "]\n"); in a list file it stands two levels in, four more
    // spaces on each of its lines, and a comma follows all but the last.
    const QByteArray text = QJsonDocument(QJsonArray{entry}).toJson(QJsonDocument::Indented);
    const qint64 lines = text.count('\n') - 2;
    return text.size() - 4 + 4 * lines + 1;
}

qint64 RyListFileWriter::trimLength(QVector<qint64> sizes, qint64 target)
{
    std::sort(sizes.begin(), sizes.end(), std::greater<qint64>());
    qint64 rest = 0;
    for (qint64 size : qAsConst(sizes))
        rest += size;
    if (rest <= target)
        return -1;
    // The k longest cut to one length, the others whole: the first k for
    // which that length is no shorter than the next list.
    for (int k = 1; k <= sizes.size(); ++k) {
        rest -= sizes.at(k - 1);
        const qint64 next = k < sizes.size() ? sizes.at(k) : 0;
        if (target - rest < 0)
            continue;
        const qint64 length = (target - rest) / k;
        if (length >= next)
            return length;
    }
    return 0;
}

bool RyListFileWriter::append(const QString& path, const QJsonArray& entries)
{
    qint64 bytes = 0;
    for (const QJsonValue& entry : entries)
        bytes += entryBytes(entry);
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (!m_entries.contains(path)) {
            // Counted without the lock: the worker and other files go on.
            lock.unlock();
            const Held onDisk = heldOnDisk(path);
            lock.lock();
            if (!m_entries.contains(path))
                m_entries.insert(path, onDisk);
        }
        Held& held = m_entries[path];
        if (qint64(held.entries) + entries.size() > m_maxEntries || held.bytes + bytes > m_maxListBytes)
            return false;
        held.entries += entries.size();
        held.bytes += bytes;
        m_waiting[path].append(entries);
        ++m_appended;
    }
    m_wake.notify_all();
    return true;
}

void RyListFileWriter::dropFiles(const QString& path, const QStringList& files)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        QSet<QString>& drop = m_drops[path];
        for (const QString& file : files)
            drop.insert(file);
        // Waits for the worker as a batch does.
        m_waiting[path];
        ++m_appended;
        ++m_dropCalls;
    }
    m_wake.notify_all();
}

RyListFileWriter::Held RyListFileWriter::heldOnDisk(const QString& path)
{
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly))
        return Held();
    const QByteArray text = in.readAll();
    const QJsonDocument doc = QJsonDocument::fromJson(text);
    return Held{doc.isObject() ? doc.object().value(QStringLiteral("data")).toArray().size() : 0, text.size()};
}

void RyListFileWriter::forgetCounts()
{
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        if (m_present.contains(it.key()) || m_waiting.contains(it.key()))
            ++it;
        else
            it = m_entries.erase(it);
    }
}

void RyListFileWriter::flush()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    const quint64 target = m_appended;
    m_flushTarget = std::max(m_flushTarget, target);
    m_wake.notify_all();
    m_done.wait(lock, [&] { return m_applied >= target; });
}

int RyListFileWriter::writes() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_writes;
}

void RyListFileWriter::setRoot(const QString& root)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_root = root;
}

void RyListFileWriter::setPresent(const QSet<QString>& paths)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_present = paths;
}

qint64 RyListFileWriter::bytesOnDisk() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_bytes;
}

int RyListFileWriter::keptFiles() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_kept;
}

int RyListFileWriter::countedFiles() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_entries.size();
}

void RyListFileWriter::run()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        // Quiet for a while: the kept files go, and the memory with them.
        if (!m_wake.wait_for(lock, std::chrono::milliseconds(m_keepMs),
                             [&] { return m_stop || !m_waiting.isEmpty(); })) {
            m_files.clear();
            m_kept = 0;
            // Nothing waits: every count is what its file holds, and is
            // read from it again when it is next appended to.
            m_entries.clear();
            m_entries.squeeze();
            // This thread's allocator arena held the files and their text;
            // hand what is free back to the system.
            ::malloc_trim(0);
            m_wake.wait(lock, [&] { return m_stop || !m_waiting.isEmpty(); });
        }
        if (m_waiting.isEmpty() && m_stop)
            return;
        writeDue(lock);
        // The pause between two writes, cut short by the end or by a flush
        // that waits for batches not yet applied; batches that arrive
        // meanwhile go into the next write together.
        m_wake.wait_for(lock, std::chrono::milliseconds(m_intervalMs), [&] {
            return m_stop || (m_applied < m_flushTarget && !m_waiting.isEmpty());
        });
    }
}

void RyListFileWriter::writeDue(std::unique_lock<std::mutex>& lock)
{
    QMap<QString, QVector<QJsonArray>> due;
    due.swap(m_waiting);
    QMap<QString, QSet<QString>> drops;
    drops.swap(m_drops);
    const quint64 dropCalls = m_dropCalls;
    m_dropCalls = 0;
    const QString root = m_root;
    const QSet<QString> present = m_present;
    lock.unlock();

    if (!root.isEmpty() && root != m_countedRoot)
        countDisk(root);
    quint64 batches = dropCalls;
    int written = 0;
    // What the files written hold now, and the ones that were read anew
    // but could not be written (someone else may have changed them).
    QHash<QString, Held> changed;
    for (auto it = due.cbegin(); it != due.cend(); ++it) {
        const auto drop = drops.constFind(it.key());
        if (drop != drops.cend()) {
            // Entries of removed files go; a list that is gone is not made.
            if (it.value().isEmpty() && !QFileInfo::exists(it.key())) {
                m_files.remove(it.key());
                continue;
            }
        }
        Cached& file = m_files[it.key()];
        const bool read = (!file.loaded || !unchangedOnDisk(it.key(), file)) && load(it.key(), file);
        for (const QJsonArray& batch : it.value()) {
            for (const QJsonValue& entry : batch)
                file.data.append(entry);
            ++batches;
        }
        if (drop != drops.cend()) {
            QJsonArray kept;
            for (const QJsonValue& entry : qAsConst(file.data))
                if (!drop->contains(entry.toObject().value(QStringLiteral("path")).toString()))
                    kept.append(entry);
            file.data = kept;
        }
        const int entries = file.data.size();
        if (write(it.key(), file)) {
            ++written;
            noteWritten(it.key(), file);
            changed.insert(it.key(), Held{entries, file.size});
        } else if (read) {
            changed.insert(it.key(), heldOnDisk(it.key()));
        }
    }

    qint64 bytes = 0;
    if (!root.isEmpty()) {
        // A sender that left sends nothing more: its list is not kept here.
        bool dropped = false;
        for (auto it = m_files.begin(); it != m_files.end();) {
            if (present.contains(it.key())) {
                ++it;
            } else {
                it = m_files.erase(it);
                dropped = true;
            }
        }
        written += keepBudget(present, changed);
        for (const OnDisk& file : qAsConst(m_disk))
            bytes += file.bytes;
        if (dropped || !changed.isEmpty())
            ::malloc_trim(0);
    }

    lock.lock();
    // A file written, read anew (someone else changed it), trimmed or
    // removed for the budget: its count is what it holds and what waits
    // for it. A file that could not be written keeps its count, so that a
    // sender whose list cannot be written is still held to the bound.
    for (auto it = changed.cbegin(); it != changed.cend(); ++it) {
        Held held = it.value();
        for (const QJsonArray& batch : m_waiting.value(it.key())) {
            held.entries += batch.size();
            for (const QJsonValue& entry : batch)
                held.bytes += entryBytes(entry);
        }
        m_entries.insert(it.key(), held);
    }
    if (!root.isEmpty())
        forgetCounts();
    m_applied += batches;
    m_writes += written;
    m_kept = m_files.size();
    m_bytes = bytes;
    m_done.notify_all();
}

void RyListFileWriter::noteWritten(const QString& path, const Cached& file)
{
    m_disk.insert(path, OnDisk{file.size, file.modified.toMSecsSinceEpoch()});
}

void RyListFileWriter::countDisk(const QString& root)
{
    m_countedRoot = root;
    m_disk.clear();
    const QStringList senders = QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks);
    for (const QString& id : senders) {
        const QString path = root + QLatin1Char('/') + id + QLatin1Char('/') + id + QLatin1String(".json");
        const QFileInfo info(path);
        if (info.isFile())
            m_disk.insert(path, OnDisk{info.size(), info.lastModified().toMSecsSinceEpoch()});
    }
}

int RyListFileWriter::keepBudget(const QSet<QString>& present, QHash<QString, Held>& changed)
{
    const auto total = [this] {
        qint64 sum = 0;
        for (const OnDisk& file : qAsConst(m_disk))
            sum += file.bytes;
        return sum;
    };
    if (total() <= m_budget)
        return 0;
    // Before anything goes: what really lies there (the received files may
    // have been deleted meanwhile).
    countDisk(m_countedRoot);
    qint64 held = total();
    if (held <= m_budget)
        return 0;

    // Senders that left: the longest unwritten list goes first, whole.
    QVector<QPair<qint64, QString>> left;
    for (auto it = m_disk.cbegin(); it != m_disk.cend(); ++it)
        if (!present.contains(it.key()))
            left.append(qMakePair(it.value().stamp, it.key()));
    std::sort(left.begin(), left.end());
    int removed = 0;
    for (const auto& file : qAsConst(left)) {
        if (held <= m_budget)
            break;
        if (!QFile::remove(file.second) && QFileInfo::exists(file.second))
            continue;
        held -= m_disk.take(file.second).bytes;
        m_files.remove(file.second);
        changed.insert(file.second, Held());
        ++removed;
    }
    if (removed > 0)
        qDebug() << "list files over their budget ========== removed of senders that left" << removed;

    if (held <= m_budget)
        return 0;
    // Present senders alone beyond: the longest lists are cut to one
    // length, in one pass, so that all of them take kTrimEighths of the
    // budget; each loses its oldest entries.
    QVector<qint64> sizes;
    for (const OnDisk& file : qAsConst(m_disk))
        sizes.append(file.bytes);
    const qint64 length = trimLength(sizes, m_budget / 8 * kTrimEighths);
    if (length < 0)
        return 0;
    QVector<QPair<qint64, QString>> longer;
    for (auto it = m_disk.cbegin(); it != m_disk.cend(); ++it)
        if (it.value().bytes > length)
            longer.append(qMakePair(it.value().bytes, it.key()));
    std::sort(longer.begin(), longer.end(), [](const QPair<qint64, QString>& a, const QPair<qint64, QString>& b) {
        return a.first > b.first;
    });
    int cut = 0;
    for (const auto& item : qAsConst(longer)) {
        const QString& path = item.second;
        Cached& file = m_files[path];
        if (!file.loaded || !unchangedOnDisk(path, file))
            load(path, file);
        const qint64 was = m_disk.value(path).bytes;
        const int count = file.data.size();
        if (count == 0) {
            // Nothing to take from it; it is not counted again.
            m_disk.remove(path);
            m_files.remove(path);
            continue;
        }
        qint64 size = was;
        int drop = 0;
        while (drop < count && size > length)
            size -= entryBytes(file.data.at(drop++));
        QJsonArray kept;
        for (int i = drop; i < count; ++i)
            kept.append(file.data.at(i));
        file.data = kept;
        if (!write(path, file)) {
            m_disk.remove(path);
            continue;
        }
        noteWritten(path, file);
        changed.insert(path, Held{file.data.size(), file.size});
        ++cut;
    }
    if (cut > 0)
        qDebug() << "list files over their budget ========== oldest entries taken from lists" << cut << "to" << length;
    return cut;
}

bool RyListFileWriter::unchangedOnDisk(const QString& path, const Cached& file)
{
    const QFileInfo info(path);
    return info.exists() && info.size() == file.size && info.lastModified() == file.modified;
}

bool RyListFileWriter::load(const QString& path, Cached& file) const
{
    file = Cached();
    file.loaded = true;
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    // A file that is no JSON object starts over.
    const QJsonDocument doc = QJsonDocument::fromJson(in.readAll());
    if (doc.isObject()) {
        file.head = doc.object();
        file.data = file.head.take(QStringLiteral("data")).toArray();
        file.head.remove(QStringLiteral("size"));
    }
    return true;
}

bool RyListFileWriter::write(const QString& path, Cached& file) const
{
    QJsonObject out = file.head;
    out.insert(QStringLiteral("data"), file.data);
    out.insert(QStringLiteral("size"), file.data.size());
    // Written whole and then put in place, so a failed write never leaves
    // half a list. Without the sender's folder the write fails quietly.
    QSaveFile save(path);
    if (!save.open(QIODevice::WriteOnly) || save.write(QJsonDocument(out).toJson(QJsonDocument::Indented)) < 0 ||
        !save.commit()) {
        qDebug() << "saveReceivedList ==========" << path << save.errorString();
        // As with a list read anew each time: what could not be written is
        // not kept for the next write.
        file = Cached();
        return false;
    }
    const QFileInfo info(path);
    file.size = info.size();
    file.modified = info.lastModified();
    return true;
}
