#pragma once
// The receiver's signalling client: one Tessel client instance, logged in
// as the receiver's own user, in the receiver's room. It turns Tessel's
// callbacks, which come on the library's threads, into the signals of
// RySignalChannel:
// - loginResult, joinRoomResult, reconnectFailed, loginReplaced and
//   connectionLost are posted to the thread this object lives on (the main thread);
// - receiveData, userJoinRoom and userLeaveRoom are emitted on the library's
//   thread, so every subscriber picks its own connection type.
// Messages travel as service types 1000..1199; the signals speak of
// channels (service type - 1000).
#include <QByteArray>
#include <QObject>
#include <QString>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "CTesselCb.h"
#include "RySignalChannel.h"
#include "Tessel.h"

class RySignalClient : public RySignalChannel, public CTesselCb {
    Q_OBJECT
public:
    // The range of service types left to application messages.
    static constexpr int kFirstServiceType = 1000;
    static constexpr int kLastServiceType = 1199;

    explicit RySignalClient(QObject* parent = nullptr);
    // Stops and releases the client when one was created.
    ~RySignalClient() override;

    // Every operation returns the library's result, or -1 when init() has
    // not created the client yet.

    // Creates and starts the client; 0 at once when it already exists.
    int init();
    // Logs in as userId with nickName; the answer comes as loginResult.
    // token goes as the login's UserToken (also on the library's own
    // re-logins); it is never logged. The library connects inside its
    // login call, which waits for a server that does not answer; so the
    // call runs on this object's login thread, in the order asked, and
    // this returns 0 once it is queued.
    int login(const QString& userId, const QString& nickName, const QString& serverIp, int port,
              const QString& token = QString());
    // Joins the room groupId; the answer comes as joinRoomResult. The room
    // becomes the recipient of sendGroupData.
    int joinGroup(const QString& groupId, const QString& password);

    int sendGroupData(int type, const QByteArray& data) override;
    int sendData(const QString& toUserId, int channel, const QByteArray& data) override;

    // ---- CTesselCb (library threads) ----
    void OnLoginRsp(std::shared_ptr<CSigLoginRsp>& rsp, CNetPkgIdx& idx, int attempt) override;
    void OnLoginNty(std::shared_ptr<CSigLoginNty>& nty, CNetPkgIdx& idx) override;
    void OnLogoutRsp(std::shared_ptr<CSigLogoutRsp>& rsp, CNetPkgIdx& idx) override;
    void OnLogoutNty(std::shared_ptr<CSigLogoutNty>& nty, CNetPkgIdx& idx) override;
    void OnGroupJoinRsp(std::shared_ptr<CSigGroupJoinRsp>& rsp, CNetPkgIdx& idx) override;
    void OnGroupJoinNty(std::shared_ptr<CSigGroupJoinNty>& nty, CNetPkgIdx& idx) override;
    void OnGroupLeaveRsp(std::shared_ptr<CSigGroupLeaveRsp>& rsp, CNetPkgIdx& idx) override;
    void OnGroupLeaveNty(std::shared_ptr<CSigGroupLeaveNty>& nty, CNetPkgIdx& idx) override;
    void OnGURoleSetRsp(std::shared_ptr<CSigGURoleSetRsp>& rsp, CNetPkgIdx& idx) override;
    void OnGUserInfoRsp(std::shared_ptr<CSigGUserInfoRsp>& rsp, CNetPkgIdx& idx) override;
    void OnGUserListRsp(std::shared_ptr<CSigGUserListRsp>& rsp, CNetPkgIdx& idx) override;
    void OnGUserSearchRsp(std::shared_ptr<CSigGUserSearchRsp>& rsp, CNetPkgIdx& idx) override;
    void OnGStreamListRsp(std::shared_ptr<CSigGStreamListRsp>& rsp, CNetPkgIdx& idx) override;
    void OnLUserInfoRsp(std::shared_ptr<CSigLUserInfoRsp>& rsp, CNetPkgIdx& idx) override;
    void OnLUserListRsp(std::shared_ptr<CSigLUserListRsp>& rsp, CNetPkgIdx& idx) override;
    void OnLUserSearchRsp(std::shared_ptr<CSigLUserSearchRsp>& rsp, CNetPkgIdx& idx) override;
    void OnMsgDeleteRsp(std::shared_ptr<CSigMsgDeleteRsp>& rsp, CNetPkgIdx& idx) override;
    void OnMsgObtainRsp(std::shared_ptr<CSigMsgObtainRsp>& rsp, CNetPkgIdx& idx) override;
    void OnReconnect(int attempt) override;
    void OnDisconnect(CNetResult& result) override;
    void OnSendResult(CNetResult& result, CNetCacheNode& node) override;
    void OnMessage(std::shared_ptr<CSigMessage>& msg, CNetPkgIdx& idx) override;
    void OnMessageAck(std::shared_ptr<CSigMessageAck>& ack, CNetPkgIdx& idx) override;

private:
    int sendMessage(const std::string& recipient, const std::string& senderName, uint32_t msgType,
                    int serviceType, const QByteArray& data);

    // Runs the queued logins one after another until asked to end.
    void runLogins();
    // Ends the login thread after the login it runs, dropping those not begun.
    void stopLogins();

    std::shared_ptr<CTessel> m_client;

    std::mutex m_loginMutex;
    std::condition_variable m_loginWake;
    std::deque<std::function<void()>> m_logins;
    bool m_loginsEnd = false;
    std::thread m_loginThread;

    // The identity and the room, written by the operations on the main
    // thread and read by OnMessage on the library's threads.
    mutable std::mutex m_identityMutex;
    CLoginInfo m_user;
    std::string m_roomId;

    // Connection state seen through the callbacks; OnDisconnect,
    // OnLoginRsp and OnGroupJoinRsp may run on different library threads.
    std::mutex m_stateMutex;
    bool m_disconnected = false;  // a lost connection not yet followed by a join answer
    int m_loginAnswers = 0;       // login answers since the last successful one
    // The login id of our current login (from its answer); a login notice
    // with another one means that another login replaced ours.
    std::string m_loginId;
};
