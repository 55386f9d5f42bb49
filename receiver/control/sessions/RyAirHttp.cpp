#include "RyAirHttp.h"

#include <QDateTime>
#include <QDebug>
#include <QJsonDocument>
#include <QTimer>
#include <QUuid>

#include <string>

#include "COption.h"
#include "ComputerName.h"
#include "ReceiverSettings.h"
#include "RySenderTurns.h"
#include "RyListFileWriter.h"
#include "RySignalChannel.h"

namespace {

QString freshId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

}  // namespace

RyAirHttp::RyAirHttp(QObject* parent) : RyAirHttp(COption::settingsFilePath(), parent) {}

RyAirHttp::RyAirHttp(const QString& settingsPath, QObject* parent)
    : QObject(parent), m_lists(std::make_unique<RyListFileWriter>())
{
    m_clock = [] { return QDateTime::currentMSecsSinceEpoch(); };
    readIdentity(settingsPath);

    m_turns = new RySenderTurns(this);

    m_pendingTimer = new QTimer(this);
    m_pendingTimer->setInterval(kPendingCheckMs);
    connect(m_pendingTimer, &QTimer::timeout, this, &RyAirHttp::expirePendingRequests);
    // Runs only while a message waits for its answer.
}

RyAirHttp::~RyAirHttp() = default;

void RyAirHttp::readIdentity(const QString& settingsPath)
{
    COption option(settingsPath, nullptr);
    m_uuid = settings::uuid(option);

    std::string computer;
    std::string error;
    if (platform::computerName(computer, error) != 0)
        qWarning() << "computerName ==========" << QString::fromStdString(error);
    m_name = QString::fromStdString(computer);
    settings::setName(option, m_name);
}

void RyAirHttp::setClock(Clock clock)
{
    m_clock = std::move(clock);
}

void RyAirHttp::setDropInterval(int ms)
{
    m_dropMs = ms;
}

qint64 RyAirHttp::nowMs() const
{
    return m_clock();
}

qint64 RyAirHttp::nowSeconds() const
{
    return nowMs() / 1000;
}

void RyAirHttp::setSignalClient(RySignalChannel* client)
{
    if (m_client)
        disconnect(m_client, nullptr, this, nullptr);
    m_client = client;
    if (!client)
        return;
    // Taken on the thread that emits (the library's) into the sender's
    // turn; served here on the main thread.
    connect(
        client, &RySignalChannel::receiveData, m_turns,
        [this](int channel, QByteArray data, QString senderId) {
            if (!servesChannel(channel) || (channel == 5 && !m_deliversRequests))
                return;  // input, drawing and the rest are the hub's
            // A keep-alive passes where the sender's other messages would
            // be refused.
            const auto cls = channel == 7 ? RySenderTurns::Class::Vital : RySenderTurns::Class::Common;
            m_turns->push(
                senderId, [this, channel, data, senderId] { onSignalData(channel, data, senderId); },
                size_t(data.size()), cls);
        },
        Qt::DirectConnection);
    // A leave comes after what its sender sent before it.
    connect(
        client, &RySignalChannel::userLeaveRoom, m_turns,
        [this](QString userId, bool isDisconnect) {
            if (!m_turns->push(
                    userId, [this, userId, isDisconnect] { onUserLeaveRoom(userId, isDisconnect); },
                    size_t(userId.size()) * 2, RySenderTurns::Class::Vital))
                qWarning() << "leave ========== of" << userId << "refused: too much of it waits";
        },
        Qt::DirectConnection);
}

void RyAirHttp::setDeliversRequests(bool delivers)
{
    m_deliversRequests = delivers;
}

void RyAirHttp::setControlDecider(RyControlDecider* decider)
{
    m_decider = decider;
}

void RyAirHttp::setIp(const QString& ip)
{
    m_ip = ip;
}

void RyAirHttp::setPort(int port)
{
    m_port = port;
}

void RyAirHttp::setRoomId(const QString& roomId)
{
    m_roomId = roomId;
}

void RyAirHttp::setUploadUrl(const QString& url)
{
    m_uploadUrl = url;
}

void RyAirHttp::setFilesDir(const QString& dir)
{
    m_filesDir = dir;
}

void RyAirHttp::setGrantFlag(bool granted)
{
    m_grantFlag = granted;
}

void RyAirHttp::setDesktopPort(int port)
{
    m_desktopPort = port;
}

void RyAirHttp::setScreenSize(const QSize& size)
{
    m_screenSize = size;
}

void RyAirHttp::setExistsFullScreenPlayer(bool exists)
{
    m_fullScreen = exists;
}

void RyAirHttp::setForScreenCount(int count)
{
    m_screenCount = count;
}

bool RyAirHttp::isScreenFull() const
{
    return m_screenCount > 5;
}

QString RyAirHttp::uuid() const
{
    return m_uuid;
}

QString RyAirHttp::name() const
{
    return m_name;
}

QString RyAirHttp::roomId() const
{
    return m_roomId;
}

int RyAirHttp::send(const QString& toUserId, int channel, const QByteArray& data)
{
    if (!m_client)
        return -1;
    return m_client->sendData(toUserId, channel, data);
}

bool RyAirHttp::servesChannel(int channel)
{
    return channel == 5 || channel == 6 || channel == 7 || channel == 8;
}

void RyAirHttp::onSignalData(int channel, QByteArray data, QString senderId)
{
    switch (channel) {
    case 5: {
        m_holdMouseTicket = 0;
        const QJsonObject reply = dispatchRequest(data, senderId);
        if (m_holdMouseTicket != 0) {
            // A command 8 whose answer waits for its decision: the
            // sender's later messages wait behind it, so that its answers
            // come in the order of its commands.
            m_heldMouseAnswers[m_holdMouseTicket] = {senderId, reply};
            m_holdMouseTicket = 0;
            m_turns->hold(senderId);
            break;
        }
        const QByteArray bytes = QJsonDocument(reply).toJson(QJsonDocument::Compact);
        qDebug() << "senderID ============" << senderId << bytes;
        if (reply.value(QStringLiteral("type")).toInt() != 18)
            send(senderId, 6, bytes);
        break;
    }
    case 6:
    case 8:
        completePending(data, senderId);
        break;
    case 7:
        answerKeepAlive(data, senderId);
        break;
    default:
        break;
    }
}

QByteArray RyAirHttp::buildMessage(int type, const QString& id, const QJsonObject& data) const
{
    QJsonObject message;
    message.insert(QStringLiteral("userId"), m_uuid);
    message.insert(QStringLiteral("nickName"), m_name);
    message.insert(QStringLiteral("type"), type);
    message.insert(QStringLiteral("id"), id);
    message.insert(QStringLiteral("data"), data);
    return QJsonDocument(message).toJson(QJsonDocument::Compact);
}

void RyAirHttp::sendNotice(int type, const QString& userId, const char* failureText)
{
    const QString id = freshId();
    if (send(userId, 6, buildMessage(type, id, QJsonObject())) < 0) {
        qWarning() << failureText;
        return;
    }
    addPendingRequest(id, userId, nullptr);
}

void RyAirHttp::sendAirPlayStart(const QString& userId)
{
    sendNotice(21, userId, "send AirPlayStart failed");
}

void RyAirHttp::sendAirPlayStop(const QString& userId)
{
    sendNotice(22, userId, "send AirPlayStop failed");
}

void RyAirHttp::sendScreenMax(const QString& userId)
{
    sendNotice(23, userId, "send Screen max failed");
}

void RyAirHttp::answerMediaStatus(const QString& userId, const QByteArray& status)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(status, &error);
    QJsonObject data;
    if (error.error != QJsonParseError::NoError)
        qWarning() << tr("Connect to the server failed");
    else
        data = doc.object();

    QJsonObject answer;
    answer.insert(QStringLiteral("code"), 0);
    answer.insert(QStringLiteral("msg"), QStringLiteral("ok"));
    answer.insert(QStringLiteral("type"), 18);
    answer.insert(QStringLiteral("id"), m_currentRequestId);
    answer.insert(QStringLiteral("data"), data);
    send(userId, 6, QJsonDocument(answer).toJson(QJsonDocument::Compact));
    // No answer carries this id: the entry always ends by expiry.
    addPendingRequest(freshId(), userId, nullptr);
}
