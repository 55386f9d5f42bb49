#include "RySignalClient.h"

#include <QDebug>
#include <QMetaObject>
#include <QUuid>

namespace {

// Flags of the packet header for the two kinds of request.
constexpr uint8_t kRequestFlag = 0;  // login and room join
constexpr uint8_t kMessageFlag = 1;  // user and room messages

constexpr uint32_t kMsgUser = 1;
constexpr uint32_t kMsgGroup = 2;

// A user left the room because its connection was lost.
constexpr uint32_t kOffReasonConnectionLost = 3;

std::string utf8(const QString& s)
{
    return s.toStdString();
}

QString text(const std::string& s)
{
    return QString::fromStdString(s);
}

CNetSendRule ruleWithFlag(uint8_t flag)
{
    CNetSendRule rule;
    rule.Flag = flag;
    return rule;
}

}  // namespace

RySignalClient::RySignalClient(QObject* parent) : RySignalChannel(parent) {}

RySignalClient::~RySignalClient()
{
    if (m_client) {
        // A login under way sees the stopped client and gives up.
        m_client->Stop();
        stopLogins();
        m_client->Uninit();
        TesselDestroySP(m_client);
    }
}

int RySignalClient::init()
{
    if (m_client)
        return 0;
    TesselCreateSP(m_client);
    if (!m_client)
        return -1;
    m_client->SetCallback(this);

    CTesselConf conf;
    conf.MultiLogin = false;
    conf.ReconnectMax = 2;
    conf.NetProto = 1;  // KCP over UDP
    conf.KeepaliveEnable = true;

    if (m_client->Init(conf) < 0)
        qWarning() << "Tessel Init Failed!";
    const int started = m_client->Start();
    if (started < 0)
        qWarning() << "Tessel Start Failed!";
    return started;
}

int RySignalClient::login(const QString& userId, const QString& nickName, const QString& serverIp, int port,
                          const QString& token)
{
    if (!m_client)
        return -1;

    CAddr server;
    server.IP = utf8(serverIp);
    server.Port = static_cast<uint16_t>(port);
    server.BIPv6 = false;

    CLoginInfo user;
    {
        std::lock_guard<std::mutex> lock(m_identityMutex);
        m_user = CLoginInfo();
        m_user.UserId = utf8(userId);
        m_user.UserName = utf8(nickName);
        m_user.UserToken = utf8(token);
        user = m_user;
    }

    CSigLoginReq req;
    req.UserId = user.UserId;
    req.UserName = user.UserName;
    req.UserKey = user.UserKey;
    req.UserUUID = user.UserUUID;
    req.UserToken = user.UserToken;
    req.UExtInfo = user.UExtInfo;
    req.DeviceType = user.DeviceType;
    req.TimeLogin = 0;

    std::shared_ptr<CTessel> client = m_client;
    {
        std::lock_guard<std::mutex> lock(m_loginMutex);
        if (m_loginsEnd)
            return -1;
        m_logins.push_back([client, user, server, req] {
            CNetPkgIdx idx;
            if (client->Login(idx, user, server, req, ruleWithFlag(kRequestFlag), false) < 0)
                qWarning() << "Login Failed!";
        });
        if (!m_loginThread.joinable())
            m_loginThread = std::thread([this] { runLogins(); });
    }
    m_loginWake.notify_one();
    return 0;
}

void RySignalClient::runLogins()
{
    std::unique_lock<std::mutex> lock(m_loginMutex);
    for (;;) {
        m_loginWake.wait(lock, [this] { return m_loginsEnd || !m_logins.empty(); });
        if (m_loginsEnd)
            return;
        std::function<void()> login = std::move(m_logins.front());
        m_logins.pop_front();
        lock.unlock();
        login();
        lock.lock();
    }
}

void RySignalClient::stopLogins()
{
    {
        std::lock_guard<std::mutex> lock(m_loginMutex);
        m_loginsEnd = true;
        m_logins.clear();
    }
    m_loginWake.notify_all();
    if (m_loginThread.joinable())
        m_loginThread.join();
}

int RySignalClient::joinGroup(const QString& groupId, const QString& password)
{
    if (!m_client)
        return -1;

    CSigGroupJoinReq req;
    {
        std::lock_guard<std::mutex> lock(m_identityMutex);
        m_roomId = utf8(groupId);
        req.OperId = m_user.UserId;
        req.UserId = m_user.UserId;
    }
    req.GroupId = utf8(groupId);
    req.GUExtInfo = utf8(password);
    req.RoleLevel = 0;
    req.TimeGJoin = 0;

    CNetPkgIdx idx;
    const int result = m_client->GroupJoin(idx, req, ruleWithFlag(kRequestFlag), false);
    if (result < 0)
        qWarning() << "GroupJoin Failed!";
    return result;
}

int RySignalClient::sendGroupData(int type, const QByteArray& data)
{
    if (!m_client)
        return -1;
    if (type < kFirstServiceType || type > kLastServiceType)
        return -1;
    std::string room;
    std::string self;
    {
        std::lock_guard<std::mutex> lock(m_identityMutex);
        room = m_roomId;
        self = m_user.UserId;
    }
    // The room sees the sender by its id, not its name.
    return sendMessage(room, self, kMsgGroup, type, data);
}

int RySignalClient::sendData(const QString& toUserId, int channel, const QByteArray& data)
{
    if (!m_client)
        return -1;
    std::string name;
    {
        std::lock_guard<std::mutex> lock(m_identityMutex);
        name = m_user.UserName;
    }
    return sendMessage(utf8(toUserId), name, kMsgUser, kFirstServiceType + channel, data);
}

int RySignalClient::sendMessage(const std::string& recipient, const std::string& senderName, uint32_t msgType,
                                int serviceType, const QByteArray& data)
{
    CSigMessage msg;
    {
        std::lock_guard<std::mutex> lock(m_identityMutex);
        msg.SenderId = m_user.UserId;
    }
    msg.RecverId = recipient;
    msg.SenderName = senderName;
    msg.MsgId = utf8(QUuid::createUuid().toString(QUuid::WithoutBraces));
    msg.Content.assign(data.constData(), static_cast<size_t>(data.size()));
    msg.MsgType = msgType;
    msg.SrvType = static_cast<uint32_t>(serviceType);
    msg.SaveType = 0;
    msg.BMsgBinary = false;
    msg.BSendSelf = false;
    msg.TimeCreat = 0;

    CNetPkgIdx idx;
    const int result = m_client->Message(idx, msg, ruleWithFlag(kMessageFlag), false);
    if (result < 0)
        qWarning() << "SendMsg Group Chat Failed!";
    return result;
}

// ---- callbacks ----

void RySignalClient::OnLoginRsp(std::shared_ptr<CSigLoginRsp>& rsp, CNetPkgIdx&, int attempt)
{
    if (!rsp)
        return;
    qDebug() << "OnLoginRsp ==========" << rsp->Code << text(rsp->EMsg) << text(rsp->UserId)
             << text(rsp->LoginId) << attempt;

    bool failedTwice = false;
    {
        std::lock_guard<std::mutex> lock(m_stateMutex);
        ++m_loginAnswers;
        failedTwice = m_disconnected && rsp->Code != 0 && m_loginAnswers >= 2;
        // A successful login ends the lost connection and restarts the
        // count of failures.
        if (rsp->Code == 0) {
            m_loginAnswers = 0;
            m_disconnected = false;
        }
        m_loginId = rsp->Code == 0 ? rsp->LoginId : std::string();
    }
    if (failedTwice) {
        qWarning() << "reconnect failed";
        QMetaObject::invokeMethod(this, [this] { emit reconnectFailed(); }, Qt::QueuedConnection);
    }
    const bool ok = rsp->Code == 0;
    const QString error = text(rsp->EMsg);
    QMetaObject::invokeMethod(this, [this, ok, error] { emit loginResult(ok, error); }, Qt::QueuedConnection);
}

void RySignalClient::OnGroupJoinRsp(std::shared_ptr<CSigGroupJoinRsp>& rsp, CNetPkgIdx&)
{
    if (!rsp)
        return;
    qDebug() << "OnGroupJoinRsp ==========" << rsp->Code << text(rsp->EMsg) << text(rsp->UserId)
             << text(rsp->GroupId);
    bool wasDisconnected = false;
    {
        std::lock_guard<std::mutex> lock(m_stateMutex);
        wasDisconnected = m_disconnected;
        m_disconnected = false;
    }
    const bool ok = rsp->Code == 0;
    const QString error = text(rsp->EMsg);
    QMetaObject::invokeMethod(
        this, [this, ok, error, wasDisconnected] { emit joinRoomResult(ok, error, wasDisconnected); },
        Qt::QueuedConnection);
}

void RySignalClient::OnGroupJoinNty(std::shared_ptr<CSigGroupJoinNty>& nty, CNetPkgIdx&)
{
    if (nty)
        emit userJoinRoom(text(nty->UserId));
}

void RySignalClient::OnGroupLeaveNty(std::shared_ptr<CSigGroupLeaveNty>& nty, CNetPkgIdx&)
{
    if (nty)
        emit userLeaveRoom(text(nty->UserId), nty->OffReason == kOffReasonConnectionLost);
}

void RySignalClient::OnDisconnect(CNetResult& result)
{
    bool first = false;
    {
        std::lock_guard<std::mutex> lock(m_stateMutex);
        first = !m_disconnected;
        m_disconnected = true;
    }
    qWarning() << "OnDisconnect ==========" << result.Code << text(result.Text);
    // The library reports every failed receive of a dead connection; the
    // receiver hears of the loss once.
    if (first)
        QMetaObject::invokeMethod(this, [this] { emit connectionLost(); }, Qt::QueuedConnection);
}

void RySignalClient::OnReconnect(int attempt)
{
    qDebug() << "OnReconnect ==========" << attempt;
}

void RySignalClient::OnMessage(std::shared_ptr<CSigMessage>& msg, CNetPkgIdx&)
{
    if (!msg)
        return;
    {
        std::lock_guard<std::mutex> lock(m_identityMutex);
        if (msg->SenderId == m_user.UserId)
            return;  // our own message, echoed by the room
    }
    emit receiveData(static_cast<int>(msg->SrvType) - kFirstServiceType,
                     QByteArray(msg->Content.data(), static_cast<int>(msg->Content.size())),
                     text(msg->SenderId));
}

void RySignalClient::OnLoginNty(std::shared_ptr<CSigLoginNty>& nty, CNetPkgIdx&)
{
    if (!nty)
        return;
    // The library (several logins not allowed) has ended our login when
    // the notice names another login than ours: the same rule here.
    bool replaced = false;
    {
        std::lock_guard<std::mutex> lock(m_stateMutex);
        replaced = !m_loginId.empty() && nty->LoginId != m_loginId;
        if (replaced)
            m_loginId.clear();
    }
    if (!replaced)
        return;
    qWarning() << "OnLoginNty ==========" << "another login replaced ours" << text(nty->LoginId);
    QMetaObject::invokeMethod(this, [this] { emit loginReplaced(); }, Qt::QueuedConnection);
}

// The rest of the callback interface is of no use to the receiver.
void RySignalClient::OnLogoutRsp(std::shared_ptr<CSigLogoutRsp>&, CNetPkgIdx&) {}
void RySignalClient::OnLogoutNty(std::shared_ptr<CSigLogoutNty>&, CNetPkgIdx&) {}
void RySignalClient::OnGroupLeaveRsp(std::shared_ptr<CSigGroupLeaveRsp>&, CNetPkgIdx&) {}
void RySignalClient::OnGURoleSetRsp(std::shared_ptr<CSigGURoleSetRsp>&, CNetPkgIdx&) {}
void RySignalClient::OnGUserInfoRsp(std::shared_ptr<CSigGUserInfoRsp>&, CNetPkgIdx&) {}
void RySignalClient::OnGUserListRsp(std::shared_ptr<CSigGUserListRsp>&, CNetPkgIdx&) {}
void RySignalClient::OnGUserSearchRsp(std::shared_ptr<CSigGUserSearchRsp>&, CNetPkgIdx&) {}
void RySignalClient::OnGStreamListRsp(std::shared_ptr<CSigGStreamListRsp>&, CNetPkgIdx&) {}
void RySignalClient::OnLUserInfoRsp(std::shared_ptr<CSigLUserInfoRsp>&, CNetPkgIdx&) {}
void RySignalClient::OnLUserListRsp(std::shared_ptr<CSigLUserListRsp>&, CNetPkgIdx&) {}
void RySignalClient::OnLUserSearchRsp(std::shared_ptr<CSigLUserSearchRsp>&, CNetPkgIdx&) {}
void RySignalClient::OnMsgDeleteRsp(std::shared_ptr<CSigMsgDeleteRsp>&, CNetPkgIdx&) {}
void RySignalClient::OnMsgObtainRsp(std::shared_ptr<CSigMsgObtainRsp>&, CNetPkgIdx&) {}
void RySignalClient::OnSendResult(CNetResult&, CNetCacheNode&) {}
void RySignalClient::OnMessageAck(std::shared_ptr<CSigMessageAck>&, CNetPkgIdx&) {}
