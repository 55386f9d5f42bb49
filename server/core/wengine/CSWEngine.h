#pragma once
// The work engine: routes work nodes by kind to the user engine and the
// group engine, turns the user modules' membership reports into group-side
// nodes, and passes every other report on to the server. It keeps no table
// and no thread of its own.
#include <cstdint>
#include <memory>
#include <string>

#include <event2/event.h>

#include "flow/CBGAttrMgrCb.h"
#include "gengine/CSGEngine.h"
#include "gengine/CSGEngineCb.h"
#include "uengine/CSUEngine.h"
#include "uengine/CSUEngineCb.h"
#include "wengine/CSWEngineCb.h"
#include "wengine/CSWEngineConf.h"

class CSWEngine : public CSUEngineCb, public CSGEngineCb, public CBGAttrMgrCb
{
public:
    CSWEngine(event_base* base, CSWEngineCb* cb, const CSWEngineConf& conf);
    ~CSWEngine() override;

    CSWEngine(const CSWEngine&) = delete;
    CSWEngine& operator=(const CSWEngine&) = delete;

    // Registers with flow control (limits from the configuration), creates
    // the user and group engines; -1 when one fails.
    int Init();
    int Start();
    // Stops every user module, then every group module.
    void Stop();
    void Uninit();

    // Group data to the group engine; user data, broadcasts and lost
    // connections to the user engine; -1 for any other kind.
    int PushNode(CSWNodePtr& node);
    // Answers a role set on the calling thread; 0.
    int SetGUserRole(CNetPkgIdx& idx, std::shared_ptr<CNetConn>& conn, std::shared_ptr<CSigGURoleSetReq>& req);

    const CSUEnginePtr& GetUserEngine() const { return m_userEngine; }
    const CSGEnginePtr& GetGroupEngine() const { return m_groupEngine; }
    event_base* GetBase() const { return m_base; }

    // ---- user engine ----
    void OnGroupUserOut(CSUEngine* src, const std::string& groupId, const std::string& userId,
                        const CSUConnPtr& leaving) override;
    void OnGroupUserIn(CSUEngine* src, const std::string& groupId, CSUserPtr& user) override;
    void OnGroupUConnOut(CSUEngine* src, const std::string& userId, uint64_t connId) override;
    void OnGroupUConnIn(CSUEngine* src, const std::string& userId, CSUConnPtr& conn) override;
    void UnsubscribeUser(CSUEngine* src, const std::string& userId) override;
    void SubscribeUser(CSUEngine* src, const std::string& userId) override;
    int PublishUser(CSUEngine* src, const std::string& userId, std::shared_ptr<CZDataBuf>& pkg) override;
    int PublishGroup(CSUEngine* src, const std::string& groupId, std::shared_ptr<CZDataBuf>& pkg) override;
    int PushUserData(CSUEngine* src, const std::string& userId, CNetPkgIdx& idx,
                     std::shared_ptr<CZDataBuf>& pkg) override;
    int PushGroupData(CSUEngine* src, const std::string& groupId, const std::string& userId, CNetPkgIdx& idx,
                      std::shared_ptr<CZDataBuf>& pkg) override;
    int SendPacket(CNetPkgIdx& idx, std::shared_ptr<CNetConn>& conn, std::shared_ptr<CZDataBuf>& pkg,
                   std::shared_ptr<CNetSendRule>& rule) override;
    int SendJoinAnswer(CSUEngine* src, const std::string& groupId, CNetPkgIdx& idx, std::shared_ptr<CNetConn>& conn,
                       std::shared_ptr<CZDataBuf>& pkg, std::shared_ptr<CNetSendRule>& rule) override;
    void PushLoginStatus(CSUEngine* src, CSWNodePtr& node) override;
    void PushLogoutStatus(CSUEngine* src, CSWNodePtr& node) override;
    void DisconnectConn(CSUEngine* src, std::shared_ptr<CNetConn>& conn) override;
    void PushDisconnStatus(CSUEngine* src, CSWNodePtr& node) override;
    void PushGroupJoinStatus(CSUEngine* src, CSWNodePtr& node) override;
    void PushGroupLeaveStatus(CSUEngine* src, CSWNodePtr& node) override;

    // ---- group engine ----
    void OnGroupGone(CSGEngine* src, const std::string& groupId) override;
    void OnGroupExist(CSGEngine* src, const std::string& groupId) override;
    int OnSendPacket(CNetPkgIdx& idx, std::shared_ptr<CNetConn>& conn, std::shared_ptr<CZDataBuf>& pkg,
                     std::shared_ptr<CNetSendRule>& rule) override;

    // ---- flow control ----
    void PushGroupUserCount(CBGAttr* attr, const std::string& groupId, uint32_t count) override;

private:
    int PushGroupNode(CSWNodePtr& node);

    event_base* m_base;
    CSWEngineCb* m_cb;
    CSWEngineConf m_conf;
    CSUEnginePtr m_userEngine;
    CSGEnginePtr m_groupEngine;
};

using CSWEnginePtr = std::shared_ptr<CSWEngine>;
