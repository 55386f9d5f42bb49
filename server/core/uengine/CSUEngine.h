#pragma once
// The user engine: a fixed number of user modules; every user lives in the
// module its id routes to. The engine is each module's callback and passes
// every report on to its own callback, naming itself as the source.
#include <cstdint>
#include <map>
#include <memory>

#include "uengine/CSUEMod.h"
#include "uengine/CSUEModCb.h"
#include "uengine/CSUEngineCb.h"
#include "uengine/CSUEngineConf.h"
#include "work/CSWModSet.h"

class CSUEngine : public CSUEModCb
{
public:
    CSUEngine(CSUEngineCb* cb, const CSUEngineConf& conf);
    ~CSUEngine() override;

    CSUEngine(const CSUEngine&) = delete;
    CSUEngine& operator=(const CSUEngine&) = delete;

    // Creates the modules, each with its own store when the store is on;
    // -1 (and the reason logged) when a store does not open.
    int Init();
    // Starts the modules in index order; -1 at the first that fails.
    int Start();
    // Stops every module in index order.
    void Stop();
    // Releases every module (their workers must be stopped).
    void Uninit();

    // Broadcasts reach every module. Other nodes go to the module of their
    // key; a lost connection whose user is not known yet (empty key) goes to
    // every module, where it ends whatever binding a login queued before it
    // made. -1 when the node was not queued.
    int PushNode(CSWNodePtr& node);
    void LogNode(const CSWNodePtr& node);

    CSUEModPtr GetMod(uint32_t index);
    // Whether the user has a connection on this server (any thread).
    bool HasUser(const std::string& userId);
    // The user's object, from any thread; -1 when it is not here.
    int GetUser(const std::string& userId, CSUserPtr& out);
    std::map<uint32_t, CSUEModPtr> GetMods() const { return m_mods.All(); }
    const CSUEngineConf& GetConf() const { return m_conf; }

    void OnGroupUserOut(CSUEMod* src, const std::string& groupId, const std::string& userId,
                        const CSUConnPtr& leaving) override;
    void OnGroupUserIn(CSUEMod* src, const std::string& groupId, CSUserPtr& user) override;
    void OnGroupUConnOut(CSUEMod* src, const std::string& userId, uint64_t connId) override;
    void OnGroupUConnIn(CSUEMod* src, const std::string& userId, CSUConnPtr& conn) override;
    void UnsubscribeUser(CSUEMod* src, const std::string& userId) override;
    void SubscribeUser(CSUEMod* src, const std::string& userId) override;
    int PublishUser(CSUEMod* src, const std::string& userId, std::shared_ptr<CZDataBuf>& pkg) override;
    int PublishGroup(CSUEMod* src, const std::string& groupId, std::shared_ptr<CZDataBuf>& pkg) override;
    int PushUserData(CSUEMod* src, const std::string& userId, CNetPkgIdx& idx,
                     std::shared_ptr<CZDataBuf>& pkg) override;
    int PushGroupData(CSUEMod* src, const std::string& groupId, const std::string& userId, CNetPkgIdx& idx,
                      std::shared_ptr<CZDataBuf>& pkg) override;
    int SendPacket(CNetPkgIdx& idx, std::shared_ptr<CNetConn>& conn, std::shared_ptr<CZDataBuf>& pkg,
                   std::shared_ptr<CNetSendRule>& rule) override;
    int SendJoinAnswer(CSUEMod* src, const std::string& groupId, CNetPkgIdx& idx, std::shared_ptr<CNetConn>& conn,
                       std::shared_ptr<CZDataBuf>& pkg, std::shared_ptr<CNetSendRule>& rule) override;
    void PushLoginStatus(CSUEMod* src, CSWNodePtr& node) override;
    void PushLogoutStatus(CSUEMod* src, CSWNodePtr& node) override;
    void DisconnectConn(CSUEMod* src, std::shared_ptr<CNetConn>& conn) override;
    void PushDisconnStatus(CSUEMod* src, CSWNodePtr& node) override;
    void PushGroupJoinStatus(CSUEMod* src, CSWNodePtr& node) override;
    void PushGroupLeaveStatus(CSUEMod* src, CSWNodePtr& node) override;

private:
    CSUEngineCb* m_cb;
    CSUEngineConf m_conf;
    CSWModSet<CSUEMod> m_mods;
};

using CSUEnginePtr = std::shared_ptr<CSUEngine>;
