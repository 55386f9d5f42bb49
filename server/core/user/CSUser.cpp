#include "user/CSUser.h"

#include <algorithm>

#include "engine/CRelayFlow.h"

#include "user/CBorrowedVector.h"

int CSUser::AddConn(CSUConnPtr& conn)
{
    if (conn) {
        if (Conf.SharesGroups()) {
            CSUGroupMap mine;
            Groups.GetGroups(mine);
            conn->Groups.SetGroups(mine);
        } else if (conn->UInfo) {
            for (const auto& c : Conns.Snapshot()) {
                if (c->UInfo && c->UInfo->LoginId == conn->UInfo->LoginId) {
                    CSUGroupMap inherited;
                    c->Groups.GetGroups(inherited);
                    conn->Groups.SetGroups(inherited);
                    break;
                }
            }
        }
    }
    return Conns.AddConn(conn);
}

void CSUser::RebuildGroups()
{
    CSUGroupMap result;
    for (const auto& c : Conns.Snapshot()) {
        CSUGroupMap theirs;
        c->Groups.GetGroups(theirs);
        for (const auto& kv : theirs) {
            CSUGroupPtr& slot = result[kv.first];
            if (!slot)
                slot = std::make_shared<CSUGroup>(kv.first, std::string(), 0);
            slot->GroupId = kv.second->GroupId;
            slot->GUExtInfo = kv.second->GUExtInfo;
            slot->SubState.State = kv.second->SubState.State;
        }
    }
    Groups.SetGroups(result);
}

int CSUser::SendToConns(CNetPkgIdx& idx, std::shared_ptr<CZDataBuf>& pkg, std::shared_ptr<CNetSendRule>& rule)
{
    for (const auto& c : Conns.Snapshot())
        c->SendPacket(idx, pkg, rule);
    return 0;
}

int CSUser::SendToGroupConns(const std::string& groupId, CNetPkgIdx& idx, std::shared_ptr<CZDataBuf>& pkg,
                             std::shared_ptr<CNetSendRule>& rule, bool skipClosed, bool* allClosed)
{
    // Called for every member of a group for every message.
    CBorrowedVector<CSUConnPtr> conns;
    GroupConns.SnapshotInto(conns.Get());
    size_t closed = 0;
    for (const auto& c : conns.Get()) {
        if (skipClosed && c->Conn && RefusesSends(*c->Conn)) {
            ++closed;
            continue;
        }
        c->SendGroupPacket(groupId, idx, pkg, rule);
    }
    if (allClosed)
        *allClosed = skipClosed && closed != 0 && closed == conns.Get().size();
    return 0;
}

bool CSUser::RefusesSends(CNetConn& conn)
{
    switch (conn.GetNetProto()) {
    case ENetProto_TCP:
    case ENetProto_WS:
    case ENetProto_WSS:
        // Both refuse a packet whenever they report themselves not
        // connected (the state only ever goes from open to closed).
        return !conn.IsConnected();
    default:
        return false;
    }
}

int64_t CSUser::RelayPending()
{
    size_t most = 0;
    for (const auto& c : Conns.Snapshot()) {
        if (auto* flow = c->Conn ? dynamic_cast<CRelayFlow*>(c->Conn.get()) : nullptr)
            most = std::max(most, flow->RelayBacklog());
    }
    return static_cast<int64_t>(most) + std::max<int64_t>(0, m_relayInbound.load(std::memory_order_relaxed));
}

std::shared_ptr<void> CSUser::RelayTicket(const std::shared_ptr<CSUser>& user, int64_t bytes)
{
    if (!user || bytes <= 0)
        return nullptr;
    user->m_relayInbound.fetch_add(bytes, std::memory_order_relaxed);
    return std::shared_ptr<void>(nullptr, [user, bytes](void*) {
        user->m_relayInbound.fetch_sub(bytes, std::memory_order_relaxed);
    });
}
