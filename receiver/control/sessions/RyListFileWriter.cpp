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

RyListFileWriter::RyListFileWriter(int intervalMs, int keepMs, int maxEntries, qint64 budgetBytes)
    : m_intervalMs(intervalMs), m_keepMs(keepMs), m_maxEntries(maxEntries), m_budget(budgetBytes)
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

bool RyListFileWriter::append(const QString& path, const QJsonArray& entries)
{
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (!m_entries.contains(path)) {
            // Counted without the lock: the worker and other files go on.
            lock.unlock();
            const int onDisk = entriesOnDisk(path);
            lock.lock();
            if (!m_entries.contains(path))
                m_entries.insert(path, onDisk);
        }
        int& held = m_entries[path];
        if (qint64(held) + entries.size() > m_maxEntries)
            return false;
        held += entries.size();
        m_waiting[path].append(entries);
        ++m_appended;
    }
    m_wake.notify_all();
    return true;
}

int RyListFileWriter::entriesOnDisk(const QString& path)
{
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly))
        return 0;
    const QJsonDocument doc = QJsonDocument::fromJson(in.readAll());
    return doc.isObject() ? doc.object().value(QStringLiteral("data")).toArray().size() : 0;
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
    const QString root = m_root;
    const QSet<QString> present = m_present;
    lock.unlock();

    if (!root.isEmpty() && root != m_countedRoot)
        countDisk(root);
    quint64 batches = 0;
    int written = 0;
    QHash<QString, int> reread;
    for (auto it = due.cbegin(); it != due.cend(); ++it) {
        Cached& file = m_files[it.key()];
        const bool read = (!file.loaded || !unchangedOnDisk(it.key(), file)) && load(it.key(), file);
        for (const QJsonArray& batch : it.value()) {
            for (const QJsonValue& entry : batch)
                file.data.append(entry);
            ++batches;
        }
        if (read)
            reread.insert(it.key(), file.data.size());
        if (write(it.key(), file)) {
            ++written;
            noteWritten(it.key(), file);
        }
    }

    QHash<QString, int> changed;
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
        keepBudget(present, changed);
        for (const OnDisk& file : qAsConst(m_disk))
            bytes += file.bytes;
        if (dropped || !changed.isEmpty())
            ::malloc_trim(0);
    }

    lock.lock();
    // A file read anew may hold other than was counted (someone else
    // changed it), and one trimmed or removed for the budget holds less:
    // its count is what it holds and what waits for it. A file that could
    // not be written keeps its count, so that a sender whose list cannot
    // be written is still held to the bound.
    const auto recount = [this](const QString& path, int held) {
        for (const QJsonArray& batch : m_waiting.value(path))
            held += batch.size();
        m_entries.insert(path, held);
    };
    for (auto it = reread.cbegin(); it != reread.cend(); ++it)
        recount(it.key(), it.value());
    for (auto it = changed.cbegin(); it != changed.cend(); ++it)
        recount(it.key(), std::max(0, it.value()));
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

void RyListFileWriter::keepBudget(const QSet<QString>& present, QHash<QString, int>& changed)
{
    const auto total = [this] {
        qint64 sum = 0;
        for (const OnDisk& file : qAsConst(m_disk))
            sum += file.bytes;
        return sum;
    };
    if (total() <= m_budget)
        return;
    // Before anything goes: what really lies there (the received files may
    // have been deleted meanwhile).
    countDisk(m_countedRoot);
    qint64 held = total();
    if (held <= m_budget)
        return;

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
        changed.insert(file.second, -1);
        ++removed;
    }
    if (removed > 0)
        qDebug() << "list files over their budget ========== removed of senders that left" << removed;

    // Present senders alone beyond: the longest list loses its oldest
    // entries, down to the next longest or until all fit.
    for (int round = 0; held > m_budget && round < 64; ++round) {
        QString longest;
        qint64 most = 0;
        qint64 next = 0;
        for (auto it = m_disk.cbegin(); it != m_disk.cend(); ++it) {
            if (it.value().bytes > most) {
                next = most;
                most = it.value().bytes;
                longest = it.key();
            } else if (it.value().bytes > next) {
                next = it.value().bytes;
            }
        }
        if (longest.isEmpty())
            break;
        Cached& file = m_files[longest];
        if (!file.loaded || !unchangedOnDisk(longest, file))
            load(longest, file);
        const int count = file.data.size();
        if (count == 0) {
            // Nothing to take from it; it is not counted again.
            m_disk.remove(longest);
            m_files.remove(longest);
            continue;
        }
        const qint64 perEntry = std::max<qint64>(1, most / count);
        const qint64 wanted = std::min(held - m_budget, most - next + perEntry);
        const int drop = int(std::min<qint64>(count, std::max<qint64>(1, (wanted + perEntry - 1) / perEntry)));
        QJsonArray kept;
        for (int i = drop; i < count; ++i)
            kept.append(file.data.at(i));
        file.data = kept;
        if (!write(longest, file)) {
            m_disk.remove(longest);
            break;
        }
        noteWritten(longest, file);
        held += file.size - most;
        changed.insert(longest, file.data.size());
        qDebug() << "list files over their budget ========== oldest entries taken from" << longest << drop;
    }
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
