#include "RyAirManager.h"
#include "RyAirSender.h"
#include "RyCastOut.h"
#include "TaskPool.h"
#include "Visorra.h"

#include <QDebug>

RyAirManager::RyAirManager(QObject* parent, const QString& senderSettingsFile)
    : QObject(parent)
    , m_sender(new RyAirSender(nullptr, senderSettingsFile))
{
}

RyAirManager::~RyAirManager()
{
    // Receiving objects reach the PCM callback's target and this manager;
    // none may outlive them.
    if (TaskPool::instance().isWorkerThread())
        runStopAll();
    else
        TaskPool::instance().commit([this] { runStopAll(); }).wait();
    delete m_sender;
    m_sender = nullptr;
}

void RyAirManager::setPcmCallback(const RyPcmCallback& callback)
{
    m_pcmCallback = callback;
}

void RyAirManager::startServer(const QString& userId, const QString& remoteIp, int remotePortBase,
                               int localPortBase, const QString& localIp)
{
    const RyPcmCallback pcm = m_pcmCallback; // later changes do not reach this cast
    TaskPool::instance().commit([=] { runStart(userId, remoteIp, remotePortBase, localPortBase, localIp, pcm); });
}

void RyAirManager::stopServer(const QString& userId)
{
    TaskPool::instance().commit([=] { runStop(userId); });
}

void RyAirManager::runStart(const QString& userId, const QString& remoteIp, int remotePortBase, int localPortBase,
                            const QString& localIp, const RyPcmCallback& pcm)
{
    qDebug() << "start server:" << remoteIp << remotePortBase;
    // The old object of this user gives up its ports before the new one binds.
    runStop(userId);

    Visorra* receiver = new Visorra();
    connect(
        receiver, &Visorra::yuvData, this,
        [this, userId](QByteArray data, int width, int height) { emit yuvDataChanged(userId, data, width, height); },
        Qt::DirectConnection);
    receiver->setPcmCallback(pcm);
    if (receiver->start(localIp, localPortBase, remoteIp, remotePortBase) != 0) {
        qDebug() << "start server failed:" << userId << localPortBase;
        delete receiver;
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_mapMutex);
        m_receivers.insert(userId, receiver);
    }
    emit serverStarted(userId, receiver->mixerId());
}

void RyAirManager::runStop(const QString& userId)
{
    Visorra* receiver = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_mapMutex);
        receiver = m_receivers.take(userId);
    }
    if (!receiver)
        return;
    const int mixerId = receiver->mixerId();
    receiver->stop();
    delete receiver;
    emit serverStopped(userId, mixerId);
}

void RyAirManager::runStopAll()
{
    QMap<QString, Visorra*> all;
    {
        std::lock_guard<std::mutex> lock(m_mapMutex);
        all.swap(m_receivers);
    }
    for (auto it = all.begin(); it != all.end(); ++it) {
        const int mixerId = it.value()->mixerId();
        it.value()->stop();
        delete it.value();
        emit serverStopped(it.key(), mixerId);
    }
}

QStringList RyAirManager::serverUsers() const
{
    std::lock_guard<std::mutex> lock(m_mapMutex);
    return m_receivers.keys();
}

void RyAirManager::setSendingObject(RyCastOut* sender)
{
    if (sender == m_sender)
        return;
    delete m_sender;
    m_sender = sender;
}

void RyAirManager::startSender(int screen, int width, int height, int fps, const QString& remoteIp,
                               int remotePortBase, int localPortBase)
{
    if (m_sender)
        m_sender->start(screen, width, height, fps, remoteIp, remotePortBase, localPortBase);
}

void RyAirManager::stopSender()
{
    if (m_sender)
        m_sender->stop();
}

bool RyAirManager::isSending() const
{
    return m_sender && m_sender->isRunning();
}
