#include "uengine/CSUEngine.h"

#include "config/CConfig.h"
#include "log/CDLogOpt.h"
#include "log/CDbgLog.h"
#include "node/SWKeyRoute.h"
#include "sig/ECmdType.h"

CSUEngine::CSUEngine(CSUEngineCb* cb, const CSUEngineConf& conf) : m_cb(cb), m_conf(conf) {}

CSUEngine::~CSUEngine()
{
    Uninit();
}

int CSUEngine::Init()
{
    const bool useStore = CConfig::GetInstance()->EnableDBEngine && m_conf.StoreMaker;
    for (uint32_t i = 0; i < m_conf.ModCount; ++i) {
        CSUStorePtr store;
        if (useStore) {
            store = m_conf.StoreMaker();
            if (!store || store->Init() < 0)
                continue;
        }
        m_mods[i] = std::make_shared<CSUEMod>(this, m_conf.BThread, m_conf.BStatusNode, i, store);
    }
    return 0;
}

int CSUEngine::Start()
{
    for (auto& kv : m_mods) {
        if (kv.second && kv.second->Start() < 0)
            return -1;
    }
    return 0;
}

void CSUEngine::Stop()
{
    for (auto& kv : m_mods) {
        if (kv.second)
            kv.second->Stop();
    }
}

void CSUEngine::Uninit()
{
    for (auto& kv : m_mods) {
        if (kv.second)
            kv.second->Uninit();
    }
    m_mods.clear();
}

CSUEModPtr CSUEngine::GetMod(uint32_t index)
{
    auto it = m_mods.find(index);
    return it == m_mods.end() ? nullptr : it->second;
}

int CSUEngine::PushNode(CSWNodePtr& node)
{
    if (!node)
        return -1;
    const bool everyModule =
        node->Type == SWNType_Net_BData || (node->Type == SWNType_Net_Disconn && node->Key.empty() && node->Conn);
    if (everyModule) {
        for (auto& kv : m_mods) {
            if (kv.second)
                kv.second->PushNode(node);
        }
        LogNode(node);
        return 0;
    }
    uint32_t index = 0;
    if (SWKeyIndex(node->Key, m_conf.ModCount, index) < 0)
        return -1;
    CSUEModPtr mod = GetMod(index);
    if (!mod || mod->PushNode(node) < 0)
        return -1;
    LogNode(node);
    return 0;
}

void CSUEngine::LogNode(const CSWNodePtr& node)
{
    auto rec = std::make_shared<CDbgLog>();
    rec->Tag = DLTAG_PROCSWORK;
    rec->Level = DLLV_INFO;
    rec->Code = 0;
    rec->Text.clear();
    rec->WorkType = node->Type;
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
        if (node->Conn) {
            rec->ConnId = node->Conn->GetConnId();
            rec->NetProto = static_cast<uint32_t>(node->Conn->GetNetProto());
            rec->PeerAddr = node->Conn->GetPeerAddr();
        }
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
        if (node->Conn) {
            rec->ConnId = node->Conn->GetConnId();
            rec->NetProto = static_cast<uint32_t>(node->Conn->GetNetProto());
            rec->PeerAddr = node->Conn->GetPeerAddr();
        }
        break;
    default:
        return;
    }
    CDLogOpt::Instance()->Write(rec);
}

void CSUEngine::OnGroupUserOut(CSUEMod*, const std::string& groupId, const std::string& userId)
{
    if (m_cb)
        m_cb->OnGroupUserOut(this, groupId, userId);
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
