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
}  // namespace

CZDataBufPtr Login(const std::string& user, uint32_t seq, const std::string& token)
{
    auto r = std::make_shared<CSigLoginReq>();
    r->UserId = user;
    r->UserName = "name-" + user;
    r->UserToken = token;
    r->DeviceId = "dev-" + user;
    CNetPkgIdx idx = Idx(seq);
    CZDataBufPtr pkg;
    CSigPkg::GetInstance()->BuildLoginReq(idx, r, pkg);
    return pkg;
}

CZDataBufPtr Logout(const std::string& user, const std::string& loginId, uint32_t seq)
{
    auto r = std::make_shared<CSigLogoutReq>();
    r->UserId = user;
    r->LoginId = loginId;
    CNetPkgIdx idx = Idx(seq);
    CZDataBufPtr pkg;
    CSigPkg::GetInstance()->BuildLogoutReq(idx, r, pkg);
    return pkg;
}

CZDataBufPtr Join(const std::string& oper, const std::string& user, const std::string& group, uint32_t seq)
{
    auto r = std::make_shared<CSigGroupJoinReq>();
    r->OperId = oper;
    r->UserId = user;
    r->GroupId = group;
    CNetPkgIdx idx = Idx(seq);
    CZDataBufPtr pkg;
    CSigPkg::GetInstance()->BuildGroupJoinReq(idx, r, pkg);
    return pkg;
}

CZDataBufPtr Leave(const std::string& oper, const std::string& user, const std::string& group, uint32_t seq)
{
    auto r = std::make_shared<CSigGroupLeaveReq>();
    r->OperId = oper;
    r->UserId = user;
    r->GroupId = group;
    CNetPkgIdx idx = Idx(seq);
    CZDataBufPtr pkg;
    CSigPkg::GetInstance()->BuildGroupLeaveReq(idx, r, pkg);
    return pkg;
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
    CNetPkgIdx idx = Idx(m.seq, m.flag);
    CZDataBufPtr pkg;
    CSigPkg::GetInstance()->BuildMessage(idx, r, pkg);
    return pkg;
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
