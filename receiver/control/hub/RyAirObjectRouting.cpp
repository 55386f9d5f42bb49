// What the hub does after start-up: received messages, casts, desktop
// mode, mouse control and the cells of the wall.
#include "RyAirObject.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaObject>

#include <utility>

#include "RyAirHttp.h"
#include "RyAirInput.h"
#include "RyAirManager.h"
#include "RyAirPlayLib.h"
#include "RyAirVideoModel.h"
#include "RyBrushObject.h"
#include "RySenderTurns.h"
#include "RySignalClient.h"

namespace {

const QString kAirPlayPrefix = QStringLiteral("airplay_");

// Channels of the receiver's messages (service type 1000 + channel).
constexpr int kInputChannel = 1;
constexpr int kBoardChannel = 2;
constexpr int kCloseChannel = 4;
constexpr int kRequestChannel = 5;
constexpr int kMediaControlChannel = 9;
constexpr int kMediaStatusChannel = 10;
constexpr int kMediaStopChannel = 11;
constexpr int kLayoutChannel = 12;

constexpr int kDisconnect = 2;
constexpr int kKeepAliveRequest = 3;
constexpr int kTakeMouse = 8;
constexpr int kReleaseMouse = 9;
constexpr int kReconnected = 19;

// The command of a request on channel 5, read as the command protocol
// reads it; 0 for a request it refuses before running any command (no
// type, no userId, or one that speaks for another user than its
// signalling sender).
int commandOf(const QByteArray& request, const QString& senderId)
{
    const QJsonDocument doc = QJsonDocument::fromJson(request);
    if (!doc.isObject())
        return 0;
    const QJsonObject o = doc.object();
    const QJsonValue type = o.value(QStringLiteral("type"));
    if (!o.contains(QStringLiteral("userId")) || o.value(QStringLiteral("userId")).toString() != senderId)
        return 0;
    return type.isDouble() ? type.toInt() : 0;
}

// Requests that keep a sender's session (keep-alive, reconnected, leave
// the mouse, disconnect) pass where its other messages are refused.
RySenderTurns::Class classOf(int command)
{
    switch (command) {
    case kDisconnect:
    case kKeepAliveRequest:
    case kReleaseMouse:
    case kReconnected:
        return RySenderTurns::Class::Vital;
    default:
        return RySenderTurns::Class::Common;
    }
}

}  // namespace

// ---- received messages (signalling library's thread) ----

// Every message of a sender that the main thread serves goes into that
// sender's turn (RySenderTurns) as one entry, so it keeps its place among
// the sender's other messages however long another sender's backlog is,
// and what waits there is bounded.
//
// Remote input is only queued here, for remote input's worker: injecting
// it on this thread would hold up everything else the library delivers on
// it (keep-alives, logins). A sender's requests 8 and 9 and its input meet
// in one order, the order in which they arrive here: the change of control
// is queued with the input at this point, and remote input decides where
// it serves its queue whether the input behind it acts. A request 8 holds
// back its sender's input until the main thread, dispatching it, handed
// its part (askMouse) or refused it; the worker decides it and its answer
// comes back through controlDecided. The sender's further messages wait in
// its turn until then (RyAirHttp holds the turn), so its answers come in
// the order of its commands.

void RyAirObject::routeSignalData(int channel, QByteArray data, QString senderId)
{
    RySenderTurns* turns = m_http->senderTurns();
    const size_t bytes = size_t(data.size());
    switch (channel) {
    case kInputChannel:
        m_input->queueInput(data, senderId);
        break;
    case kRequestChannel: {
        const int command = commandOf(data, senderId);
        if (command == kTakeMouse) {
            const quint64 ticket = m_input->queueGrantQuestion(senderId);
            const bool taken = turns->push(
                senderId,
                [this, data, senderId, ticket] {
                    m_askingTicket = ticket;
                    m_http->onSignalData(kRequestChannel, data, senderId);
                    m_askingTicket = 0;
                    // A question the protocol did not hand (it refused the
                    // command before asking) is refused.
                    if (ticket != 0)
                        m_input->refuseQuestion(ticket);
                },
                bytes);
            if (!taken && ticket != 0)
                m_input->refuseQuestion(ticket);
            break;
        }
        const bool taken = turns->push(
            senderId, [this, data, senderId] { m_http->onSignalData(kRequestChannel, data, senderId); }, bytes,
            classOf(command));
        if (taken && command == kReleaseMouse)
            m_input->queueRelease(senderId);
        break;
    }
    case kBoardChannel:
        // Drawing comes only from the sender that receives this screen;
        // who that is is known on the main thread.
        turns->push(
            senderId,
            [this, data, senderId] {
                if (m_desktopActive && senderId == m_desktopUser)
                    m_brush->receiveData(data);
            },
            bytes);
        break;
    case kMediaControlChannel:
        // After the sender's requests before it (the cast it controls).
        turns->push(
            senderId,
            [this, data, senderId] {
                const QJsonDocument doc = QJsonDocument::fromJson(data);
                qDebug() << "Media ===============" << (doc.isObject() ? doc.object() : QJsonObject());
                // The wall hands it to the cell of senderId only.
                emit receiveMediaData(senderId, data);
            },
            bytes);
        break;
    default:
        break;
    }
}

void RyAirObject::onLoginResult(bool ok, const QString& error)
{
    qDebug() << "loginResult ==========" << ok << error;
    if (ok)
        m_signalClient->joinGroup(m_http->roomId(), QString());
}

void RyAirObject::onUserJoinRoom(const QString& userId)
{
    sendLayout(userId);
}

void RyAirObject::onLocalInput(const QString& userId, const QByteArray& data)
{
    if (m_signalClient)
        m_signalClient->sendData(userId, kInputChannel, data);
}

void RyAirObject::sendLayout(const QString& toUserId)
{
    if (!m_signalClient)
        return;
    QJsonObject layout;
    layout.insert(QStringLiteral("nums"), m_videoModel->count());
    const QByteArray bytes = QJsonDocument(layout).toJson(QJsonDocument::Compact);
    if (toUserId.isEmpty())
        m_signalClient->sendGroupData(1000 + kLayoutChannel, bytes);
    else
        m_signalClient->sendData(toUserId, kLayoutChannel, bytes);
}

void RyAirObject::onSendLayoutChanged()
{
    sendLayout(QString());
}

// ---- casts ----

void RyAirObject::onRequestAir(const QString& userId)
{
    // Casts and desktop mode share one sequence of local port bases.
    m_currentPortBase = m_http->allocatePortBase();
    m_http->setPortBase(userId, m_currentPortBase);
}

void RyAirObject::onStartAir(const QString& userId, const QString& nickName, const QString& ip, int port,
                             int localPort, int deviceType, int width, int height)
{
    qDebug() << "startAir ==========" << userId << nickName;
    closeAirPlayOf(userId);
    m_manager->startServer(userId, ip, port, localPort, QString::fromStdString(m_adapter.ip));

    RyAirVideoInfo cell;
    cell.id = userId;
    cell.name = nickName;
    cell.type = RyAirVideoInfo::Live;
    cell.control = deviceType == 1;
    cell.width = width;
    cell.height = height;
    m_videoModel->addItem(cell);
}

void RyAirObject::onUserConnectedChanged(const QString& userId, const QString& nickName, bool connected)
{
    if (connected) {
        m_nickNames.insert(userId, nickName);
    } else {
        qDebug() << userId << "disconnect";
        closeSender(userId);
        m_nickNames.remove(userId);
    }
    emit userConnectedChanged(userId, nickName, connected);
    qDebug() << "userConnectChanged==================";
}

void RyAirObject::onRotation(const QString& userId, int angle)
{
    for (RyAirVideoInfo cell : m_videoModel->items()) {
        if (cell.id != userId)
            continue;
        cell.rotate = angle;
        m_videoModel->updateItem(cell);
    }
}

void RyAirObject::onStartVideo(QString userId, QString nickName, QString videoPath, bool isVideo)
{
    closeAirPlayOf(userId);
    RyAirVideoInfo cell;
    cell.id = userId;
    cell.name = nickName;
    cell.type = isVideo ? RyAirVideoInfo::VideoFile : RyAirVideoInfo::AudioFile;
    if (m_videoModel->contains(userId))
        m_videoModel->updateItem(cell);
    else
        m_videoModel->addItem(cell);
    emit airVideo(userId, nickName, videoPath);
}

// ---- desktop mode ----

RyControlDecider::DesktopGrant RyAirObject::grantDesktop(const QString& userId)
{
    DesktopGrant grant;
    // Not while this screen goes out, nor while the mouse is held or being
    // granted.
    if (m_manager->isSending() || m_input->mouseHeldOrAsked())
        return grant;
    m_currentPortBase = m_http->allocatePortBase();
    grant.granted = true;
    grant.port = m_currentPortBase;
    grant.size = physicalScreenSize();
    qDebug() << "requestDesktop ==========" << userId << m_currentPortBase;
    return grant;
}

bool RyAirObject::startDesktop(const QString& userId)
{
    // Decided with the mouse's questions under one lock: the screen goes
    // out only while nobody holds the mouse or is being granted it, and
    // from then on nobody is granted it until it stops.
    if (m_input->reserveScreenSending())
        return true;
    qDebug() << "start desktop refused: the mouse is held" << userId;
    return false;
}

void RyAirObject::onStartDesktop(const QString& userId, const QString& nickName, const QString& ip, int port,
                                 int localPort)
{
    qDebug() << "start desktop:" << ip << port << localPort << userId;
    // A start while this screen already goes out (the sender asked again)
    // starts it anew: the running cast out, its capture and its encoder end
    // first, as a sending object is started only while it is idle.
    if (m_manager->isSending()) {
        qDebug() << "restart desktop" << userId;
        m_manager->stopSender();
    }
    m_desktopUser = userId;
    m_desktopActive = true;
    m_desktopNickName = nickName;
    // While this screen goes out, nobody is granted the mouse (the protocol
    // reserved it through startDesktop; a start without it still counts).
    m_input->setScreenSending(true);
    m_manager->startSender(0, 1920, 1080, 30, ip, port, localPort);
    m_brush->showBoard();
    reportCastOut();
}

void RyAirObject::onStopDesktop(const QString& userId)
{
    qDebug() << "stop desktop" << userId;
    if (m_desktopUser == userId)
        endDesktop(userId);
}

void RyAirObject::endDesktop(const QString& userId)
{
    Q_UNUSED(userId)
    m_desktopActive = false;
    m_manager->stopSender();
    m_input->setScreenSending(false);
    m_brush->hideBoard();
    reportCastOut();
}

void RyAirObject::reportCastOut()
{
    // What the sending object does counts, not what was asked of it.
    const QString user = m_desktopActive && m_manager->isSending() ? m_desktopUser : QString();
    if (user == m_castOutUser)
        return;
    m_castOutUser = user;
    // The name the room knows the sender by, else the one its start gave.
    const QString known = m_nickNames.value(user);
    const QString name = user.isEmpty() ? QString() : known.isEmpty() ? m_desktopNickName : known;
    qDebug() << "cast out ==========" << user;
    emit castOutChanged(user, name);
}

// ---- mouse control ----

quint64 RyAirObject::askMouse(const QString& userId)
{
    // Remote input's worker decides, where it serves the question; the
    // protocol answers the command once it did (onControlDecided).
    const quint64 ticket = std::exchange(m_askingTicket, 0);
    if (m_input->handQuestion(ticket, m_nickNames.value(userId), !m_manager->isSending()))
        return ticket;
    return 0;
}

void RyAirObject::onControlDecided(quint64 ticket, const QString& userId, bool granted)
{
    if (granted)
        qDebug() << "start mouse" << userId;
    m_http->answerMouse(ticket, granted);
}

void RyAirObject::onStopMouse(const QString& userId)
{
    // The release itself was queued with the sender's input (markRequest).
    if (m_input->controlHolder() == userId)
        qDebug() << "stop mouse" << userId;
}

void RyAirObject::endControlOf(const QString& userId)
{
    if (m_input->controlHolder() == userId)
        qDebug() << "stop mouse" << userId;
    m_input->revokeControl(userId);
}

// ---- closing ----

bool RyAirObject::airPlayIdOf(const QString& cellId, int* id)
{
    if (!cellId.startsWith(kAirPlayPrefix))
        return false;
    bool ok = false;
    const int n = cellId.mid(kAirPlayPrefix.size()).toInt(&ok);
    if (ok && id)
        *id = n;
    return ok;
}

void RyAirObject::closeUser(const QString& userId)
{
    int id = 0;
    if (airPlayIdOf(userId, &id)) {
        onPlayDisconnect(id);
        if (m_airPlay)
            m_airPlay->closeConnect(id);
        return;
    }
    closeSender(userId);
}

void RyAirObject::closeSender(const QString& userId)
{
    m_manager->stopServer(userId);
    m_videoModel->removeItem(userId);
    // Closed is closed: this screen goes out to it again only on a new grant.
    m_http->endDesktopGrant(userId);
    if (m_desktopUser == userId && m_desktopActive) {
        qDebug() << "stop desktop" << userId;
        endDesktop(userId);
    }
    // Not in the order of its input: whatever of it still waits acts no
    // more, and what its input holds down is let go before anyone else's.
    endControlOf(userId);
}

void RyAirObject::closeItem(QString id)
{
    closeUser(id);
    if (m_signalClient)
        m_signalClient->sendData(id, kCloseChannel, QByteArray());
}

void RyAirObject::closeAllItems()
{
    const QList<RyAirVideoInfo> cells = m_videoModel->items();
    for (const RyAirVideoInfo& cell : cells)
        closeItem(cell.id);
}

// ---- the wall's bookkeeping and media ----

void RyAirObject::setExistsFullScreenPlayer(bool exists)
{
    qDebug() << "setExistsFullScreenPlayer ===============" << exists;
    m_http->setExistsFullScreenPlayer(exists);
}

void RyAirObject::setForScreenCount(int count)
{
    m_http->setForScreenCount(count);
}

void RyAirObject::sendMediaStatus(QString userId, QByteArray data)
{
    if (m_signalClient)
        m_signalClient->sendData(userId, kMediaStatusChannel, data);
}

void RyAirObject::sendMediaStop(QString userId, QByteArray data)
{
    if (m_signalClient)
        m_signalClient->sendData(userId, kMediaStopChannel, data);
}

void RyAirObject::replyMediaStatus(QString userId, QByteArray status)
{
    m_http->answerMediaStatus(userId, status);
}
