#include "LocalSocketSingleInstance.h"

#include <unistd.h>

#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QPointer>
#include <QTimer>
#include <QtEndian>

namespace platform {

namespace {

constexpr int kLockWaitMs = 3000;
constexpr int kProbeMs = 1000;
constexpr int kPeerReadMs = 5000;
constexpr char kAck = 1;

QString runtimeFolder()
{
    const QString runtime = QString::fromLocal8Bit(qgetenv("XDG_RUNTIME_DIR"));
    if (!runtime.isEmpty() && QDir(runtime).exists())
        return runtime;
    return QDir::tempPath();
}

QString socketName(const QString& id, bool withUser)
{
    const QByteArray hash = QCryptographicHash::hash(id.toUtf8(), QCryptographicHash::Sha1).toHex().left(16);
    QString name = QStringLiteral("visorra-single-") + QString::fromLatin1(hash);
    if (withUser)
        name += QStringLiteral("-%1").arg(::getuid());
    return name;
}

int remaining(const QElapsedTimer& t, int total)
{
    return qMax(0, total - int(t.elapsed()));
}

}  // namespace

std::unique_ptr<SingleInstance> SingleInstance::create(const QString& id, QObject* parent)
{
    return std::make_unique<LocalSocketSingleInstance>(id, QString(), parent);
}

LocalSocketSingleInstance::LocalSocketSingleInstance(const QString& id, const QString& folder, QObject* parent)
    : SingleInstance(parent), m_id(id)
{
    // The temporary folder is shared by every user: the user id keeps
    // their sockets apart. A runtime folder is the user's own already.
    const bool ownFolder = !folder.isEmpty() || !qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR");
    const QString base = folder.isEmpty() ? runtimeFolder() : folder;
    m_socketPath = QDir(base).filePath(socketName(id, !ownFolder));
}

LocalSocketSingleInstance::~LocalSocketSingleInstance()
{
    if (m_server)
        m_server->close();  // also removes the socket file
}

bool LocalSocketSingleInstance::isListening() const
{
    return m_server && m_server->isListening();
}

bool LocalSocketSingleInstance::peerAnswers(int timeoutMs) const
{
    QLocalSocket probe;
    probe.connectToServer(m_socketPath);
    const bool connected = probe.waitForConnected(timeoutMs);
    if (connected)
        probe.disconnectFromServer();
    return connected;
}

bool LocalSocketSingleInstance::isRunning()
{
    if (isListening())
        return false;

    // Check and take over under the lock: of two instances starting at
    // once only one listens, and the other then finds it.
    QLockFile lock(m_socketPath + QStringLiteral(".lock"));
    if (!lock.tryLock(kLockWaitMs))
        qWarning() << "single instance ==========" << "lock not taken" << lock.error();
    if (peerAnswers(kProbeMs))
        return true;

    // Nobody answers: a socket file left behind by an instance that did
    // not end in order is taken over.
    QLocalServer::removeServer(m_socketPath);
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(m_socketPath)) {
        qWarning() << "single instance ==========" << "cannot listen at" << m_socketPath
                   << m_server->errorString();
        return false;
    }
    connect(m_server, &QLocalServer::newConnection, this, &LocalSocketSingleInstance::onNewConnection);
    return false;
}

void LocalSocketSingleInstance::onNewConnection()
{
    while (QLocalSocket* peer = m_server->nextPendingConnection()) {
        // A peer that connects and sends nothing is dropped after a while.
        QPointer<QLocalSocket> guard(peer);
        QTimer::singleShot(kPeerReadMs, peer, [guard] {
            if (guard)
                guard->abort();
        });
        connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
        connect(peer, &QLocalSocket::readyRead, this, [this, peer] {
            if (peer->property("visorraDone").toBool())
                return;
            const QByteArray head = peer->peek(4);
            if (head.size() < 4)
                return;
            const quint32 length = qFromBigEndian<quint32>(head.constData());
            if (length > quint32(kMaxMessageBytes)) {
                qWarning() << "single instance ==========" << "message too long" << length;
                peer->abort();
                return;
            }
            if (peer->bytesAvailable() < qint64(4 + length))
                return;
            peer->read(4);
            const QString message = QString::fromUtf8(peer->read(length));
            peer->setProperty("visorraDone", true);
            peer->write(&kAck, 1);
            peer->flush();
            emit messageReceived(message);
        });
    }
}

bool LocalSocketSingleInstance::sendMessage(const QString& message, int timeoutMs)
{
    const QByteArray payload = message.toUtf8();
    if (payload.size() > kMaxMessageBytes)
        return false;
    QElapsedTimer t;
    t.start();
    QLocalSocket socket;
    socket.connectToServer(m_socketPath);
    if (!socket.waitForConnected(remaining(t, timeoutMs)))
        return false;
    char head[4];
    qToBigEndian<quint32>(quint32(payload.size()), head);
    socket.write(head, 4);
    socket.write(payload);
    while (socket.bytesToWrite() > 0)
        if (!socket.waitForBytesWritten(remaining(t, timeoutMs)))
            return false;
    while (socket.bytesAvailable() < 1)
        if (!socket.waitForReadyRead(remaining(t, timeoutMs)))
            return false;
    char ack = 0;
    const bool ok = socket.read(&ack, 1) == 1 && ack == kAck;
    socket.disconnectFromServer();
    return ok;
}

}  // namespace platform
