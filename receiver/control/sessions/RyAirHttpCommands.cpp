// The command table: requests on channel 5, one reply each on channel 6.
#include <QDebug>
#include <QDir>
#include <QJsonDocument>

#include "PlainName.h"
#include "RyAirHttp.h"
#include "RyControlDecider.h"
#include "RySenderTurns.h"
#include "RyMediaSources.h"

#include <utility>

namespace {

const QString kType = QStringLiteral("type");
const QString kUserId = QStringLiteral("userId");
const QString kNickName = QStringLiteral("nickName");
const QString kIp = QStringLiteral("ip");
const QString kData = QStringLiteral("data");
const QString kId = QStringLiteral("id");
const QString kCode = QStringLiteral("code");
const QString kMsg = QStringLiteral("msg");
const QString kAirPort = QStringLiteral("airPort");
const QString kPort = QStringLiteral("port");

const QString kNotContains = QStringLiteral("not contains type or userId");
const QString kTypeNotExist = QStringLiteral("type not exist");
const QString kScreensFull = QStringLiteral(
    "The number of screen projectors has reached the limit, please wait for other devices to disconnect and "
    "initiate the screen project");
const QString kCanNotDesktop = QStringLiteral("can not desktop");
const QString kIsDisconnected = QStringLiteral("is disconnected");
const QString kFullScreenBusy = QStringLiteral("Other users are playing full screen, please try again later");
const QString kNotPlayable = QStringLiteral("path is not a received file of this sender");
// Commands 10 and 16 past the entries a sender's list holds.
constexpr int kListFullCode = -1007;
const QString kListFull = QStringLiteral("The number of received files has reached the upper limit");
// Command 17 when the line of documents to open has no place for it.
constexpr int kOpenBusyCode = -1008;
const QString kOpenBusy = QStringLiteral("The room is busy opening documents, please try again later");

// Text that is not a JSON object reads as an empty object.
QJsonObject parseObject(const QByteArray& bytes)
{
    const QJsonDocument doc = QJsonDocument::fromJson(bytes);
    return doc.isObject() ? doc.object() : QJsonObject();
}

// A missing or non-numeric int reads as 0.
int readInt(const QJsonObject& o, const QString& key)
{
    const QJsonValue v = o.value(key);
    return v.isDouble() ? v.toInt() : 0;
}

QJsonObject missingTypeOrUser()
{
    QJsonObject reply;
    reply.insert(kCode, -1);
    reply.insert(kMsg, kNotContains);
    return reply;
}

}  // namespace

struct RyAirHttp::Request {
    int type = 0;
    QString userId;
    QString nickName;
    QString ip;
    QJsonObject data;
};

QJsonObject RyAirHttp::dispatchRequest(const QByteArray& request, const QString& senderId)
{
    qDebug() << "dispatchRequest ==========" << request;
    const QJsonObject object = parseObject(request);
    if (!object.contains(kType) || !object.contains(kUserId))
        return missingTypeOrUser();

    Request r;
    r.type = readInt(object, kType);
    r.userId = object.value(kUserId).toString();
    r.nickName = object.value(kNickName).toString();
    r.ip = object.value(kIp).toString();
    r.data = object.value(kData).toObject();

    // A request speaks only for its own signalling sender, and a sender must
    // connect before it may do more than connect or keep alive.
    if (r.userId != senderId)
        return missingTypeOrUser();
    if (r.type != 1 && r.type != 3 && !isConnected(r.userId))
        return missingTypeOrUser();

    QJsonObject reply;
    reply.insert(kCode, 0);
    reply.insert(kMsg, QStringLiteral("ok"));
    reply.insert(kType, r.type);
    if (object.contains(kId))
        reply.insert(kId, object.value(kId));
    m_currentRequestId = object.value(kId).toString();

    QJsonObject replyData;
    if (runCommand(r, reply, replyData))
        reply.insert(kData, replyData);
    return reply;
}

namespace {

// A refusal: its code and text, and no "data".
bool refuse(QJsonObject& reply, int code, const QString& msg)
{
    reply.insert(kCode, code);
    reply.insert(kMsg, msg);
    return false;
}

bool lacksAny(const QJsonObject& data, std::initializer_list<const char*> keys)
{
    for (const char* key : keys)
        if (!data.contains(QLatin1String(key)))
            return true;
    return false;
}

}  // namespace

// Runs one command. Returns whether the reply gets "data": true on success
// and for an unknown type, false for every other refusal.
bool RyAirHttp::runCommand(const Request& r, QJsonObject& reply, QJsonObject& replyData)
{
    switch (r.type) {
    case 1:
    case 2:
    case 3:
    case 19:
        return runSessionCommand(r, reply, replyData);
    case 4:
    case 5:
    case 12:
    case 13:
    case 14:
    case 20:
        return runWallCommand(r, reply, replyData);
    case 6:
    case 7:
    case 8:
    case 9:
    case 15:
        return runDesktopCommand(r, reply, replyData);
    case 10:
    case 16:
    case 17:
    case 18:
        return runFileCommand(r, reply);
    default:
        refuse(reply, -1, kTypeNotExist);
        return true;  // an unknown type still carries "data": {}
    }
}

// Commands 1, 2, 3 and 19: the sender's own session.
bool RyAirHttp::runSessionCommand(const Request& r, QJsonObject& reply, QJsonObject& replyData)
{
    switch (r.type) {
    case 1:
        // A sender already registered may connect again at the limit: it
        // only renews the place it holds.
        if (m_nickNames.size() >= kMaxSenders && !m_nickNames.contains(r.userId))
            return refuse(reply, -1004, tr("The number of connections has reached the upper limit"));
        connectSender(r.userId, r.nickName, r.ip);
        replyData.insert(kNickName, m_name);
        replyData.insert(kIp, m_ip);
        replyData.insert(kPort, m_port);
        replyData.insert(QStringLiteral("roomId"), m_roomId);
        replyData.insert(QStringLiteral("uploadUrl"), m_uploadUrl);
        return true;
    case 2:
        disconnectSender(r.userId, r.nickName);
        return true;
    case 3:
        recordKeepAlive(r.userId);
        return true;
    default:  // 19
        if (!cancelDropTimer(r.userId))
            return refuse(reply, -1, kIsDisconnected);
        return true;
    }
}

// Commands 4, 5, 12, 13, 14 and 20: casts and played media on the wall.
bool RyAirHttp::runWallCommand(const Request& r, QJsonObject& reply, QJsonObject& replyData)
{
    const bool wallFull = m_screenCount >= kMaxScreens;
    switch (r.type) {
    case 4: {
        if (lacksAny(r.data, {"ip", "airPort"}))
            return refuse(reply, -1, kTypeNotExist);
        if (wallFull)
            return refuse(reply, -1006, kScreensFull);
        qDebug() << "m_currentForSceenrCount=============" << m_screenCount << r.userId;
        emit requestAir(r.userId);
        const int localPort = portBase(r.userId);
        emit startAir(r.userId, r.nickName, r.data.value(kIp).toString(), readInt(r.data, kAirPort), localPort,
                      readInt(r.data, QStringLiteral("device")), readInt(r.data, QStringLiteral("width")),
                      readInt(r.data, QStringLiteral("height")));
        replyData.insert(kIp, m_ip);
        replyData.insert(kAirPort, localPort);
        return true;
    }
    case 5:
        emit stopAir(r.userId);
        return true;
    case 12:
    case 13: {
        if (wallFull) {
            if (r.type == 13)
                qDebug() << "airvideo==================================" << m_screenCount;
            return refuse(reply, -1006, kScreensFull);
        }
        // The wall's cells play only what this rule allows; refuse the rest
        // here, before a cell takes a place on the wall.
        const QString path = r.data.value(QStringLiteral("path")).toString();
        if (!RyMediaSources{m_filesDir, {}}.allows(path, r.userId)) {
            qWarning() << "airvideo refused ==========" << r.userId << path;
            return refuse(reply, -1, kNotPlayable);
        }
        emit airVideo(r.userId, r.nickName, path, r.type == 13);
        return true;
    }
    case 14:
        emit airRotationAngle(r.userId, readInt(r.data, QStringLiteral("angle")));
        return true;
    default:  // 20
        if (m_fullScreen)
            return refuse(reply, -1005, kFullScreenBusy);
        return true;
    }
}

// Commands 6, 7, 8, 9 and 15: the receiver's screen and mouse for a sender.
bool RyAirHttp::runDesktopCommand(const Request& r, QJsonObject& reply, QJsonObject& replyData)
{
    switch (r.type) {
    case 6: {
        if (lacksAny(r.data, {"ip", "airPort", "port"}))
            return refuse(reply, -1, kTypeNotExist);
        // Our screen goes only to the sender that command 15 granted, to
        // its own recorded address, from the port base it was given.
        const QString ip = r.data.value(kIp).toString();
        const int localPort = readInt(r.data, kPort);
        const QString recorded = m_addresses.value(r.userId);
        if (m_desktopUser.isEmpty() || r.userId != m_desktopUser || recorded.isEmpty() || ip != recorded ||
            localPort != m_grantedDesktopPort)
            return refuse(reply, -1002, kCanNotDesktop);
        // Not while the mouse is held or being granted.
        if (m_decider && !m_decider->startDesktop(r.userId))
            return refuse(reply, -1002, kCanNotDesktop);
        emit startDesktop(r.userId, r.nickName, ip, readInt(r.data, kAirPort), localPort);
        return true;
    }
    case 7:
        endDesktopGrant(r.userId);
        emit stopDesktop(r.userId);
        return true;
    case 8:
        m_holdMouseTicket = 0;
        if (m_decider) {
            // Answered once decided (answerMouse).
            m_holdMouseTicket = m_decider->askMouse(r.userId);
            if (m_holdMouseTicket == 0)
                return refuse(reply, -1003, kCanNotDesktop);
            return true;
        }
        emit requestMouse(r.userId);
        // Answered once decided (answerMouse).
        if (m_holdMouseTicket != 0)
            return true;
        if (!m_grantFlag)
            return refuse(reply, -1003, kCanNotDesktop);
        // The mouse is held now: a desktop grant not yet used is void, as a
        // command 15 now would be refused.
        endDesktopGrant(m_desktopUser);
        return true;
    case 9:
        emit stopMouse(r.userId);
        return true;
    default: {  // 15
        if (lacksAny(r.data, {"ip", "airPort"}))
            return refuse(reply, -1, kTypeNotExist);
        if (m_decider) {
            const RyControlDecider::DesktopGrant grant = m_decider->grantDesktop(r.userId);
            if (!grant.granted)
                return refuse(reply, -1002, kCanNotDesktop);
            m_desktopPort = grant.port;
            m_screenSize = grant.size;
        } else {
            emit requestDesktop(r.userId);
            if (!m_grantFlag)
                return refuse(reply, -1002, kCanNotDesktop);
        }
        m_desktopUser = r.userId;
        m_grantedDesktopPort = m_desktopPort;
        replyData.insert(kIp, m_ip);
        replyData.insert(kAirPort, m_desktopPort);
        replyData.insert(QStringLiteral("width"), m_screenSize.width());
        replyData.insert(QStringLiteral("height"), m_screenSize.height());
        return true;
    }
    }
}

void RyAirHttp::setOpenDocumentBusy(bool busy)
{
    m_openDocumentBusy = busy;
}

// Commands 10, 16, 17 and 18: files the sender sent, and the status of one
// it plays. None has reply data of its own.
bool RyAirHttp::runFileCommand(const Request& r, QJsonObject& reply)
{
    if (r.type == 18) {
        const QString path = r.data.value(QStringLiteral("path")).toString();
        qDebug() << "mediastatus ==========" << path;
        emit mediaStatus(r.userId, path);
        return true;
    }
    // The sender id names the sender's folder.
    if (!ryair::isPlainPathComponent(r.userId)) {
        reply = missingTypeOrUser();
        return false;
    }
    if (r.type == 17) {
        const QString file = ryair::fileNameFromUrl(r.data.value(QStringLiteral("url")).toString());
        if (!ryair::isPlainPathComponent(file))
            return true;
        m_openDocumentBusy = false;
        emit airOpenDocument(r.userId, r.nickName, senderFolder(r.userId) + "/" + file);
        if (std::exchange(m_openDocumentBusy, false))
            return refuse(reply, kOpenBusyCode, kOpenBusy);
        return true;
    }
    const bool pictures = r.type == 10;
    QJsonArray entries = r.data.value(pictures ? QStringLiteral("pixs") : QStringLiteral("docs")).toArray();
    if (!saveReceivedList(senderFolder(r.userId) + "/" + r.userId + ".json", entries, r.userId))
        return refuse(reply, kListFullCode, kListFull);
    emit startUploadFiles();
    qDebug() << (pictures ? "AirPixmap" : "AirDocuments") << r.data;
    if (pictures)
        emit airPixmap(r.userId, r.nickName, entries.toVariantList());
    else
        emit airDocuments(r.userId, r.nickName, entries.toVariantList());
    return true;
}

void RyAirHttp::holdMouseAnswer(quint64 ticket)
{
    m_holdMouseTicket = ticket;
}

void RyAirHttp::answerMouse(quint64 ticket, bool granted)
{
    const auto held = m_heldMouseAnswers.find(ticket);
    if (held == m_heldMouseAnswers.end())
        return;
    const QString userId = held->second.userId;
    QJsonObject reply = held->second.reply;
    m_heldMouseAnswers.erase(held);
    if (granted) {
        // The mouse is held now: a desktop grant not yet used is void, as a
        // command 15 now would be refused.
        endDesktopGrant(m_desktopUser);
    } else {
        reply.remove(kData);
        refuse(reply, -1003, kCanNotDesktop);
    }
    const QByteArray bytes = QJsonDocument(reply).toJson(QJsonDocument::Compact);
    qDebug() << "senderID ============" << userId << bytes;
    send(userId, 6, bytes);
    // What the sender sent after it is served now.
    m_turns->release(userId);
}
