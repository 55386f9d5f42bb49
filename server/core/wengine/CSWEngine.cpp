#include "wengine/CSWEngine.h"

#include "config/CConfig.h"
#include "flow/CBGAttrMgr.h"

CSWEngine::CSWEngine(event_base* base, CSWEngineCb* cb, const CSWEngineConf& conf)
    : m_base(base), m_cb(cb), m_conf(conf)
{
}

CSWEngine::~CSWEngine()
{
    Uninit();
}

int CSWEngine::Init()
{
    const CConfig* conf = CConfig::GetInstance();
    CBGAttrMgr::Instance()->Init(static_cast<CBGAttrMgrCb*>(this), m_base, conf->GMsgCountPerInterval,
                                 conf->GUserCountThreshold);
    m_userEngine = std::make_shared<CSUEngine>(static_cast<CSUEngineCb*>(this), m_conf.UserConf);
    if (m_userEngine->Init() < 0)
        return -1;
    m_groupEngine = std::make_shared<CSGEngine>(static_cast<CSGEngineCb*>(this), m_conf.GroupConf.ModCount,
                                                m_conf.GroupConf.BThread);
    if (m_groupEngine->Init() < 0)
        return -1;
    return 0;
}

int CSWEngine::Start()
{
    if (!m_userEngine || m_userEngine->Start() < 0)
        return -1;
    if (!m_groupEngine || m_groupEngine->Start() < 0)
        return -1;
    return 0;
}

void CSWEngine::Stop()
{
    if (m_userEngine)
        m_userEngine->Stop();
    if (m_groupEngine)
        m_groupEngine->Stop();
}

void CSWEngine::Uninit()
{
    // Flow control first: releasing its attributes waits for a count push
    // that may be running on the loop, which ends in this engine.
    if (m_userEngine || m_groupEngine)
        CBGAttrMgr::Instance()->Uninit();
    if (m_userEngine) {
        m_userEngine->Uninit();
        m_userEngine.reset();
    }
    if (m_groupEngine) {
        m_groupEngine->Uninit();
        m_groupEngine.reset();
    }
}

int CSWEngine::PushNode(CSWNodePtr& node)
{
    if (!node)
        return -1;
    switch (node->Type) {
    case SWNType_Net_GData:
        return m_groupEngine ? m_groupEngine->PushNode(node) : -1;
    case SWNType_Net_UData:
    case SWNType_Net_BData:
    case SWNType_Net_Disconn:
        return m_userEngine ? m_userEngine->PushNode(node) : -1;
    default:
        return -1;
    }
}

int CSWEngine::SetGUserRole(CNetPkgIdx& idx, std::shared_ptr<CNetConn>& conn, std::shared_ptr<CSigGURoleSetReq>& req)
{
    if (!req)
        return 0;
    auto rsp = std::make_shared<CSigGURoleSetRsp>();
    if (CBGAttrMgr::Instance()->SetUserRole(req->GroupId, req->UserId, req->RoleLevel) < 0) {
        rsp->Code = 2;
        rsp->EMsg = "Do not exist!";
    }
    rsp->OperId = req->OperId;
    rsp->UserId = req->UserId;
    rsp->GroupId = req->GroupId;
    rsp->RoleLevel = req->RoleLevel;
    if (m_cb)
        m_cb->SendGURoleSetRsp(this, idx, conn, rsp);
    return 0;
}

int CSWEngine::PushGroupNode(CSWNodePtr& node)
{
    return m_groupEngine ? m_groupEngine->PushNode(node) : -1;
}

void CSWEngine::OnGroupUserOut(CSUEngine*, const std::string& groupId, const std::string& userId,
                               const CSUConnPtr& leaving)
{
    auto node = std::make_shared<CSWNode>(SWNType_Group_UserOut, userId);
    node->Data.UserId = userId;
    node->Data.GroupId = groupId;
    node->Data.UConn = leaving;
    // Served, the departure releases the leaving connection; not queued,
    // nothing would.
    if (PushGroupNode(node) < 0 && leaving)
        leaving->ReleaseLeft(groupId);
}

void CSWEngine::OnGroupUserIn(CSUEngine*, const std::string& groupId, CSUserPtr& user)
{
    if (!user)
        return;
    auto node = std::make_shared<CSWNode>(SWNType_Group_UserIn, user->UserId);
    node->Data.UserId = user->UserId;
    node->Data.GroupId = groupId;
    node->Data.User = user;
    user->Conns.GetGroupConns(groupId, node->Data.GroupConns);
    PushGroupNode(node);
}

void CSWEngine::OnGroupUConnOut(CSUEngine*, const std::string& userId, uint64_t connId)
{
    auto node = std::make_shared<CSWNode>(SWNType_Group_UConnOut, userId);
    node->Data.UserId = userId;
    node->Data.ConnId = connId;
    PushGroupNode(node);
}

void CSWEngine::OnGroupUConnIn(CSUEngine*, const std::string& userId, CSUConnPtr& conn)
{
    auto node = std::make_shared<CSWNode>(SWNType_Group_UConnIn, userId);
    node->Data.UserId = userId;
    node->Data.UConn = conn;
    PushGroupNode(node);
}

void CSWEngine::UnsubscribeUser(CSUEngine*, const std::string& userId)
{
    if (m_cb)
        m_cb->UnsubscribeUser(this, userId);
}

void CSWEngine::SubscribeUser(CSUEngine*, const std::string& userId)
{
    if (m_cb)
        m_cb->SubscribeUser(this, userId);
}

int CSWEngine::PublishUser(CSUEngine*, const std::string& userId, std::shared_ptr<CZDataBuf>& pkg)
{
    return m_cb ? m_cb->PublishUser(this, userId, pkg) : -1;
}

int CSWEngine::PublishGroup(CSUEngine*, const std::string& groupId, std::shared_ptr<CZDataBuf>& pkg)
{
    return m_cb ? m_cb->PublishGroup(this, groupId, pkg) : -1;
}

int CSWEngine::PushUserData(CSUEngine*, const std::string& userId, CNetPkgIdx& idx, std::shared_ptr<CZDataBuf>& pkg)
{
    auto node = std::make_shared<CSWNode>(SWNType_Net_UData, userId);
    node->PkgIdx = idx;
    node->Data.UserId = userId;
    node->Data.Packet = pkg;
    return m_userEngine ? m_userEngine->PushNode(node) : -1;
}

int CSWEngine::PushGroupData(CSUEngine*, const std::string& groupId, const std::string& userId, CNetPkgIdx& idx,
                             std::shared_ptr<CZDataBuf>& pkg)
{
    auto node = std::make_shared<CSWNode>(SWNType_Net_GData, userId);
    node->PkgIdx = idx;
    node->Data.UserId = userId;
    node->Data.GroupId = groupId;
    node->Data.Packet = pkg;
    return PushGroupNode(node);
}

int CSWEngine::SendPacket(CNetPkgIdx& idx, std::shared_ptr<CNetConn>& conn, std::shared_ptr<CZDataBuf>& pkg,
                          std::shared_ptr<CNetSendRule>& rule)
{
    return m_cb ? m_cb->SendByNetCache(idx, conn, pkg, rule) : -1;
}

int CSWEngine::SendJoinAnswer(CSUEngine*, const std::string& groupId, CNetPkgIdx& idx,
                              std::shared_ptr<CNetConn>& conn, std::shared_ptr<CZDataBuf>& pkg,
                              std::shared_ptr<CNetSendRule>& rule)
{
    return m_cb ? m_cb->SendAfterGroupChannel(this, groupId, idx, conn, pkg, rule) : -1;
}

void CSWEngine::PushLoginStatus(CSUEngine*, CSWNodePtr& node)
{
    if (m_cb)
        m_cb->PushLoginStatus(this, node);
}

void CSWEngine::PushLogoutStatus(CSUEngine*, CSWNodePtr& node)
{
    if (m_cb)
        m_cb->PushLogoutStatus(this, node);
}

void CSWEngine::DisconnectConn(CSUEngine*, std::shared_ptr<CNetConn>& conn)
{
    if (m_cb)
        m_cb->DisconnectConn(this, conn);
}

void CSWEngine::PushDisconnStatus(CSUEngine*, CSWNodePtr& node)
{
    if (m_cb)
        m_cb->PushDisconnStatus(this, node);
}

void CSWEngine::PushGroupJoinStatus(CSUEngine*, CSWNodePtr& node)
{
    if (m_cb)
        m_cb->PushGroupJoinStatus(this, node);
}

void CSWEngine::PushGroupLeaveStatus(CSUEngine*, CSWNodePtr& node)
{
    if (m_cb)
        m_cb->PushGroupLeaveStatus(this, node);
}

void CSWEngine::OnGroupGone(CSGEngine*, const std::string& groupId)
{
    if (m_cb)
        m_cb->UnsubscribeGroup(this, groupId);
}

void CSWEngine::OnGroupExist(CSGEngine*, const std::string& groupId)
{
    if (m_cb)
        m_cb->SubscribeGroup(this, groupId);
}

int CSWEngine::OnSendPacket(CNetPkgIdx& idx, std::shared_ptr<CNetConn>& conn, std::shared_ptr<CZDataBuf>& pkg,
                            std::shared_ptr<CNetSendRule>& rule)
{
    return m_cb ? m_cb->SendByNetCache(idx, conn, pkg, rule) : -1;
}

void CSWEngine::PushGroupUserCount(CBGAttr*, const std::string& groupId, uint32_t count)
{
    if (m_cb)
        m_cb->PushGroupUserCount(this, groupId, count);
}
