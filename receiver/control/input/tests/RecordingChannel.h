#pragma once
// A signalling channel that records what it is asked to send.
#include "RySignalChannel.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QVector>

class RecordingChannel : public RySignalChannel {
public:
    struct Sent {
        QString to;
        int channel;
        QByteArray data;
        QJsonObject json() const { return QJsonDocument::fromJson(data).object(); }
    };
    QVector<Sent> sent;

    int sendGroupData(int, const QByteArray&) override { return -1; }
    int sendData(const QString& toUserId, int channel, const QByteArray& data) override
    {
        sent.append({toUserId, channel, data});
        return 0;
    }
};
