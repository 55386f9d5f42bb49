#pragma once
// The other receivers heard on the network: what an announcement turns
// into, when an entry is added or replaced, and when it expires (more
// than 7 whole seconds after it was last heard). Times are whole seconds
// since 1970 (UTC), given by the caller.
#include <QByteArray>
#include <QHostAddress>
#include <QMap>
#include <QString>

#include <vector>

#include "RyAirItemInfo.h"

class CAirItemTable {
public:
    static constexpr qint64 kMaxAgeSeconds = 7;

    struct Change {
        bool added;  // false: removed
        RyAirItemInfo info;
    };

    // The entry an announcement payload from sender describes; false for
    // what is not taken: not a non-empty JSON object, the receiver's own
    // id, or no "port" or "roomId".
    static bool parse(const QByteArray& payload, const QHostAddress& sender, const QString& ownId,
                      RyAirItemInfo& info);

    // Records an entry heard at now: a new id is added; a known one with
    // another ip, id or code is replaced (removed, then added); otherwise
    // the stored entry stays as it is.
    std::vector<Change> accept(const RyAirItemInfo& info, qint64 now);
    // Removes the entries last heard more than 7 whole seconds before now.
    std::vector<Change> expire(qint64 now);

    const QMap<QString, RyAirItemInfo>& items() const { return m_items; }

private:
    QMap<QString, RyAirItemInfo> m_items;
    QMap<QString, qint64> m_lastSeen;
};
