#include "gengine/CSGEngine.h"

#include "log/CDLogOpt.h"
#include "log/CDbgLog.h"
#include "sig/ECmdType.h"
#include "user/CBorrowedVector.h"
#include "work/SWWorkLog.h"

CSGEngine::CSGEngine(CSGEngineCb* cb, uint32_t modCount, bool threaded)
    : m_cb(cb), m_modCount(modCount), m_threaded(threaded), m_placement(modCount, kGroupShare)
{
}

CSGEngine::~CSGEngine()
{
    Uninit();
}

int CSGEngine::Init()
{
    for (uint32_t i = 0; i < m_modCount; ++i)
        m_mods.Put(i, std::make_shared<CSGEMod>(this, m_threaded, i));
    return 0;
}

int CSGEngine::Start()
{
    return m_mods.StartAll();
}

void CSGEngine::Stop()
{
    m_mods.StopAll();
}

void CSGEngine::Uninit()
{
    m_mods.ReleaseAll(&CSGEMod::ClearQueues);
    m_placement.Clear();
}

CSGEModPtr CSGEngine::GetMod(uint32_t index)
{
    return m_mods.Get(index);
}

bool CSGEngine::HasGroup(const std::string& groupId)
{
    for (auto& kv : m_mods.All()) {
        if (kv.second && kv.second->GetGroups().HasGroup(groupId))
            return true;
    }
    return false;
}

int CSGEngine::PushNode(CSWNodePtr& node)
{
    if (!node)
        return -1;
    switch (node->Type) {
    case SWNType_Net_GData:
        // Accepted also where nobody holds the group: no module gets it.
        if (const std::string* groupId = CSGEMod::DataGroupId(*node)) {
            // A module's push may end this thread's pass (a full queue), and
            // a task run then may push group data again: it gets a list of
            // its own.
            CBorrowedVector<uint32_t> borrowed;
            std::vector<uint32_t>& mods = borrowed.Get();
            m_placement.Modules(*groupId, mods, &node->PlacementSeq);
            node->ServingMods = Mask(mods);
            for (uint32_t index : mods) {
                if (CSGEModPtr mod = m_mods.Get(index))
                    mod->PushNode(node);
            }
        }
        break;
    case SWNType_Group_UserIn: {
        if (node->Key.empty())
            return -1;
        uint32_t index = 0;
        bool added = false;
        if (m_placement.Join(node->Data.GroupId, node->Data.UserId, index, node->PlacementSeq, added) < 0)
            return -1;
        CSGEModPtr mod = m_mods.Get(index);
        if (!mod || mod->PushNode(node) < 0) {
            if (added)
                m_placement.Unjoin(node->Data.GroupId, node->Data.UserId);
            return -1;
        }
        break;
    }
    case SWNType_Group_UserOut: {
        uint32_t index = 0;
        if (node->Key.empty() || m_placement.Leave(node->Data.GroupId, node->Data.UserId, index) < 0)
            return -1;
        CSGEModPtr mod = m_mods.Get(index);
        if (!mod || mod->PushNode(node) < 0)
            return -1;
        break;
    }
    case SWNType_Group_UConnIn:
    case SWNType_Group_UConnOut:
        // A user's groups may live in any module.
        if (node->Key.empty() || m_modCount == 0)
            return -1;
        m_mods.PushEvery(node);
        break;
    default:
        break;
    }
    LogNode(node);
    return 0;
}

uint64_t CSGEngine::Mask(const std::vector<uint32_t>& mods)
{
    uint64_t mask = 0;
    for (uint32_t index : mods) {
        if (index < 64)
            mask |= uint64_t{1} << index;
    }
    return mask;
}

void CSGEngine::LogNode(const CSWNodePtr& node)
{
    // The record is built only when work records are on.
    if (!CDLogOpt::Instance()->IsOn(DLTAG_PROCSWORK, DLLV_INFO))
        return;
    std::shared_ptr<CDbgLog> rec = NewWorkLogRec(*node);
    const CSWNodeData& d = node->Data;
    switch (node->Type) {
    case SWNType_Net_GData:
        rec->PkgIdx = node->PkgIdx;
        switch (static_cast<ECmdType>(node->PkgIdx.Command)) {
        case ECmdType::GroupJoin_Nty:
        case ECmdType::GroupLeave_Nty:
            rec->Text = node->PkgIdx.Command == static_cast<uint16_t>(ECmdType::GroupJoin_Nty) ? "Group Join Nty!"
                                                                                               : "Group Leave Nty!";
            rec->UserId = d.UserId;
            rec->RecvId = d.GroupId;
            break;
        case ECmdType::Message:
            rec->Text = "Group Message!";
            if (d.Message) {
                rec->UserId = d.Message->SenderId;
                rec->RecvId = d.Message->RecverId;
                rec->MsgId = d.Message->MsgId;
                if (!d.Message->BMsgBinary)
                    rec->MsgContent = d.Message->Content;
            }
            break;
        default:
            break;
        }
        break;
    case SWNType_Group_UserIn:
    case SWNType_Group_UserOut:
        rec->Text = node->Type == SWNType_Group_UserIn ? "Group User In!" : "Group User Out!";
        rec->UserId = d.UserId;
        rec->GroupId = d.GroupId;
        break;
    case SWNType_Group_UConnIn:
        rec->Text = "Group UConn In!";
        rec->UserId = d.UserId;
        if (d.UConn && d.UConn->Conn)
            rec->ConnId = d.UConn->Conn->GetConnId();
        break;
    case SWNType_Group_UConnOut:
        rec->Text = "Group UConn Out!";
        rec->UserId = d.UserId;
        rec->ConnId = d.ConnId;
        break;
    default:
        return;
    }
    CDLogOpt::Instance()->Write(rec);
}

uint64_t CSGEngine::ServingMods(const std::string& groupId) const
{
    std::vector<uint32_t> mods;
    m_placement.Modules(groupId, mods);
    return Mask(mods);
}

void CSGEngine::OnGroupGone(CSGEMod*, const std::string& groupId)
{
    std::lock_guard<std::mutex> lock(m_reportMtx);
    if (m_cb)
        m_cb->OnGroupGone(this, groupId);
}

void CSGEngine::OnGroupExist(CSGEMod*, const std::string& groupId)
{
    std::lock_guard<std::mutex> lock(m_reportMtx);
    if (m_cb)
        m_cb->OnGroupExist(this, groupId);
}

int CSGEngine::OnSendPacket(CNetPkgIdx& idx, std::shared_ptr<CNetConn>& conn, std::shared_ptr<CZDataBuf>& pkg,
                            std::shared_ptr<CNetSendRule>& rule)
{
    return m_cb ? m_cb->OnSendPacket(idx, conn, pkg, rule) : -1;
}
