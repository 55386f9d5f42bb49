#pragma once
// One receiver heard on the local network, as its announcement told it.
#include <QMetaType>
#include <QString>

struct RyAirItemInfo {
    QString ip;      // where the announcement came from, dotted
    QString url;     // "http://" + ip + the announced upload path
    QString id;      // the receiver's user id
    QString name;
    QString code;    // its connection code
    int port = 0;    // its signalling port
    QString roomId;

    bool operator==(const RyAirItemInfo& o) const
    {
        return ip == o.ip && url == o.url && id == o.id && name == o.name && code == o.code && port == o.port &&
               roomId == o.roomId;
    }
    bool operator!=(const RyAirItemInfo& o) const { return !(*this == o); }
};

Q_DECLARE_METATYPE(RyAirItemInfo)
