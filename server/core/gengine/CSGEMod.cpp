#include "gengine/CSGEMod.h"

#include "node/SWSendRule.h"
#include "sig/ECmdType.h"
#include "sig/SigEnums.h"

namespace {

// The group a group data node is for and the one user it skips (null:
// none); false when it is for nobody (not a notice, or a message of
// another kind). Both point into the node. Runs on the pushing thread for
// every group message, so it copies nothing.
bool GroupDataTarget(const CSWNode& node, const std::string*& groupId, const std::string*& excluded)
{
    excluded = nullptr;
    switch (static_cast<ECmdType>(node.PkgIdx.Command)) {
    case ECmdType::GroupJoin_Nty:
    case ECmdType::GroupLeave_Nty:
        excluded = &node.Data.UserId;
        groupId = &node.Data.GroupId;
        return true;
    case ECmdType::Message: {
        const std::shared_ptr<CSigMessage>& msg = node.Data.Message;
        if (!msg || msg->MsgType != static_cast<uint32_t>(EMsgType::MsgGroup))
            return false;
        if (!msg->BSendSelf)
            excluded = &msg->SenderId;
        groupId = &msg->RecverId;
        return true;
    }
    default:
        return false;
    }
}

}  // namespace

CSGEMod::CSGEMod(CSGEModCb* cb, bool threaded, uint32_t index) : CSWMod(threaded, index, "SGEMod"), m_cb(cb) {}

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

bool CSGEMod::OnQueue(const CSWNodePtr& node)
{
    if (!node)
        return true;
    switch (node->Type) {
    case SWNType_Group_UserIn:
        ++m_arrivals[node->Data.GroupId];
        return true;
    case SWNType_Net_GData: {
        // A stopped module keeps whatever it is given for a restart or for
        // ClearQueues; there is no worker to spare.
        if (!IsRunning())
            return true;
        // Groups come into being only through a member's arrival: with none
        // queued and the group not held, serving the node would send nothing.
        const std::string* groupId = nullptr;
        const std::string* excluded = nullptr;
        if (!GroupDataTarget(*node, groupId, excluded))
            return false;
        return m_arrivals.count(*groupId) != 0 || m_groups.HasGroup(*groupId);
    }
    default:
        return true;
    }
}

const std::string* CSGEMod::DataGroupId(const CSWNode& node)
{
    const std::string* groupId = nullptr;
    const std::string* excluded = nullptr;
    return GroupDataTarget(node, groupId, excluded) ? groupId : nullptr;
}

bool CSGEMod::IsQueuedAnyway(const CSWNodePtr& node)
{
    // Group data for a group with members placed here when the node was
    // pushed is queued whatever arrivals are pending. (Should a member's
    // arrival come later, or the group have gone meanwhile, serving the node
    // sends nothing.)
    return node && node->Type == SWNType_Net_GData && GetIndex() < 64 && ((node->ServingMods >> GetIndex()) & 1u) != 0;
}

bool CSGEMod::MayGather(const CSWNodePtr& node) const
{
    // Group data ends in writes to members and hands nothing on, so its
    // hand-over can wait for the end of a network thread's pass. A member's
    // arrival or departure is not gathered: group data other threads push
    // is judged against it.
    return node->Type == SWNType_Net_GData;
}

void CSGEMod::OnQueueCleared()
{
    m_arrivals.clear();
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
            // serve every group of the user, whichever module it lives in.
            for (auto& kv : d.GroupConns) {
                CSUConnPtr conn = kv.second;
                if (conn)
                    d.User->GroupConns.AddConn(conn);
            }
            d.GroupConns.clear();
            m_groups.AddUser(d.GroupId, d.User, node->PlacementSeq);
        }
        if (m_groups.HasGroup(d.GroupId) && m_cb)
            m_cb->OnGroupExist(this, d.GroupId);
        if (IsThreaded()) {
            // Only now, with the member in the table, may group data for
            // the group be left out on the strength of the table alone.
            std::lock_guard<std::mutex> lock(QueueMutex());
            auto it = m_arrivals.find(d.GroupId);
            if (it != m_arrivals.end() && --it->second == 0)
                m_arrivals.erase(it);
        }
        break;
    case SWNType_Group_UserOut:
        m_groups.DelUser(d.GroupId, d.UserId);
        // Everything handed over before the departure has been served.
        if (d.UConn)
            d.UConn->ReleaseLeft(d.GroupId);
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
    const std::string* groupId = nullptr;
    const std::string* excluded = nullptr;
    if (!GroupDataTarget(*node, groupId, excluded))
        return 0;
    // The node stays shared with the thread that pushed it: the sends work
    // on a copy of the identity, whose connection id they overwrite.
    CNetPkgIdx idx = node->PkgIdx;
    std::shared_ptr<CNetSendRule> rule = MakeSendRule(idx);
    std::shared_ptr<CZDataBuf> pkg = node->Data.Packet;
    m_groups.SendToGroup(*groupId, idx, pkg, rule, excluded, node->PlacementSeq);
    return 0;
}
