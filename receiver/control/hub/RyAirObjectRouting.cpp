// What the hub does after start-up: received messages, casts, desktop
// mode, mouse control and the cells of the wall.
#include "RyAirObject.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaObject>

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

constexpr int kTakeMouse = 8;
constexpr int kReleaseMouse = 9;

// The mouse-control command (8 or 9) a request on channel 5 makes, read as
// the command protocol reads it; 0 for any other request, and for one that
// speaks for another user than its signalling sender (the protocol refuses
// those).
int mouseCommandOf(const QByteArray& request, const QString& senderId)
{
    const QJsonDocument doc = QJsonDocument::fromJson(request);
    if (!doc.isObject())
        return 0;
    const QJsonObject o = doc.object();
    const QJsonValue type = o.value(QStringLiteral("type"));
    if (!type.isDouble() || !o.contains(QStringLiteral("userId")) ||
        o.value(QStringLiteral("userId")).toString() != senderId)
        return 0;
    const int command = type.toInt();
    return command == kTakeMouse || command == kReleaseMouse ? command : 0;
}

}  // namespace

// ---- received messages (signalling library's thread) ----

// Remote input is only queued here: injecting it on this thread would hold
// up everything else the library delivers on it (keep-alives, logins).
// A sender's requests 8 and 9 (served on the main thread) and its input
// (served by remote input's worker) meet in one order, the order in which
// they arrive here: the change of control is queued with the input at this
// point (markRequest, which runs before the protocol takes the request
// into its sender's turn), and remote input decides where it serves its
// queue whether the input behind it acts. A request 8 holds back its
// sender's input until the main thread handed its part (handQuestion, or
// the refusal that waits behind the request in the sender's turn for one
// the protocol refused before asking); the worker decides it and its answer
// comes back through controlDecided.
//
// What the main thread does with a sender's message goes into that
// sender's turn (RySenderTurns), so it keeps its place among the sender's
// other messages however long another sender's backlog is.

void RyAirObject::markRequest(int channel, QByteArray data, QString senderId)
{
    if (channel != kRequestChannel)
        return;
    switch (mouseCommandOf(data, senderId)) {
    case kTakeMouse: {
        const quint64 ticket = m_input->queueGrantQuestion(senderId);
        m_pendingQuestions.push(senderId, ticket);
        m_http->senderTurns()->push(senderId,
                                    [this, senderId, ticket] { m_dispatchedQuestions[senderId].append(ticket); });
        break;
    }
    case kReleaseMouse:
        m_input->queueRelease(senderId);
        break;
    default:
        break;
    }
}

void RyAirObject::routeSignalData(int channel, QByteArray data, QString senderId)
{
    switch (channel) {
    case kInputChannel:
        m_input->queueInput(data, senderId);
        break;
    case kRequestChannel:
        if (mouseCommandOf(data, senderId) == kTakeMouse) {
            // Behind the protocol's delivery of the request in its
            // sender's turn: once it was served, a question it left
            // unhanded (the protocol refused the command before asking) is
            // refused.
            const quint64 ticket = m_pendingQuestions.take(senderId);
            m_http->senderTurns()->push(
                senderId,
                [this, ticket, senderId] {
                    const auto mine = m_dispatchedQuestions.find(senderId);
                    if (mine != m_dispatchedQuestions.end() && !mine->isEmpty() && mine->first() == ticket) {
                        mine->removeFirst();
                        if (mine->isEmpty())
                            m_dispatchedQuestions.erase(mine);
                    }
                    if (ticket != 0)
                        m_input->refuseQuestion(ticket);
                });
        }
        break;
    case kBoardChannel:
        // Drawing comes only from the sender that receives this screen;
        // who that is is known on the main thread.
        m_http->senderTurns()->push(senderId, [this, data, senderId] {
            if (m_desktopActive && senderId == m_desktopUser)
                m_brush->receiveData(data);
        });
        break;
    case kMediaControlChannel:
        // After the sender's requests before it (the cast it controls).
        m_http->senderTurns()->push(senderId, [this, data, senderId] {
            const QJsonDocument doc = QJsonDocument::fromJson(data);
            qDebug() << "Media ===============" << (doc.isObject() ? doc.object() : QJsonObject());
            // The wall hands it to the cell of senderId only.
            emit receiveMediaData(senderId, data);
        });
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

void RyAirObject::onRequestDesktop(const QString& userId)
{
    const bool mouseHeld = !m_input->controlHolder().isEmpty();
    if (m_manager->isSending() || mouseHeld) {
        m_http->setGrantFlag(false);
        return;
    }
    m_currentPortBase = m_http->allocatePortBase();
    m_http->setDesktopPort(m_currentPortBase);
    m_http->setGrantFlag(true);
    m_http->setScreenSize(physicalScreenSize());
    qDebug() << "requestDesktop ==========" << userId << m_currentPortBase;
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
    // While this screen goes out, nobody is granted the mouse.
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

void RyAirObject::onRequestMouse(const QString& userId)
{
    // Remote input's worker decides, where it serves the question; the
    // protocol answers the command once it did (onControlDecided).
    // This command's own question: the oldest its sender's commands 8 left.
    quint64 ticket = 0;
    const auto mine = m_dispatchedQuestions.find(userId);
    if (mine != m_dispatchedQuestions.end()) {
        ticket = mine->takeFirst();
        if (mine->isEmpty())
            m_dispatchedQuestions.erase(mine);
    }
    if (m_input->handQuestion(ticket, m_nickNames.value(userId), !m_manager->isSending()))
        m_http->holdMouseAnswer(ticket);
    else
        m_http->setGrantFlag(false);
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
