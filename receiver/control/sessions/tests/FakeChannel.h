#pragma once
// A signalling channel that records what is sent through it and hands
// received messages on the way the real client does (signals emitted here,
// delivered to RyAirHttp through its queued subscription).
#include <QByteArray>
#include <QString>
#include <QVector>

#include "RySignalChannel.h"

class FakeChannel : public RySignalChannel {
public:
    struct Sent {
        QString to;  // the user, or "group:<type>" for room messages
        int channel = 0;
        QByteArray data;
    };

    int sendGroupData(int type, const QByteArray& data) override
    {
        sent.push_back({QString("group:%1").arg(type), type - 1000, data});
        return result;
    }
    int sendData(const QString& toUserId, int channel, const QByteArray& data) override
    {
        sent.push_back({toUserId, channel, data});
        return result;
    }

    // What the client would hand on for a message from senderId.
    void deliver(int channel, const QByteArray& data, const QString& senderId)
    {
        emit receiveData(channel, data, senderId);
    }
    void leave(const QString& userId, bool isDisconnect) { emit userLeaveRoom(userId, isDisconnect); }

    QVector<Sent> take()
    {
        QVector<Sent> out;
        out.swap(sent);
        return out;
    }

    QVector<Sent> sent;
    int result = 0;  // what every send returns
};
