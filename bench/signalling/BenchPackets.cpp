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

// A protobuf body read field by field in place, without building the
// message: a client reads a delivery or an acknowledgement this way for
// every packet, so it costs no allocation.
class FieldScan {
public:
    FieldScan(const uint8_t* p, size_t n) : m_p(p), m_end(p + n) {}

    // The next field: its number, wire type and value (Varint for types 0,
    // 1 and 5, Data/Len for type 2). False at the end; Bad() after a
    // malformed field.
    bool Next()
    {
        if (m_p == m_end || m_bad)
            return false;
        uint64_t key = 0;
        if (!ReadVarint(key) || (key >> 3) == 0) {
            m_bad = true;
            return false;
        }
        Field = static_cast<uint32_t>(key >> 3);
        Type = static_cast<uint32_t>(key & 7);
        switch (Type) {
        case 0:
            if (!ReadVarint(Varint))
                m_bad = true;
            break;
        case 1:
            m_bad = !Fixed(8);
            break;
        case 5:
            m_bad = !Fixed(4);
            break;
        case 2: {
            uint64_t len = 0;
            if (!ReadVarint(len) || len > static_cast<uint64_t>(m_end - m_p)) {
                m_bad = true;
                break;
            }
            Data = m_p;
            Len = static_cast<size_t>(len);
            m_p += Len;
            break;
        }
        default:  // groups are not used by this protocol
            m_bad = true;
            break;
        }
        return !m_bad;
    }
    bool Bad() const { return m_bad; }

    uint32_t Field = 0;
    uint32_t Type = 0;
    uint64_t Varint = 0;
    const uint8_t* Data = nullptr;
    size_t Len = 0;

private:
    bool ReadVarint(uint64_t& v)
    {
        v = 0;
        for (int shift = 0; shift < 64 && m_p < m_end; shift += 7) {
            const uint8_t b = *m_p++;
            v |= static_cast<uint64_t>(b & 0x7f) << shift;
            if ((b & 0x80) == 0)
                return true;
        }
        return false;
    }
    bool Fixed(size_t n)
    {
        if (static_cast<size_t>(m_end - m_p) < n)
            return false;
        Varint = 0;
        for (size_t i = 0; i < n; ++i)
            Varint |= static_cast<uint64_t>(m_p[i]) << (8 * i);
        m_p += n;
        return true;
    }

    const uint8_t* m_p;
    const uint8_t* m_end;
    bool m_bad = false;
};

// Field numbers of the signalling protocol's Message and Message_Ack.
constexpr uint32_t kMessageRecverId = 2;
constexpr uint32_t kMessageContent = 5;
constexpr uint32_t kAckCode = 1;

bool ScanMessage(const uint8_t* p, size_t n, BenchReceived& out)
{
    FieldScan f(p, n);
    const uint8_t* content = nullptr;
    size_t contentLen = 0;
    while (f.Next()) {
        if (f.Type != 2)
            continue;
        if (f.Field == kMessageRecverId)
            out.RecverId.assign(reinterpret_cast<const char*>(f.Data), f.Len);
        else if (f.Field == kMessageContent) {
            content = f.Data;
            contentLen = f.Len;
        }
    }
    if (f.Bad() || contentLen < kBenchStampBytes)
        return false;
    std::memcpy(&out.SentNs, content, 8);
    std::memcpy(&out.SenderIdx, content + 8, 4);
    return true;
}

bool ScanAck(const uint8_t* p, size_t n, BenchReceived& out)
{
    FieldScan f(p, n);
    while (f.Next()) {
        if (f.Field == kAckCode && f.Type == 0)
            out.Code = static_cast<uint32_t>(f.Varint);
    }
    return !f.Bad();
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
    // The two that come with every message are read in place; an empty
    // body does not decode, as with the codec.
    if (cmd == ECmdType::Message || cmd == ECmdType::Message_Ack) {
        if (n == SIG_HEAD_LEN)
            return;
        const uint8_t* body = p + SIG_HEAD_LEN;
        const size_t len = n - SIG_HEAD_LEN;
        out.Decoded = cmd == ECmdType::Message ? ScanMessage(body, len, out) : ScanAck(body, len, out);
        return;
    }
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
