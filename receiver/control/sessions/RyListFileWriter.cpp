#include "RyListFileWriter.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSaveFile>

#include <malloc.h>

#include <chrono>

RyListFileWriter::RyListFileWriter(int intervalMs, int keepMs) : m_intervalMs(intervalMs), m_keepMs(keepMs)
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

void RyListFileWriter::append(const QString& path, const QJsonArray& entries)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_waiting[path].append(entries);
        ++m_appended;
    }
    m_wake.notify_all();
}

void RyListFileWriter::flush()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    const quint64 target = m_appended;
    m_flushing = true;
    m_wake.notify_all();
    m_done.wait(lock, [&] { return m_applied >= target; });
    m_flushing = false;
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
            // This thread's allocator arena held the files and their text;
            // hand what is free back to the system.
            ::malloc_trim(0);
            m_wake.wait(lock, [&] { return m_stop || !m_waiting.isEmpty(); });
        }
        if (m_waiting.isEmpty() && m_stop)
            return;
        writeDue(lock);
        // The pause between two writes, cut short by a flush or the end;
        // batches that arrive meanwhile go into the next write together.
        m_wake.wait_for(lock, std::chrono::milliseconds(m_intervalMs), [&] {
            return m_stop || (m_flushing && !m_waiting.isEmpty());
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
    for (auto it = due.cbegin(); it != due.cend(); ++it) {
        Cached& file = m_files[it.key()];
        if (!file.loaded || !unchangedOnDisk(it.key(), file))
            load(it.key(), file);
        for (const QJsonArray& batch : it.value()) {
            for (const QJsonValue& entry : batch)
                file.data.append(entry);
            ++batches;
        }
        if (write(it.key(), file))
            ++written;
    }

    lock.lock();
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

void RyListFileWriter::load(const QString& path, Cached& file) const
{
    file = Cached();
    file.loaded = true;
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly))
        return;
    // A file that is no JSON object starts over.
    const QJsonDocument doc = QJsonDocument::fromJson(in.readAll());
    if (!doc.isObject())
        return;
    file.head = doc.object();
    file.data = file.head.take(QStringLiteral("data")).toArray();
    file.head.remove(QStringLiteral("size"));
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
