#include "user/CSUConn.h"

#include "engine/CRelayFlow.h"
#include "log/CDbgLog.h"
#include "sig/ECmdType.h"
#include "sig/PacketHeader.h"

int CSUConn::SendPacket(CNetPkgIdx& idx, std::shared_ptr<CZDataBuf>& pkg, std::shared_ptr<CNetSendRule>& rule)
{
    if (!Conn)
        return -1;
    return DoSend(idx, pkg, rule);
}

int CSUConn::SendGroupPacket(const std::string& groupId, CNetPkgIdx& idx, std::shared_ptr<CZDataBuf>& pkg,
                             std::shared_ptr<CNetSendRule>& rule)
{
    if (!Conn)
        return -1;
    uint64_t state = 0;
    if (Groups.GetSubState(groupId, state) < 0 && !LeftState(groupId, state))
        return 0;
    if (state == 0)
        return 0;
    return DoSend(idx, pkg, rule);
}

void CSUConn::HoldLeft(const std::string& groupId, uint64_t state)
{
    std::lock_guard<std::mutex> lock(m_leftMtx);
    Left& left = m_left[groupId];
    left.State = state;
    ++left.Held;
    m_leftCount.store(m_left.size(), std::memory_order_release);
}

void CSUConn::ReleaseLeft(const std::string& groupId)
{
    std::lock_guard<std::mutex> lock(m_leftMtx);
    auto it = m_left.find(groupId);
    if (it != m_left.end() && --it->second.Held == 0)
        m_left.erase(it);
    m_leftCount.store(m_left.size(), std::memory_order_release);
}

bool CSUConn::LeftState(const std::string& groupId, uint64_t& state)
{
    if (m_leftCount.load(std::memory_order_acquire) == 0)
        return false;
    std::lock_guard<std::mutex> lock(m_leftMtx);
    auto it = m_left.find(groupId);
    if (it == m_left.end())
        return false;
    state = it->second.State;
    return true;
}

namespace {

// A group membership notice: the one packet of the server's own that is
// left out, rather than sent, where it would end its recipient.
bool IsGroupNotice(const CZDataBuf& pkg)
{
    if (!pkg.Data || pkg.Length < static_cast<int>(SIG_HEAD_LEN))
        return false;
    const uint16_t cmd = static_cast<uint16_t>(pkg.Data[18] | (pkg.Data[19] << 8));
    return cmd == static_cast<uint16_t>(ECmdType::GroupJoin_Nty) ||
           cmd == static_cast<uint16_t>(ECmdType::GroupLeave_Nty);
}

}  // namespace

int CSUConn::DoSend(CNetPkgIdx& idx, std::shared_ptr<CZDataBuf>& pkg, std::shared_ptr<CNetSendRule>& rule)
{
    if (pkg && IsGroupNotice(*pkg)) {
        auto* flow = dynamic_cast<CRelayFlow*>(Conn.get());
        if (flow && flow->RelayBacklog() + static_cast<size_t>(pkg->Length) > flow->RelayLimit()) {
            // A burst of joins and leaves (a crowd that comes and goes)
            // costs the recipient some notices, not its connection.
            LogConnEvent(DLTAG_SENDPACKET, "Drop Notice By Recipient Backlog!", *Conn);
            return 0;
        }
    }
    if (Cb) {
        idx.ConnId = Conn->GetConnId();
        if (idx.ConnId == 0)
            return 0;
        return Cb->SendPacket(idx, Conn, pkg, rule);
    }
    const int ret = Conn->SendData(pkg);
    LogPacketEvent(DLTAG_SENDPACKET, "Direct Send Packet!", *Conn, idx);
    return ret;
}
