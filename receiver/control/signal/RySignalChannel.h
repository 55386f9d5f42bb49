#pragma once
// What the receiver's services see of its signalling client: the two send
// operations and the signals for received data and room events. The real
// client (RySignalClient) and the recording fakes of tests both derive
// from it, so a service is wired to either without knowing which.
#include <QByteArray>
#include <QObject>
#include <QString>

class RySignalChannel : public QObject {
    Q_OBJECT
public:
    explicit RySignalChannel(QObject* parent = nullptr) : QObject(parent) {}
    ~RySignalChannel() override = default;

    // A message to the room; type is a full service type (1000..1199),
    // anything else returns -1 and sends nothing.
    virtual int sendGroupData(int type, const QByteArray& data) = 0;
    // A message to one user with service type 1000 + channel.
    virtual int sendData(const QString& toUserId, int channel, const QByteArray& data) = 0;

signals:
    void loginResult(bool result, QString error);
    void joinRoomResult(bool result, QString error, bool isDisconnect);
    // type is the channel (service type - 1000).
    void receiveData(int type, QByteArray data, QString senderId);
    void userLeaveRoom(QString userId, bool isDisconnect);
    void userJoinRoom(QString userId);
    void reconnectRoom();
    void reconnectFailed();
    // Another login under our id has ended ours; the client library does
    // not log in again by itself after that.
    void loginReplaced();
    // The connection to the server was lost (the first report of a loss;
    // the client library then logs in again by itself).
    void connectionLost();
};
