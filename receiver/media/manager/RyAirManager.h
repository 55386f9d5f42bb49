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
// cast out forwarded to the sending object, which the manager creates.
class RyAirManager : public QObject {
    Q_OBJECT
public:
    // senderSettingsFile: the screen capture's settings of the sending
    // object (RyConfig.ini beside the program when empty).
    explicit RyAirManager(QObject* parent = nullptr, const QString& senderSettingsFile = QString());
    // Stops and deletes every receiving object (waiting for the task queue)
    // and the sending object.
    ~RyAirManager() override;

    void setPcmCallback(const RyPcmCallback& callback);
    void startServer(const QString& userId, const QString& remoteIp, int remotePortBase, int localPortBase,
                     const QString& localIp);
    void stopServer(const QString& userId);

    // Replaces the sending object; the manager owns it from here on.
    void setSendingObject(RyCastOut* sender);
    void startSender(int screen, int width, int height, int fps, const QString& remoteIp, int remotePortBase,
                     int localPortBase);
    void stopSender();
    bool isSending() const;

    // User ids that have a receiving object now, in order.
    QStringList serverUsers() const;

signals:
    // On the cast's decode thread. data is the receiving object's own
    // hand-over buffer, relayed as it is: keep it by assigning or swapping
    // the QByteArray (shared, not copied) and read it through constData();
    // writing through it would copy all of it. It is reused for a later
    // picture only once every holder has let it go.
    void yuvDataChanged(QString userId, QByteArray data, int width, int height);
    // On the task queue's thread: a receiving object started, its sound
    // reaching the PCM callback under mixerId; and a receiving object
    // stopped, after which nothing more arrives under mixerId (the host
    // closes that mixer channel).
    void serverStarted(QString userId, int mixerId);
    void serverStopped(QString userId, int mixerId);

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
