#include "uengine/CSUEngine.h"

#include "config/CConfig.h"
#include "log/CDLogOpt.h"
#include "log/CDbgLog.h"
#include "node/SWKeyRoute.h"
#include "sig/ECmdType.h"
#include "work/SWWorkLog.h"

CSUEngine::CSUEngine(CSUEngineCb* cb, const CSUEngineConf& conf) : m_cb(cb), m_conf(conf) {}

CSUEngine::~CSUEngine()
{
    Uninit();
}

int CSUEngine::Init()
{
    const bool useStore = CConfig::GetInstance()->EnableDBEngine && m_conf.StoreMaker;
    // A module without its store would refuse every user whose id routes to
    // it, so a store that does not open fails the whole engine.
    for (uint32_t i = 0; i < m_conf.ModCount; ++i) {
        CSUStorePtr store;
        if (useStore) {
            store = m_conf.StoreMaker();
            if (!store || store->Init() < 0) {
                LogError("SUEMod Store Init Failed!(" + std::to_string(i) + ")");
                return -1;
            }
        }
        auto mod = std::make_shared<CSUEMod>(this, m_conf.BThread, m_conf.BStatusNode, i, store);
        mod->SetSharedGroups(m_conf.SharedGroups);
        m_mods.Put(i, mod);
    }
    return 0;
}

int CSUEngine::Start()
{
    return m_mods.StartAll();
}

void CSUEngine::Stop()
{
    m_mods.StopAll();
}

void CSUEngine::Uninit()
{
    m_mods.ReleaseAll(&CSUEMod::Uninit);
}

CSUEModPtr CSUEngine::GetMod(uint32_t index)
{
    return m_mods.Get(index);
}

bool CSUEngine::HasUser(const std::string& userId)
{
    uint32_t index = 0;
    if (SWKeyIndex(userId, m_conf.ModCount, index) < 0)
        return false;
    CSUEModPtr mod = m_mods.Get(index);
    return mod && mod->GetUsers().HasUser(userId);
}

int CSUEngine::GetUser(const std::string& userId, CSUserPtr& out)
{
    uint32_t index = 0;
    if (SWKeyIndex(userId, m_conf.ModCount, index) < 0)
        return -1;
    CSUEModPtr mod = m_mods.Get(index);
    return mod ? mod->GetUsers().GetUser(userId, out) : -1;
}

int CSUEngine::PushNode(CSWNodePtr& node)
{
    if (!node)
        return -1;
    const bool everyModule =
        node->Type == SWNType_Net_BData || (node->Type == SWNType_Net_Disconn && node->Key.empty() && node->Conn);
    if (everyModule)
        m_mods.PushEvery(node);
    else if (m_mods.PushByKey(node, m_conf.ModCount) < 0)
        return -1;
    LogNode(node);
    return 0;
}

void CSUEngine::LogNode(const CSWNodePtr& node)
{
    // The record is built only when work records are on.
    if (!CDLogOpt::Instance()->IsOn(DLTAG_PROCSWORK, DLLV_INFO))
        return;
    std::shared_ptr<CDbgLog> rec = NewWorkLogRec(*node);
    switch (node->Type) {
    case SWNType_Net_UData: {
        rec->PkgIdx = node->PkgIdx;
        const uint16_t cmd = node->PkgIdx.Command;
        if (cmd >= 1 && cmd <= 8) {
            rec->UserId = node->Key;
            rec->RecvId = node->Key;
        } else if (cmd == static_cast<uint16_t>(ECmdType::Message) && node->Data.Message) {
            const CSigMessage& msg = *node->Data.Message;
            rec->UserId = msg.SenderId;
            rec->RecvId = msg.RecverId;
            rec->MsgId = msg.MsgId;
            if (!msg.BMsgBinary)
                rec->MsgContent = msg.Content;
        }
        if (node->Conn)
            SetWorkLogConn(*rec, *node->Conn);
        break;
    }
    case SWNType_Net_BData:
        rec->Text = "Broadcast Message!";
        rec->UserId = node->Key;
        rec->PkgIdx = node->PkgIdx;
        break;
    case SWNType_Net_Disconn:
        rec->Text = "User Disconn!";
        rec->UserId = node->Key;
        if (node->Conn)
            SetWorkLogConn(*rec, *node->Conn);
        break;
    default:
        return;
    }
    CDLogOpt::Instance()->Write(rec);
}

void CSUEngine::OnGroupUserOut(CSUEMod*, const std::string& groupId, const std::string& userId,
                               const CSUConnPtr& leaving)
{
    if (m_cb)
        m_cb->OnGroupUserOut(this, groupId, userId, leaving);
    else if (leaving)
        leaving->ReleaseLeft(groupId);
}

void CSUEngine::OnGroupUserIn(CSUEMod*, const std::string& groupId, CSUserPtr& user)
{
    if (m_cb)
        m_cb->OnGroupUserIn(this, groupId, user);
}

void CSUEngine::OnGroupUConnOut(CSUEMod*, const std::string& userId, uint64_t connId)
{
    if (m_cb)
        m_cb->OnGroupUConnOut(this, userId, connId);
}

void CSUEngine::OnGroupUConnIn(CSUEMod*, const std::string& userId, CSUConnPtr& conn)
{
    if (m_cb)
        m_cb->OnGroupUConnIn(this, userId, conn);
}

void CSUEngine::UnsubscribeUser(CSUEMod*, const std::string& userId)
{
    if (m_cb)
        m_cb->UnsubscribeUser(this, userId);
}

void CSUEngine::SubscribeUser(CSUEMod*, const std::string& userId)
{
    if (m_cb)
        m_cb->SubscribeUser(this, userId);
}

int CSUEngine::PublishUser(CSUEMod*, const std::string& userId, std::shared_ptr<CZDataBuf>& pkg)
{
    return m_cb ? m_cb->PublishUser(this, userId, pkg) : -1;
}

int CSUEngine::PublishGroup(CSUEMod*, const std::string& groupId, std::shared_ptr<CZDataBuf>& pkg)
{
    return m_cb ? m_cb->PublishGroup(this, groupId, pkg) : -1;
}

int CSUEngine::PushUserData(CSUEMod*, const std::string& userId, CNetPkgIdx& idx, std::shared_ptr<CZDataBuf>& pkg)
{
    return m_cb ? m_cb->PushUserData(this, userId, idx, pkg) : -1;
}

int CSUEngine::PushGroupData(CSUEMod*, const std::string& groupId, const std::string& userId, CNetPkgIdx& idx,
                             std::shared_ptr<CZDataBuf>& pkg)
{
    return m_cb ? m_cb->PushGroupData(this, groupId, userId, idx, pkg) : -1;
}

int CSUEngine::SendPacket(CNetPkgIdx& idx, std::shared_ptr<CNetConn>& conn, std::shared_ptr<CZDataBuf>& pkg,
                          std::shared_ptr<CNetSendRule>& rule)
{
    return m_cb ? m_cb->SendPacket(idx, conn, pkg, rule) : -1;
}

int CSUEngine::SendJoinAnswer(CSUEMod*, const std::string& groupId, CNetPkgIdx& idx,
                              std::shared_ptr<CNetConn>& conn, std::shared_ptr<CZDataBuf>& pkg,
                              std::shared_ptr<CNetSendRule>& rule)
{
    return m_cb ? m_cb->SendJoinAnswer(this, groupId, idx, conn, pkg, rule) : -1;
}

void CSUEngine::PushLoginStatus(CSUEMod*, CSWNodePtr& node)
{
    if (m_cb)
        m_cb->PushLoginStatus(this, node);
}

void CSUEngine::PushLogoutStatus(CSUEMod*, CSWNodePtr& node)
{
    if (m_cb)
        m_cb->PushLogoutStatus(this, node);
}

void CSUEngine::DisconnectConn(CSUEMod*, std::shared_ptr<CNetConn>& conn)
{
    if (m_cb)
        m_cb->DisconnectConn(this, conn);
}

void CSUEngine::PushDisconnStatus(CSUEMod*, CSWNodePtr& node)
{
    if (m_cb)
        m_cb->PushDisconnStatus(this, node);
}

void CSUEngine::PushGroupJoinStatus(CSUEMod*, CSWNodePtr& node)
{
    if (m_cb)
        m_cb->PushGroupJoinStatus(this, node);
}

void CSUEngine::PushGroupLeaveStatus(CSUEMod*, CSWNodePtr& node)
{
    if (m_cb)
        m_cb->PushGroupLeaveStatus(this, node);
}
