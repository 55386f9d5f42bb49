#include "CAirItemTable.h"

#include <QJsonDocument>
#include <QJsonObject>

bool CAirItemTable::parse(const QByteArray& payload, const QHostAddress& sender, const QString& ownId,
                          RyAirItemInfo& info)
{
    if (payload.isEmpty())
        return false;
    const QJsonObject o = QJsonDocument::fromJson(payload).object();
    if (o.isEmpty())
        return false;
    if (o.value("id").toString() == ownId && o.contains("id"))
        return false;  // our own announcement
    if (!o.contains("port") || !o.contains("roomId"))
        return false;

    info = RyAirItemInfo{};
    info.ip = o.value("ip").toString();
    const QString from = sender.toString();
    if (from != info.ip)
        info.ip = from;
    info.url = QStringLiteral("http://") + info.ip + o.value("url").toString();
    info.id = o.value("id").toString();
    info.name = o.value("name").toString();
    info.code = o.value("code").toString();
    info.port = o.value("port").toInt(0);
    info.roomId = o.value("roomId").toString();
    return true;
}

std::vector<CAirItemTable::Change> CAirItemTable::accept(const RyAirItemInfo& info, qint64 now)
{
    std::vector<Change> changes;
    auto it = m_items.find(info.id);
    if (it == m_items.end()) {
        m_items.insert(info.id, info);
        changes.push_back({true, info});
    } else if (it->ip != info.ip || it->id != info.id || it->code != info.code) {
        changes.push_back({false, *it});
        *it = info;
        changes.push_back({true, info});
    }
    m_lastSeen[info.id] = now;
    return changes;
}

std::vector<CAirItemTable::Change> CAirItemTable::expire(qint64 now)
{
    std::vector<Change> changes;
    const QList<QString> ids = m_lastSeen.keys();
    for (const QString& id : ids) {
        const qint64 age = now - m_lastSeen.value(id);
        if (age < 0 || age <= kMaxAgeSeconds)
            continue;
        m_lastSeen.remove(id);
        changes.push_back({false, m_items.take(id)});
    }
    return changes;
}
