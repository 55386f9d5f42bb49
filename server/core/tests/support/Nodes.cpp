#include "support/Nodes.h"

#include "base/ZTime.h"

namespace {

CSWNodePtr RequestNode(const std::shared_ptr<CNetConn>& conn, const std::string& key, ECmdType cmd, uint32_t seq)
{
    auto node = std::make_shared<CSWNode>(SWNType_Net_UData, key);
    node->PkgIdx.Flag = 1;
    node->PkgIdx.Sequence = seq;
    node->PkgIdx.SendTime = static_cast<uint64_t>(GetTimeNs());
    node->PkgIdx.Command = Cmd(cmd);
    node->PkgIdx.ConnId = conn ? conn->GetConnId() : 0;
    node->Conn = conn;
    return node;
}

}  // namespace

CSWNodePtr LoginNode(const std::shared_ptr<CNetConn>& conn, const std::string& userId, uint32_t seq,
                     const std::string& loginId)
{
    auto node = RequestNode(conn, userId, ECmdType::Login_Req, seq);
    auto req = std::make_shared<CSigLoginReq>();
    req->UserId = userId;
    req->LoginId = loginId;
    req->UserName = "name-" + userId;
    req->DeviceId = "dev-" + userId;
    req->DeviceType = 3;
    req->UExtInfo = "ext-" + userId;
    req->TimeLogin = static_cast<uint64_t>(GetTimeMs());
    node->Data.LoginReq = req;
    return node;
}

CSWNodePtr LogoutNode(const std::shared_ptr<CNetConn>& conn, const std::string& userId, const std::string& loginId,
                      uint32_t seq)
{
    auto node = RequestNode(conn, userId, ECmdType::Logout_Req, seq);
    auto req = std::make_shared<CSigLogoutReq>();
    req->UserId = userId;
    req->LoginId = loginId;
    req->TimeLogout = static_cast<uint64_t>(GetTimeMs());
    node->Data.LogoutReq = req;
    return node;
}

CSWNodePtr JoinNode(const std::shared_ptr<CNetConn>& conn, const std::string& userId, const std::string& groupId,
                    uint32_t role, const std::string& operId, uint32_t seq, const std::string& guExt)
{
    auto node = RequestNode(conn, userId, ECmdType::GroupJoin_Req, seq);
    auto req = std::make_shared<CSigGroupJoinReq>();
    req->OperId = operId.empty() ? userId : operId;
    req->UserId = userId;
    req->GroupId = groupId;
    req->GUExtInfo = guExt;
    req->RoleLevel = role;
    req->TimeGJoin = static_cast<uint64_t>(GetTimeMs());
    node->Data.GroupJoinReq = req;
    return node;
}

CSWNodePtr LeaveNode(const std::shared_ptr<CNetConn>& conn, const std::string& userId, const std::string& groupId,
                     const std::string& operId, uint32_t seq)
{
    auto node = RequestNode(conn, userId, ECmdType::GroupLeave_Req, seq);
    auto req = std::make_shared<CSigGroupLeaveReq>();
    req->OperId = operId.empty() ? userId : operId;
    req->UserId = userId;
    req->GroupId = groupId;
    req->TimeGLeave = static_cast<uint64_t>(GetTimeMs());
    node->Data.GroupLeaveReq = req;
    return node;
}

CSWNodePtr DisconnNode(const std::shared_ptr<CNetConn>& conn)
{
    auto node = std::make_shared<CSWNode>(SWNType_Net_Disconn, conn ? conn->GetUserId() : std::string());
    node->Conn = conn;
    return node;
}

CSWNodePtr MessageNode(uint32_t msgType, const std::string& senderId, const std::string& recverId,
                       const std::string& content, bool sendSelf)
{
    auto msg = std::make_shared<CSigMessage>();
    msg->SenderId = senderId;
    msg->RecverId = recverId;
    msg->MsgId = "m-" + content;
    msg->Content = content;
    msg->MsgType = msgType;
    msg->BSendSelf = sendSelf;
    msg->TimeCreat = static_cast<uint64_t>(GetTimeMs());
    CNetPkgIdx idx;
    idx.Flag = 1;
    std::shared_ptr<CZDataBuf> pkg;
    if (CSigPkg::GetInstance()->BuildMessage(idx, msg, pkg) < 0)
        return nullptr;
    uint32_t type = SWNType_None;
    switch (msgType) {
    case 1:
        type = SWNType_Net_UData;
        break;
    case 2:
        type = SWNType_Net_GData;
        break;
    case 3:
        type = SWNType_Net_BData;
        break;
    default:
        return nullptr;
    }
    auto node = std::make_shared<CSWNode>(type, recverId);
    node->PkgIdx = idx;
    node->Data.Message = msg;
    node->Data.Packet = pkg;
    return node;
}

CNetPkgIdx PacketIdx(const std::shared_ptr<CZDataBuf>& pkg)
{
    CNetPkgIdx idx;
    const uint8_t* head = nullptr;
    CZDataBufPtr body;
    if (pkg)
        CSigPkg::GetInstance()->ParseHead(pkg, head, body, idx);
    return idx;
}
