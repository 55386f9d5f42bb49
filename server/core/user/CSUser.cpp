#include "user/CSUser.h"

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
