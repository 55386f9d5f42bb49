#include "RyListFileWriter.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSaveFile>

#include <malloc.h>

#include <algorithm>
#include <chrono>

RyListFileWriter::RyListFileWriter(int intervalMs, int keepMs, int maxEntries)
    : m_intervalMs(intervalMs), m_keepMs(keepMs), m_maxEntries(maxEntries)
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
    lock.unlock();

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
        if (write(it.key(), file))
            ++written;
    }

    lock.lock();
    // A file read anew may hold other than was counted (someone else
    // changed it): its count is what it holds and what waits for it. A
    // file that could not be written keeps its count, so that a sender
    // whose list cannot be written is still held to the bound.
    for (auto it = reread.cbegin(); it != reread.cend(); ++it) {
        int held = it.value();
        for (const QJsonArray& batch : m_waiting.value(it.key()))
            held += batch.size();
        m_entries.insert(it.key(), held);
    }
    m_applied += batches;
    m_writes += written;
    m_kept = m_files.size();
    m_done.notify_all();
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
