#include "SigPackets.h"

#include "base/ZTime.h"

namespace sigtest {

namespace {
CNetPkgIdx Idx(uint32_t seq, uint8_t flag = 0)
{
    CNetPkgIdx idx;
    idx.Sequence = seq;
    idx.Flag = flag;
    idx.SendTime = static_cast<uint64_t>(GetTimeNs());
    return idx;
}

// Encodes a request with the codec's build operation.
template <typename Req>
CZDataBufPtr Built(int (CSigPkg::*build)(CNetPkgIdx&, const std::shared_ptr<Req>&, CZDataBufPtr&),
                   const std::shared_ptr<Req>& r, uint32_t seq, uint8_t flag = 0)
{
    CNetPkgIdx idx = Idx(seq, flag);
    CZDataBufPtr pkg;
    (CSigPkg::GetInstance()->*build)(idx, r, pkg);
    return pkg;
}

// A group join or leave request: the two carry the same fields.
template <typename Req>
CZDataBufPtr Membership(int (CSigPkg::*build)(CNetPkgIdx&, const std::shared_ptr<Req>&, CZDataBufPtr&),
                        const std::string& oper, const std::string& user, const std::string& group, uint32_t seq)
{
    auto r = std::make_shared<Req>();
    r->OperId = oper;
    r->UserId = user;
    r->GroupId = group;
    return Built(build, r, seq);
}
}  // namespace

CZDataBufPtr Login(const std::string& user, uint32_t seq, const std::string& token)
{
    auto r = std::make_shared<CSigLoginReq>();
    r->UserId = user;
    r->UserName = "name-" + user;
    r->UserToken = token;
    r->DeviceId = "dev-" + user;
    return Built(&CSigPkg::BuildLoginReq, r, seq);
}

CZDataBufPtr Logout(const std::string& user, const std::string& loginId, uint32_t seq)
{
    auto r = std::make_shared<CSigLogoutReq>();
    r->UserId = user;
    r->LoginId = loginId;
    return Built(&CSigPkg::BuildLogoutReq, r, seq);
}

CZDataBufPtr Join(const std::string& oper, const std::string& user, const std::string& group, uint32_t seq)
{
    return Membership(&CSigPkg::BuildGroupJoinReq, oper, user, group, seq);
}

CZDataBufPtr Leave(const std::string& oper, const std::string& user, const std::string& group, uint32_t seq)
{
    return Membership(&CSigPkg::BuildGroupLeaveReq, oper, user, group, seq);
}

CZDataBufPtr Message(const MsgSpec& m)
{
    auto r = std::make_shared<CSigMessage>();
    r->SenderId = m.sender;
    r->RecverId = m.recver;
    r->SenderName = "name-" + m.sender;
    r->MsgId = m.msgId;
    r->Content = m.content;
    r->MsgType = m.type;
    r->SrvType = 1000;
    r->SaveType = m.saveType;
    r->BMsgBinary = m.binary;
    r->BSendSelf = m.sendSelf;
    return Built(&CSigPkg::BuildMessage, r, m.seq, m.flag);
}

MsgSpec Spec(const std::string& sender, const std::string& recver, const std::string& content,
             const std::string& msgId, uint32_t type)
{
    MsgSpec m;
    m.sender = sender;
    m.recver = recver;
    m.content = content;
    m.msgId = msgId;
    m.type = type;
    return m;
}

std::string Raw(uint16_t cmd, const std::string& body, uint32_t seq, uint32_t totalLen)
{
    PacketHeader h;
    h.TotalLen = totalLen ? totalLen : static_cast<uint32_t>(SIG_HEAD_LEN + body.size());
    h.Command = cmd;
    h.Sequence = seq;
    h.SendTime = static_cast<uint64_t>(GetTimeNs());
    std::string out(SIG_HEAD_LEN, '\0');
    PacketHeaderWrite(h, reinterpret_cast<uint8_t*>(&out[0]));
    return out + body;
}

PacketHeader Head(const std::string& pkt)
{
    PacketHeader h;
    if (pkt.size() >= SIG_HEAD_LEN)
        PacketHeaderRead(reinterpret_cast<const uint8_t*>(pkt.data()), h);
    return h;
}

std::string Str(const CZDataBufPtr& b)
{
    return b && b->Length > 0 ? std::string(reinterpret_cast<const char*>(b->Data), b->Length) : std::string();
}

}  // namespace sigtest
