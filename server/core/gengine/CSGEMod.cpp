#include "gengine/CSGEMod.h"

#include <set>

#include "log/CDLogOpt.h"
#include "node/SWSendRule.h"
#include "sig/ECmdType.h"
#include "sig/SigEnums.h"

CSGEMod::CSGEMod(CSGEModCb* cb, bool threaded, uint32_t index) : m_cb(cb), m_threaded(threaded), m_index(index) {}

CSGEMod::~CSGEMod()
{
    Stop();
    ClearQueues();
}

int CSGEMod::SendPacket(CNetPkgIdx& idx, std::shared_ptr<CNetConn>& conn, std::shared_ptr<CZDataBuf>& pkg,
                        std::shared_ptr<CNetSendRule>& rule)
{
    if (!m_cb)
        return -1;
    return m_cb->OnSendPacket(idx, conn, pkg, rule);
}

int CSGEMod::Start()
{
    if (!m_threaded || m_thread.joinable())
        return 0;
    m_running = true;
    m_thread = std::thread(&CSGEMod::ThreadProc, this);
    LogInfo("SGEMod Thread Start!(" + std::to_string(m_index) + ")");
    return 0;
}

void CSGEMod::Stop()
{
    if (!m_threaded)
        return;
    m_running = false;
    if (m_thread.joinable()) {
        m_cond.Broadcast();
        m_thread.join();
        LogInfo("SGEMod Thread Stop!(" + std::to_string(m_index) + ")");
    }
}

void CSGEMod::ClearQueues()
{
    std::list<CSWNodePtr> dropRead;
    std::list<CSWNodePtr> dropWrite;
    std::lock_guard<std::mutex> lock(m_listMtx);
    dropRead.swap(m_readList);
    dropWrite.swap(m_writeList);
    m_readCount = 0;
}

int CSGEMod::PushNode(CSWNodePtr& node)
{
    if (!m_threaded)
        return ProcessNode(node);
    std::lock_guard<std::mutex> lock(m_listMtx);
    m_writeList.push_back(node);
    m_cond.Broadcast();
    return 0;
}

int CSGEMod::PopNode(CSWNodePtr& out)
{
    if (m_readList.empty()) {
        std::lock_guard<std::mutex> lock(m_listMtx);
        if (m_writeList.empty())
            return -1;
        m_readList.swap(m_writeList);
        m_readCount = m_readList.size();
    }
    out = std::move(m_readList.front());
    m_readList.pop_front();
    --m_readCount;
    return 0;
}

size_t CSGEMod::QueuedCount()
{
    std::lock_guard<std::mutex> lock(m_listMtx);
    return m_readCount + m_writeList.size();
}

void CSGEMod::ThreadProc(CSGEMod* mod)
{
    if (mod)
        mod->Run();
}

void CSGEMod::Run()
{
    while (m_running) {
        m_cond.WaitFor(50);
        while (m_running) {
            CSWNodePtr node;
            if (PopNode(node) < 0 || !node)
                break;
            ProcessNode(node);
        }
    }
}

int CSGEMod::ProcessNode(CSWNodePtr& node)
{
    if (!node)
        return 0;
    CSWNodeData& d = node->Data;
    switch (node->Type) {
    case SWNType_Net_GData:
        ProcessGroupData(node);
        break;
    case SWNType_Group_UserIn:
        if (d.User) {
            // Added to what the user's group connections hold already: they
            // serve every group of the user in this module.
            for (auto& kv : d.GroupConns) {
                CSUConnPtr conn = kv.second;
                if (conn)
                    d.User->GroupConns.AddConn(conn);
            }
            d.GroupConns.clear();
            m_groups.AddUser(d.GroupId, d.User);
        }
        if (m_groups.HasGroup(d.GroupId) && m_cb)
            m_cb->OnGroupExist(this, d.GroupId);
        break;
    case SWNType_Group_UserOut:
        m_groups.DelUser(d.GroupId, d.UserId);
        if (!m_groups.HasGroup(d.GroupId) && m_cb)
            m_cb->OnGroupGone(this, d.GroupId);
        break;
    case SWNType_Group_UConnIn:
        for (const auto& group : m_groups.Snapshot()) {
            CSUConnPtr conn = d.UConn;
            group->AddUserConn(d.UserId, conn);
        }
        break;
    case SWNType_Group_UConnOut:
        for (const auto& group : m_groups.Snapshot())
            group->DelUserConn(d.UserId, d.ConnId);
        break;
    default:
        break;
    }
    return 0;
}

int CSGEMod::ProcessGroupData(CSWNodePtr& node)
{
    std::set<std::string> excluded;
    std::string groupId;
    switch (static_cast<ECmdType>(node->PkgIdx.Command)) {
    case ECmdType::GroupJoin_Nty:
    case ECmdType::GroupLeave_Nty:
        excluded.insert(node->Data.UserId);
        groupId = node->Data.GroupId;
        break;
    case ECmdType::Message: {
        const std::shared_ptr<CSigMessage>& msg = node->Data.Message;
        if (!msg || msg->MsgType != static_cast<uint32_t>(EMsgType::MsgGroup))
            return 0;
        if (!msg->BSendSelf)
            excluded.insert(msg->SenderId);
        groupId = msg->RecverId;
        break;
    }
    default:
        return 0;
    }
    // The node is shared by every module: each sends with its own copy of
    // the identity, whose connection id the sends overwrite.
    CNetPkgIdx idx = node->PkgIdx;
    std::shared_ptr<CNetSendRule> rule = MakeSendRule(idx);
    std::shared_ptr<CZDataBuf> pkg = node->Data.Packet;
    m_groups.SendToGroup(groupId, idx, pkg, rule, excluded);
    return 0;
}
