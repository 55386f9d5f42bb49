#include "BenchPackets.h"

#include <cstring>

#include "base/CZDataBuf.h"
#include "net/CNetConn.h"
#include "net/CNetPkgIdx.h"
#include "sig/CSigPkg.h"
#include "sig/ECmdType.h"
#include "sig/PacketHeader.h"

namespace {

std::string Bytes(const CZDataBufPtr& p)
{
    return p && p->Length > 0 ? std::string(reinterpret_cast<const char*>(p->Data), static_cast<size_t>(p->Length))
                              : std::string();
}

CNetPkgIdx Idx(uint32_t seq)
{
    CNetPkgIdx idx;
    idx.Sequence = seq;
    return idx;
}

}  // namespace

BenchPackets::BenchPackets(int contentBytes) : m_msg(std::make_shared<CSigMessage>()), m_contentBytes(contentBytes)
{
    m_msg->MsgType = 2;  // to a group
    m_msg->SrvType = 1000;
    m_msg->BMsgBinary = true;
    m_msg->Content.assign(static_cast<size_t>(contentBytes), 'x');
}

std::string BenchPackets::Login(const std::string& user, uint32_t seq)
{
    auto r = std::make_shared<CSigLoginReq>();
    r->UserId = user;
    r->UserName = user;
    r->DeviceId = "bench";
    CNetPkgIdx idx = Idx(seq);
    CZDataBufPtr pkg;
    CSigPkg::GetInstance()->BuildLoginReq(idx, r, pkg);
    return Bytes(pkg);
}

std::string BenchPackets::Join(const std::string& user, const std::string& group, uint32_t seq)
{
    auto r = std::make_shared<CSigGroupJoinReq>();
    r->OperId = user;
    r->UserId = user;
    r->GroupId = group;
    CNetPkgIdx idx = Idx(seq);
    CZDataBufPtr pkg;
    CSigPkg::GetInstance()->BuildGroupJoinReq(idx, r, pkg);
    return Bytes(pkg);
}

std::string BenchPackets::Keepalive()
{
    CNetPkgIdx idx;
    CZDataBufPtr pkg;
    CNetConn::BuildKeepalive(idx, pkg);
    return Bytes(pkg);
}

std::string BenchPackets::GroupMessage(const std::string& sender, uint32_t senderIdx, const std::string& group,
                                       uint32_t seq, uint64_t sentNs)
{
    m_msg->SenderId = sender;
    m_msg->RecverId = group;
    std::memcpy(&m_msg->Content[0], &sentNs, 8);
    std::memcpy(&m_msg->Content[8], &senderIdx, 4);
    CNetPkgIdx idx = Idx(seq);
    CZDataBufPtr pkg;
    CSigPkg::GetInstance()->BuildMessage(idx, m_msg, pkg);
    return Bytes(pkg);
}

void ReadBenchPacket(const uint8_t* p, uint32_t n, BenchReceived& out)
{
    out = BenchReceived();
    if (n < SIG_HEAD_LEN)
        return;
    PacketHeader h;
    PacketHeaderRead(p, h);
    out.Command = h.Command;
    const auto cmd = static_cast<ECmdType>(h.Command);
    if (cmd != ECmdType::Message && cmd != ECmdType::Message_Ack && cmd != ECmdType::Login_Rsp &&
        cmd != ECmdType::GroupJoin_Rsp)
        return;
    // A borrowed view: the codec reads the bytes in place.
    auto pkg = std::make_shared<CZDataBuf>();
    pkg->Attach(const_cast<uint8_t*>(p), static_cast<int>(n), static_cast<int>(n), false);
    const uint8_t* head = nullptr;
    CZDataBufPtr body;
    CNetPkgIdx idx;
    CSigPkg* codec = CSigPkg::GetInstance();
    if (codec->ParseHead(pkg, head, body, idx) != 0)
        return;
    switch (cmd) {
    case ECmdType::Message: {
        std::shared_ptr<CSigMessage> m;
        if (codec->ParseMessage(body, m) != 0 || m->Content.size() < kBenchStampBytes)
            return;
        std::memcpy(&out.SentNs, m->Content.data(), 8);
        std::memcpy(&out.SenderIdx, m->Content.data() + 8, 4);
        out.RecverId = std::move(m->RecverId);
        break;
    }
    case ECmdType::Message_Ack: {
        std::shared_ptr<CSigMessageAck> a;
        if (codec->ParseMessageAck(body, a) != 0)
            return;
        out.Code = a->Code;
        break;
    }
    case ECmdType::Login_Rsp: {
        std::shared_ptr<CSigLoginRsp> r;
        if (codec->ParseLoginRsp(body, r) != 0)
            return;
        out.Code = r->Code;
        break;
    }
    case ECmdType::GroupJoin_Rsp: {
        std::shared_ptr<CSigGroupJoinRsp> r;
        if (codec->ParseGroupJoinRsp(body, r) != 0)
            return;
        out.Code = r->Code;
        break;
    }
    default:
        return;
    }
    out.Decoded = true;
}
