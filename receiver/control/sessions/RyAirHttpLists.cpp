// The list file of everything a sender sent (pictures and documents):
// <files>/<userId>/<userId>.json, indented, oldest entry first. The entries
// are made here; RyListFileWriter keeps and writes the files, and holds
// each to RyListFileWriter::kMaxEntries: a command whose entries would
// take the sender's list beyond is refused whole. All lists together are
// held to the writer's budget on disk, the lists of senders no longer in
// the sender table giving way first.
#include "PlainName.h"
#include "RyAirHttp.h"
#include "RyListFileWriter.h"

#include <QDebug>
#include <QHash>
#include <QSet>
#include <QStringList>

QString RyAirHttp::senderFolder(const QString& userId) const
{
    return m_filesDir + "/" + userId;
}

bool RyAirHttp::saveReceivedList(const QString& filePath, QJsonArray& entries, const QString& userId)
{
    QJsonArray added;
    const qint64 now = nowSeconds();
    for (const QJsonValue& value : entries) {
        QJsonObject entry = value.toObject();
        // The URL names the file with its name escaped (upload replies do);
        // the path names the file as it lies on disk.
        const QString name = ryair::fileNameFromUrl(entry.value(QStringLiteral("url")).toString());
        // Only names that stay inside the sender's folder are recorded.
        if (!ryair::isPlainPathComponent(name))
            continue;
        entry.insert(QStringLiteral("path"), senderFolder(userId) + "/" + name);
        entry.insert(QStringLiteral("time"), now);
        added.append(entry);
    }
    // Who is in the sender table now decides whose list gives way when the
    // lists together grow beyond their budget.
    QSet<QString> present;
    for (auto it = m_nickNames.cbegin(); it != m_nickNames.cend(); ++it)
        present.insert(senderFolder(it.key()) + "/" + it.key() + ".json");
    m_lists->setRoot(m_filesDir);
    m_lists->setPresent(present);
    // The file grows on the writer's thread, a few writes a second at most.
    if (!m_lists->append(filePath, added)) {
        qWarning() << "saveReceivedList ========== list full, refused" << userId << added.size();
        return false;
    }
    entries = added;
    return true;
}

void RyAirHttp::dropReceivedFiles(const QStringList& paths)
{
    if (m_filesDir.isEmpty())
        return;
    const QString root = m_filesDir + "/";
    QHash<QString, QStringList> byList;
    for (const QString& path : paths) {
        if (!path.startsWith(root))
            continue;
        const QString userId = path.mid(root.size()).section(QLatin1Char('/'), 0, 0);
        if (!ryair::isPlainPathComponent(userId))
            continue;
        byList[senderFolder(userId) + "/" + userId + ".json"].append(path);
    }
    for (auto it = byList.cbegin(); it != byList.cend(); ++it)
        m_lists->dropFiles(it.key(), it.value());
}

void RyAirHttp::flushReceivedLists()
{
    m_lists->flush();
}

int RyAirHttp::listFileWrites() const
{
    return m_lists->writes();
}
