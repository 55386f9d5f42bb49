#include "uengine/CSUEMod.h"

#include <set>

#include "base/ZTime.h"
#include "engine/CRelayFlow.h"
#include "log/CDbgLog.h"
#include "node/SWSendRule.h"
#include "sig/ECmdType.h"
#include "sig/SigEnums.h"

CSUEMod::CSUEMod(CSUEModCb* cb, bool threaded, bool statusNode, uint32_t index, CSUStorePtr store)
    : CSWMod(threaded, index, "SUEMod"), m_cb(cb), m_statusNode(statusNode), m_store(std::move(store))
{
    PutsNodesAside();
    EndsPassesByClock();   // a node may wait for the store
}

CSUEMod::~CSUEMod()
{
    // A worker still running would end the process with the thread object.
    Stop();
    Uninit();
}

int CSUEMod::SendPacket(CNetPkgIdx& idx, std::shared_ptr<CNetConn>& conn, std::shared_ptr<CZDataBuf>& pkg,
                        std::shared_ptr<CNetSendRule>& rule)
{
    if (!m_cb)
        return -1;
    return m_cb->SendPacket(idx, conn, pkg, rule);
}

void CSUEMod::Uninit()
{
    if (m_store) {
        m_store->Uninit();
        m_store.reset();
    }
    ClearQueues();
}

int CSUEMod::ProcessNode(CSWNodePtr& node)
{
    if (!node)
        return 0;
    // Called elsewhere than on the worker (a module that is not threaded,
    // or a caller of its own): served at once.
    if (!OnWorker())
        return Serve(node);
    if (node->Type == SWNType_Net_Disconn) {
        if (m_putAside.size() >= kMaxPutAside)
            ServeFirstPutAside();
        ++m_departing[node->Key];
        m_putAside.push_back(node);
        m_putAsideCount.store(m_putAside.size(), std::memory_order_relaxed);
        return 0;
    }
    if (!m_putAside.empty())
        ServePutAsideBefore(node);
    Serve(node);
    // Departures keep moving while other nodes keep coming.
    if (!m_putAside.empty())
        ServeFirstPutAside();
    return 0;
}

bool CSUEMod::ServeWhenDry()
{
    if (m_putAside.empty())
        return false;
    ServeFirstPutAside();
    return true;
}

void CSUEMod::OnQueueCleared()
{
    // With the queue: after Stop, when no worker serves them any more.
    m_putAside.clear();
    m_departing.clear();
    m_putAsideCount.store(0, std::memory_order_relaxed);
}

void CSUEMod::ServeFirstPutAside()
{
    CSWNodePtr node = std::move(m_putAside.front());
    m_putAside.pop_front();
    auto it = m_departing.find(node->Key);
    if (it != m_departing.end() && --it->second == 0)
        m_departing.erase(it);
    // Counted until served: a reader of QueuedCount that sees nothing
    // queued sees it done.
    Serve(node);
    m_putAsideCount.store(m_putAside.size(), std::memory_order_relaxed);
}

void CSUEMod::ServePutAsideBefore(const CSWNodePtr& node)
{
    const bool everyUser = node->Key.empty() || node->Type == SWNType_Net_BData;
    if (everyUser) {
        while (!m_putAside.empty())
            ServeFirstPutAside();
        return;
    }
    // The user a connection is logged in as may not be the key (a login
    // that replaces another user's on the same connection).
    const std::string connUser = node->Conn ? node->Conn->GetUserId() : std::string();
    while (!m_putAside.empty() &&
           (m_departing.count(node->Key) != 0 || (!connUser.empty() && m_departing.count(connUser) != 0)))
        ServeFirstPutAside();
}

int CSUEMod::Serve(CSWNodePtr& node)
{
    switch (node->Type) {
    case SWNType_Net_UData:
    case SWNType_Net_BData:
        ProcessCmd(node);
        break;
    case SWNType_Net_Disconn:
        if (node->Conn) {
            const std::string userId = node->Conn->GetUserId();
            const std::string loginId = node->Conn->GetLoginId();
            RemoveUserConn(node, userId, loginId, node->Conn->GetConnId(), true);
        }
        break;
    default:
        break;
    }
    return 0;
}

int CSUEMod::ProcessCmd(CSWNodePtr& node)
{
    // A node may be shared with other modules: work on a copy of its identity.
    CNetPkgIdx idx = node->PkgIdx;
    CSWNodeData& d = node->Data;
    switch (static_cast<ECmdType>(node->PkgIdx.Command)) {
    case ECmdType::Message:
        return OnMessage(node);
    case ECmdType::Login_Req:
        return OnLoginReq(node, idx, node->Conn, d.LoginReq);
    case ECmdType::Login_Nty:
        return OnLoginNty(idx, d.LoginNty, d.Packet);
    case ECmdType::Logout_Req:
        return OnLogoutReq(node, idx, node->Conn, d.LogoutReq);
    case ECmdType::Logout_Nty:
        return OnLogoutNty(idx, d.LogoutNty, d.Packet);
    case ECmdType::GroupJoin_Req:
        return OnGroupJoinReq(node, idx, node->Conn, d.GroupJoinReq);
    case ECmdType::GroupJoin_Nty:
        return OnGroupJoinNty(idx, d.GroupJoinNty, d.Packet);
    case ECmdType::GroupLeave_Req:
        return OnGroupLeaveReq(node, idx, node->Conn, d.GroupLeaveReq);
    case ECmdType::GroupLeave_Nty:
        return OnGroupLeaveNty(idx, d.GroupLeaveNty, d.Packet);
    default:
        return 0;
    }
}

int CSUEMod::OnMessage(CSWNodePtr& node)
{
    const std::shared_ptr<CSigMessage>& msg = node->Data.Message;
    if (!msg)
        return -1;
    std::set<std::string> excluded;
    if (!msg->BSendSelf)
        excluded.insert(msg->SenderId);
    CNetPkgIdx idx = node->PkgIdx;
    std::shared_ptr<CNetSendRule> rule = MakeSendRule(idx);
    std::shared_ptr<CZDataBuf> pkg = node->Data.Packet;
    switch (static_cast<EMsgType>(msg->MsgType)) {
    case EMsgType::MsgUser:
        RelayToUser(node, msg->RecverId, idx, pkg, rule);
        break;
    case EMsgType::MsgBCast:
        m_users.SendToAll(idx, pkg, rule, excluded);
        break;
    default:
        break;
    }
    return 0;
}

void CSUEMod::RelayToUser(CSWNodePtr& node, const std::string& userId, CNetPkgIdx& idx,
                          std::shared_ptr<CZDataBuf>& pkg, std::shared_ptr<CNetSendRule>& rule)
{
    CSUserPtr user;
    if (m_users.GetUser(userId, user) < 0) {
        node->RelayTicket.reset();
        node->RelayDone.reset();
        return;
    }
    std::shared_ptr<CNetConn>& from = node->From;
    const size_t len = pkg ? static_cast<size_t>(pkg->Length) : 0;
    const int64_t now = static_cast<int64_t>(GetSteadyMs());
    int light = -1;  // the sender is light: not looked at yet
    bool refused = false;
    for (const auto& c : user->Conns.Snapshot()) {
        std::shared_ptr<CRelayFlow> to =
            c->Conn && c->Conn != from ? std::dynamic_pointer_cast<CRelayFlow>(c->Conn) : nullptr;
        if (!to || node->FromOwner) {
            c->SendPacket(idx, pkg, rule);
            continue;
        }
        if (light < 0)
            light = from && user->Feeders.IsLight(*from, now) ? 1 : 0;
        if (to->RelayBacklog() + len <= CRelayFeeders::RelayCap(to->RelayLimit(), light == 1)) {
            c->SendPacket(idx, pkg, rule);
            continue;
        }
        // The recipient's share of its bound is full: this message waits
        // no further, and the sender that fills it most goes, never the
        // recipient (and never a sender that sends little).
        refused = true;
        if (!from) {
            // From another server: nobody here to hold or end.
            if (user->Feeders.NoteDrop(now))
                LogConnEvent(DLTAG_SENDPACKET, "Drop Message By Recipient Backlog!", *c->Conn);
            continue;
        }
        if (std::shared_ptr<CNetConn> cut = user->Feeders.Largest(now)) {
            LogConnEvent(DLTAG_DISCONNECT, "Disconnect By Recipient Backlog!", *cut);
            cut->Disconnect();
        }
    }
    // No longer waiting: in the connections' backlog now, or dropped.
    node->RelayTicket.reset();
    if (node->RelayDone)
        node->RelayDone->Report(refused);
}

int CSUEMod::OnLogoutNty(CNetPkgIdx& idx, std::shared_ptr<CSigLogoutNty>& nty, std::shared_ptr<CZDataBuf>& pkg)
{
    if (!nty)
        return -1;
    std::shared_ptr<CNetSendRule> rule = MakeSendRule(idx);
    return m_users.SendToUser(nty->UserId, idx, pkg, rule);
}

void CSUEMod::PublishOrDeliverUser(const std::string& userId, CNetPkgIdx& idx, std::shared_ptr<CZDataBuf>& pkg)
{
    if (m_cb && m_cb->PublishUser(this, userId, pkg) >= 0)
        return;
    std::shared_ptr<CNetSendRule> rule = MakeSendRule(idx);
    m_users.SendToUser(userId, idx, pkg, rule);
}

int CSUEMod::AnswerConn(std::shared_ptr<CNetConn>& conn, CNetPkgIdx& idx, std::shared_ptr<CZDataBuf>& pkg)
{
    if (!conn)
        return -1;
    idx.ConnId = conn->GetConnId();
    if (idx.ConnId == 0)
        return 0;
    std::shared_ptr<CNetSendRule> rule = MakeSendRule(idx);
    return SendPacket(idx, conn, pkg, rule);
}

void CSUEMod::AnswerReq(std::shared_ptr<CNetConn>& conn, CNetPkgIdx& idx, std::shared_ptr<CZDataBuf>& pkg)
{
    if (!conn)
        return;
    std::shared_ptr<CNetSendRule> rule = MakeSendRule(idx);
    m_users.SendToConn(conn->GetUserId(), conn->GetConnId(), idx, pkg, rule);
}
