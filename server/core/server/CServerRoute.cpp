// CServer: message routing, publishing, and every answer on its way out.
#include "base/ZTime.h"
#include "config/CConfig.h"
#include "flow/CBGAttrMgr.h"
#include "log/CDLogOpt.h"
#include "log/CDbgLog.h"
#include "net/CNetCacheNode.h"
#include "server/CServer.h"
#include "server/CHeldSends.h"
#include "server/CMsgAck.h"
#include "server/MsgAckCode.h"
#include "act/SDBCodes.h"
#include "sig/CSigPkg.h"
#include "sig/SigEnums.h"
#include "work/CSWMod.h"
#include "engine/CRelayFlow.h"
#include "uengine/CSUEMod.h"
#include "uengine/CSUEngine.h"

namespace {

const char kBroadcastChannel[] = "B:Broadcast";

// Why a group message was dropped: not a member, or over the rate.
uint32_t DropReason(const std::string& groupId, const std::string& senderId)
{
    CBGAttrPtr attr;
    if (CBGAttrMgr::Instance()->FindAttr(groupId, attr) < 0 || !attr)
        return MsgAck_NotInGroup;
    CBUAttrPtr member;
    if (attr->Members().Find(senderId, member) < 0)
        return MsgAck_NotInGroup;
    return MsgAck_FlowDropped;
}

}  // namespace

// ---- messages ----

namespace {

// The acknowledgement code of a save that failed, from the store's record.
uint32_t SaveFailCode(const CNetResult& res)
{
    switch (res.Code) {
    case SDB_CODE_NOT_OWNER:
        return MsgAck_IdOfOther;
    case SDB_CODE_BAD_VALUE:
        return MsgAck_NotStorable;
    default:
        return MsgAck_SaveFailed;
    }
}

}  // namespace

int CServer::OnMessage(CNetPkgIdx& idx, CSPExtPtr& src, std::shared_ptr<CSigMessage>& msg,
                       std::shared_ptr<CZDataBuf>& pkg)
{
    if (src && src->Conn) {
        std::shared_ptr<CNetConn> conn = src->Conn;
        // A client speaks only as the user it logged in as.
        const std::string user = conn->GetUserId();
        if (user.empty() || msg->SenderId != user)
            return -1;
        const CNetPkgIdx ackIdx = idx;
        std::shared_ptr<CSigMessage> acked = msg;
        auto ack = std::make_shared<CMsgAck>([this, ackIdx, acked, conn](uint32_t code) mutable {
            CNetPkgIdx i = ackIdx;
            DirectSendPacket(i, acked, conn, code, MsgAckText(code));
        });
        uint32_t code = MsgAck_Sent;
        const int r = RouteMessage(idx, msg, true, &code, ack, conn);
        if (r < 0)
            ack->Cancel();
        ack->Finish(CMsgAck::Part_Route, code);
        return r < 0 ? -1 : 0;
    }
    CSWNodePtr node;
    if (MakeMessageNode(idx, msg, pkg, node) < 0)
        return -1;
    node->Key = msg->RecverId;
    if (!m_swEngine || m_swEngine->PushNode(node) < 0)
        return -1;
    return 0;
}

int CServer::DeliverHere(CSWNodePtr& node)
{
    node->Key = node->Data.Message ? node->Data.Message->RecverId : std::string();
    if (!m_swEngine || m_swEngine->PushNode(node) < 0)
        return -1;
    return 0;
}

int CServer::RouteMessage(CNetPkgIdx& idx, std::shared_ptr<CSigMessage>& msg, bool fromClient, uint32_t* ackCode,
                          const std::shared_ptr<CMsgAck>& ack, const std::shared_ptr<CNetConn>& from)
{
    if (ackCode)
        *ackCode = MsgAck_Sent;
    std::shared_ptr<CZDataBuf> pkg;
    if (!msg || CSigPkg::GetInstance()->BuildMessage(idx, msg, pkg) != 0)
        return -1;
    CSWNodePtr node;
    if (MakeMessageNode(idx, msg, pkg, node) < 0)
        return -1;
    node->Key = msg->SenderId;
    if (from && msg->MsgType == static_cast<uint32_t>(EMsgType::MsgUser))
        HoldSenderFor(node, from, msg->RecverId, pkg);

    // Flow control first: a message it drops is neither saved nor sent.
    if (m_swEngine && msg->MsgType == static_cast<uint32_t>(EMsgType::MsgGroup) && !msg->SenderId.empty()) {
        const int judge = CBGAttrMgr::Instance()->JudgeDropMessage(msg->RecverId, msg->SenderId);
        if (judge != 0) {
            if (ackCode)
                *ackCode = judge < 0 ? static_cast<uint32_t>(MsgAck_NotInGroup)
                                     : DropReason(msg->RecverId, msg->SenderId);
            return 0;
        }
    }

    if (msg->SaveType != 0 && m_dbEngine) {
        if (ack) {
            // The acknowledgement waits for the save's outcome.
            ack->Expect(CMsgAck::Part_Save);
            std::shared_ptr<CMsgAck> waiting = ack;
            node->StoreDone = [waiting](int r, const CNetResult& res) {
                waiting->Finish(CMsgAck::Part_Save, r < 0 ? SaveFailCode(res) : MsgAck_Sent);
            };
        }
        if (m_dbEngine->PushNode(node) < 0 && ack)
            ack->Finish(CMsgAck::Part_Save, MsgAck_SaveFailed);
    }

    // A one-to-one message from a client delivered here is acknowledged
    // once it is relayed: the push-back may refuse it.
    auto relayHere = [&]() {
        if (ack && from && msg->MsgType == static_cast<uint32_t>(EMsgType::MsgUser)) {
            ack->Expect(CMsgAck::Part_Relay);
            std::shared_ptr<CMsgAck> waiting = ack;
            node->RelayDone = std::make_shared<CRelayOutcome>(
                [waiting](bool refused) {
                    waiting->Finish(CMsgAck::Part_Relay, refused ? MsgAck_RecipientBusy : MsgAck_Sent);
                });
        }
        return DeliverHere(node);
    };
    if (fromClient && m_redisPub) {
        const std::string channel = MessageChannel(*msg);
        if (channel.empty())
            return -1;
        // Redis away and the recipient here: it needs no Redis.
        if (!CanPublish() && msg->MsgType == static_cast<uint32_t>(EMsgType::MsgUser) && m_swEngine &&
            m_swEngine->GetUserEngine() && m_swEngine->GetUserEngine()->HasUser(msg->RecverId))
            return relayHere();
        if (ack)
            ack->Expect(CMsgAck::Part_Publish);
        // Delivered when it comes back from the channel. When it cannot be
        // published in time it reaches at least the recipients here, and
        // the acknowledgement says it did not go further.
        auto done = [this, node, ack](int result) mutable {
            uint32_t code = MsgAck_Sent;
            if (result != CRedisPub::Held_Published) {
                DeliverHere(node);
                code = MsgAck_NotPublished;
            }
            if (ack)
                ack->Finish(CMsgAck::Part_Publish, code);
        };
        if (m_redisPub->AddHeldPub(channel, pkg, done) < 0) {
            DeliverHere(node);
            if (ack)
                ack->Finish(CMsgAck::Part_Publish, MsgAck_QueueFull);
        }
        return 0;
    }
    return relayHere();
}

void CServer::HoldSenderFor(CSWNodePtr& node, const std::shared_ptr<CNetConn>& from, const std::string& recverId,
                            const std::shared_ptr<CZDataBuf>& pkg)
{
    node->From = from;
    CSUserPtr to;
    if (!pkg || !m_swEngine || !m_swEngine->GetUserEngine() ||
        m_swEngine->GetUserEngine()->GetUser(recverId, to) < 0 || !to)
        return;
    node->RelayTicket = CSUser::RelayTicket(to, pkg->Length);
    // Holding the owner's reading would hold everything it says to the
    // whole room.
    if (from && m_loginCheck.IsOwner(from->GetUserId())) {
        node->FromOwner = true;
        return;
    }
    auto* sender = dynamic_cast<CRelayFlow*>(from.get());
    if (!sender)
        return;
    // A sender within its share of the recipient's room (a keep-alive, a
    // command; one of a crowd only while the crowd is small) goes on while
    // the recipient is backed up: it is not what backs it up. Close to
    // the recipient's bound every sender waits.
    const int64_t now = static_cast<int64_t>(GetSteadyMs());
    const CRelayFeeders::Note note = to->Feeders.Count(from, pkg->Length, now);
    const int64_t pending = to->RelayPending();
    if (pending <= static_cast<int64_t>(CRelayFeeders::kHoldBytes))
        return;
    if (note.Rate <= CRelayFeeders::Share(note.Feeders) &&
        pending <= static_cast<int64_t>(CRelayFeeders::kHoldAllBytes))
        return;
    // On the sender's own loop: its next bytes stay unread until what waits
    // for the recipient is down to the low mark. A light sender's hold
    // never ends it.
    std::weak_ptr<CSUser> weak = to;
    sender->HoldForRecipient(std::make_shared<CRecipientGate>(
        [weak]() -> int64_t {
            std::shared_ptr<CSUser> u = weak.lock();
            return u ? u->RelayPending() : -1;
        },
        CRelayFeeders::kResumeBytes, now, !note.Light));
}

int CServer::MakeMessageNode(CNetPkgIdx& idx, std::shared_ptr<CSigMessage>& msg, std::shared_ptr<CZDataBuf>& pkg,
                             CSWNodePtr& node)
{
    uint32_t type;
    switch (static_cast<EMsgType>(msg->MsgType)) {
    case EMsgType::MsgUser:
        type = SWNType_Net_UData;
        break;
    case EMsgType::MsgGroup:
        type = SWNType_Net_GData;
        break;
    case EMsgType::MsgBCast:
        type = SWNType_Net_BData;
        break;
    default:
        return -1;
    }
    node = std::make_shared<CSWNode>(type, msg->RecverId);
    node->PkgIdx = idx;
    node->Data.Message = msg;
    node->Data.Packet = pkg;
    return 0;
}

bool CServer::CanPublish() const
{
    if (!m_redisPub || !m_redisPub->IsReady())
        return false;
    return !m_redisSub || m_redisSub->IsReady();
}

std::string CServer::MessageChannel(const CSigMessage& msg)
{
    switch (static_cast<EMsgType>(msg.MsgType)) {
    case EMsgType::MsgUser:
        return "U:" + msg.RecverId;
    case EMsgType::MsgGroup:
        return "G:" + msg.RecverId;
    case EMsgType::MsgBCast:
        return kBroadcastChannel;
    default:
        return std::string();
    }
}

int CServer::PublishPacket(std::shared_ptr<CSigMessage>& msg, std::shared_ptr<CZDataBuf>& pkg)
{
    const std::string channel = MessageChannel(*msg);
    if (channel.empty() || !CanPublish())
        return -1;
    return m_redisPub->AddPub(channel, pkg);
}

int CServer::DirectSendPacket(CNetPkgIdx& idx, std::shared_ptr<CSigMessage>& msg, std::shared_ptr<CNetConn>& conn,
                              uint32_t code, const std::string& text)
{
    auto ack = std::make_shared<CSigMessageAck>();
    ack->Code = code;
    ack->EMsg = text;
    ack->SenderId = msg->SenderId;
    ack->RecverId = msg->RecverId;
    ack->MsgId = msg->MsgId;
    ack->MsgType = msg->MsgType;
    ack->SrvType = msg->SrvType;
    ack->TimeCreat = msg->TimeCreat;
    std::shared_ptr<CZDataBuf> pkg;
    const int built = CSigPkg::GetInstance()->BuildMessageAck(idx, ack, pkg);
    if (built != 0)
        return -1;
    if (!conn)
        return built;
    if (CDLogOpt::Instance()->IsOn(DLTAG_SENDPACKET, DLLV_INFO)) {
        auto rec = std::make_shared<CDbgLog>();
        rec->Tag = DLTAG_SENDPACKET;
        rec->Level = DLLV_INFO;
        rec->Code = 0;
        rec->Text = "Direct Send Packet!";
        rec->FillConn(*conn);
        rec->PkgIdx = idx;
        rec->MsgId = msg->MsgId;
        CDLogOpt::Instance()->Write(rec);
    }
    // On a network thread the acknowledgement waits until the message it
    // answers is queued for the members.
    return CHeldSends::Send(conn, pkg);
}

// ---- the work engine's reports ----

void CServer::PushGroupUserCount(CSWEngine*, const std::string& groupId, uint32_t count)
{
    auto msg = std::make_shared<CSigMessage>();
    msg->RecverId = groupId;
    msg->Content = std::to_string(count);
    msg->MsgType = static_cast<uint32_t>(EMsgType::MsgGroup);
    msg->SrvType = 4;
    msg->SaveType = 0;
    msg->BMsgBinary = false;
    msg->BSendSelf = true;
    msg->TimeCreat = GetTimeMs();
    CNetPkgIdx idx;
    idx.Flag = 1;
    RouteMessage(idx, msg, false, nullptr, nullptr);
}

void CServer::SendGURoleSetRsp(CSWEngine*, CNetPkgIdx& idx, std::shared_ptr<CNetConn>& conn,
                               std::shared_ptr<CSigGURoleSetRsp>& rsp)
{
    CNetPkgIdx answer = idx;
    std::shared_ptr<CZDataBuf> pkg;
    if (CSigPkg::GetInstance()->BuildGURoleSetRsp(answer, rsp, pkg) != 0)
        return;
    if (conn)
        CHeldSends::Send(conn, pkg);
}

void CServer::AddChannel(bool subscribe, const std::string& channel)
{
    if (!m_redisSub)
        return;
    auto req = std::make_shared<CMQCHN>();
    req->BSubscribe = subscribe ? 1 : 0;
    req->Channel = channel;
    m_redisSub->AddSub(req);
}

void CServer::UnsubscribeUser(CSWEngine*, const std::string& userId)
{
    AddChannel(false, "U:" + userId);
}

void CServer::SubscribeUser(CSWEngine*, const std::string& userId)
{
    AddChannel(true, "U:" + userId);
}

void CServer::UnsubscribeGroup(CSWEngine*, const std::string& groupId)
{
    if (!m_redisSub)
        return;
    // Another member's join may have made the group again meanwhile.
    if (m_swEngine && m_swEngine->GetGroupEngine() && m_swEngine->GetGroupEngine()->HasGroup(groupId))
        return;
    AddChannel(false, "G:" + groupId);
}

void CServer::SubscribeGroup(CSWEngine*, const std::string& groupId)
{
    AddChannel(true, "G:" + groupId);
}

int CServer::PublishUser(CSWEngine*, const std::string& userId, std::shared_ptr<CZDataBuf>& pkg)
{
    if (!CanPublish())
        return -1;
    return m_redisPub->AddPub("U:" + userId, pkg);
}

int CServer::PublishGroup(CSWEngine*, const std::string& groupId, std::shared_ptr<CZDataBuf>& pkg)
{
    if (!CanPublish())
        return -1;
    return m_redisPub->AddPub("G:" + groupId, pkg);
}

int CServer::SendByNetCache(CNetPkgIdx& idx, std::shared_ptr<CNetConn>& conn, std::shared_ptr<CZDataBuf>& pkg,
                            std::shared_ptr<CNetSendRule>& rule)
{
    if (!conn)
        return -1;
    // Sent on a thread that gathered group work (a module served on the
    // network thread itself): that work and the answers held for it go
    // first.
    CSWMod::HandOverGathered();
    // Read once a pass on a thread that sends in passes, not at every send.
    std::shared_ptr<CSvrNetCache> keep;
    CSvrNetCache* cache = nullptr;
    switch (conn->GetNetProto()) {
    case ENetProto_KCP:
        if (!m_kcpEngine)
            return -1;
        cache = m_kcpEngine->GetConf().OwnCache ? m_kcpEngine->GetCacheInPass(keep) : m_netCache.get();
        break;
    case ENetProto_TCP:
        if (!m_tcpEngine)
            return -1;
        cache = m_tcpEngine->GetCacheInPass(keep);
        break;
    case ENetProto_WS:
    case ENetProto_WSS:
        if (!m_npEngine)
            return -1;
        cache = m_npEngine->GetCacheInPass(keep);
        break;
    default:
        return -1;
    }
    if (!cache)
        return -1;
    // A cache without a send queue sends at once and keeps nothing: each
    // thread hands it the same node again (a new one if anybody still holds
    // the old), so a delivered copy costs no allocation.
    thread_local std::shared_ptr<CNetCacheNode> spare;
    const bool reuse = !cache->GetConf().BSendQueue;
    std::shared_ptr<CNetCacheNode> node;
    if (reuse && spare && spare.use_count() == 1)
        node = spare;
    else
        node = std::make_shared<CNetCacheNode>();
    node->Idx = idx;
    node->Conn = conn;
    node->Data = pkg;
    node->Rule = rule;
    node->AgeBaseMs = 0;
    const int r = cache->AddSendPacket(node);
    if (reuse) {
        node->Conn.reset();
        node->Data.reset();
        node->Rule.reset();
        spare = std::move(node);
    }
    return r;
}

int CServer::SendAfterGroupChannel(CSWEngine*, const std::string& groupId, CNetPkgIdx& idx,
                                   std::shared_ptr<CNetConn>& conn, std::shared_ptr<CZDataBuf>& pkg,
                                   std::shared_ptr<CNetSendRule>& rule)
{
    std::shared_ptr<CRedisSub> sub = m_redisSub;
    if (!sub || !m_parked)
        return SendByNetCache(idx, conn, pkg, rule);
    const std::string channel = "G:" + groupId;
    // Asked for here as well as by the group side (which may not have seen
    // the member yet); Redis takes a second request for a channel it holds.
    if (!sub->IsHeld(channel))
        AddChannel(true, channel);
    if (!sub->IsPending(channel))
        return SendByNetCache(idx, conn, pkg, rule);
    CRedisSub* s = sub.get();
    CNetPkgIdx keep = idx;
    m_parked->Park([s, channel] { return !s->IsPending(channel); },
                   [this, keep, conn, pkg, rule]() mutable { SendByNetCache(keep, conn, pkg, rule); },
                   CConfig::GetInstance()->RedisHoldMsec);
    return 0;
}

void CServer::PushLoginStatus(CSWEngine*, CSWNodePtr& node) { PushDBNode(node); }
void CServer::PushLogoutStatus(CSWEngine*, CSWNodePtr& node) { PushDBNode(node); }
void CServer::PushDisconnStatus(CSWEngine*, CSWNodePtr& node) { PushDBNode(node); }
void CServer::PushGroupJoinStatus(CSWEngine*, CSWNodePtr& node) { PushDBNode(node); }
void CServer::PushGroupLeaveStatus(CSWEngine*, CSWNodePtr& node) { PushDBNode(node); }

void CServer::PushDBNode(CSWNodePtr& node)
{
    if (m_dbEngine)
        m_dbEngine->PushNode(node);
}

void CServer::DisconnectConn(CSWEngine*, std::shared_ptr<CNetConn>& conn)
{
    // The engine sends what waits for the connection, closes it and
    // reports the close back, so that a binding still held for the
    // connection ends as a lost connection.
    if (conn)
        conn->Disconnect();
}

// ---- Redis ----

int CServer::OnConnected(CRedisSub*, const int&) { return 0; }
int CServer::OnDisconnected(CRedisSub*, const int&) { return 0; }
int CServer::OnReply(CRedisSub*, const int&)
{
    // A confirmed subscription may release waiting join answers at once.
    if (m_parked)
        m_parked->Poll();
    return 0;
}
int CServer::OnConnected(CRedisPub*, const int&) { return 0; }
int CServer::OnDisconnected(CRedisPub*, const int&) { return 0; }
int CServer::OnReady(CRedisPub*, const int&) { return 0; }
int CServer::OnReply(CRedisPub*, const int&) { return 0; }

int CServer::OnReady(CRedisSub* sub, const int& result)
{
    return OnRedisSubReady(sub, result);
}

int CServer::OnMessage(CRedisSub* sub, std::shared_ptr<CMQMsg>& msg)
{
    return ProcessRedisSubMessage(sub, msg);
}

int CServer::OnRedisSubReady(CRedisSub*, const int& result)
{
    if (result == 0)
        AddChannel(true, kBroadcastChannel);
    return 0;
}

int CServer::ProcessRedisSubMessage(CRedisSub*, std::shared_ptr<CMQMsg>& msg)
{
    if (!msg || !m_pkgProc)
        return 0;
    auto src = std::make_shared<CSPExt>();
    src->Prefix = msg->Channel.substr(0, 2);
    src->ChannelId = msg->Channel.size() > 2 ? msg->Channel.substr(2) : std::string();
    std::shared_ptr<CZDataBuf> pkg = msg->Payload;
    m_pkgProc->ProcessPacket(src, pkg);
    return 0;
}

// ---- answers of the database engine ----

int CServer::SendOnConn(CSWNodePtr& node, std::shared_ptr<CZDataBuf>& pkg, int built)
{
    if (built != 0)
        return -1;
    if (node && node->Conn)
        return CHeldSends::Send(node->Conn, pkg);
    return built;
}

#define SRV_DB_ANSWER(Slot, Rsp, Build)                                                      \
    int CServer::Slot(CSDBEngine*, CSWNodePtr& node, std::shared_ptr<Rsp>& rsp)                \
    {                                                                                          \
        if (!node)                                                                             \
            return -1;                                                                         \
        CNetPkgIdx idx = node->PkgIdx;                                                         \
        std::shared_ptr<CZDataBuf> pkg;                                                        \
        const int built = CSigPkg::GetInstance()->Build(idx, rsp, pkg);                        \
        return SendOnConn(node, pkg, built);                                                   \
    }

SRV_DB_ANSWER(SendMsgDeleteRsp, CSigMsgDeleteRsp, BuildMsgDeleteRsp)
SRV_DB_ANSWER(SendMsgObtainRsp, CSigMsgObtainRsp, BuildMsgObtainRsp)
SRV_DB_ANSWER(SendLUserInfoRsp, CSigLUserInfoRsp, BuildLUserInfoRsp)
SRV_DB_ANSWER(SendLUserListRsp, CSigLUserListRsp, BuildLUserListRsp)
SRV_DB_ANSWER(SendLUserSearchRsp, CSigLUserSearchRsp, BuildLUserSearchRsp)
SRV_DB_ANSWER(SendGUserInfoRsp, CSigGUserInfoRsp, BuildGUserInfoRsp)
SRV_DB_ANSWER(SendGUserListRsp, CSigGUserListRsp, BuildGUserListRsp)
SRV_DB_ANSWER(SendGUserSearchRsp, CSigGUserSearchRsp, BuildGUserSearchRsp)
SRV_DB_ANSWER(SendGStreamListRsp, CSigGStreamListRsp, BuildGStreamListRsp)

#undef SRV_DB_ANSWER
