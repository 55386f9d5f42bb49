#pragma once
#include "RyPcmCallback.h"

#include <QByteArray>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

#include <mutex>

class RyCastOut;
class Visorra;

// The media engine's face towards the control layer: one receiving object
// per casting sender, started and stopped on the task queue so the caller
// never waits, their pictures relayed under the sender's user id, and the
// cast out forwarded to the sending object.
class RyAirManager : public QObject {
    Q_OBJECT
public:
    explicit RyAirManager(QObject* parent = nullptr);
    // Stops and deletes every receiving object (waiting for the task queue)
    // and the sending object.
    ~RyAirManager() override;

    void setPcmCallback(const RyPcmCallback& callback);
    void startServer(const QString& userId, const QString& remoteIp, int remotePortBase, int localPortBase,
                     const QString& localIp);
    void stopServer(const QString& userId);

    // The sending object; the manager owns it from here on.
    void setSendingObject(RyCastOut* sender);
    void startSender(int screen, int width, int height, int fps, const QString& remoteIp, int remotePortBase,
                     int localPortBase);
    void stopSender();
    bool isSending() const;

    // User ids that have a receiving object now, in order.
    QStringList serverUsers() const;

signals:
    void yuvDataChanged(QString userId, QByteArray data, int width, int height);

private:
    void runStart(const QString& userId, const QString& remoteIp, int remotePortBase, int localPortBase,
                  const QString& localIp, const RyPcmCallback& pcm);
    void runStop(const QString& userId);
    void runStopAll();

    mutable std::mutex m_mapMutex; // the worker writes, serverUsers reads
    QMap<QString, Visorra*> m_receivers;
    RyCastOut* m_sender = nullptr;
    RyPcmCallback m_pcmCallback;
};
