#include "user/CSUConn.h"

#include "log/CDbgLog.h"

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

int CSUConn::DoSend(CNetPkgIdx& idx, std::shared_ptr<CZDataBuf>& pkg, std::shared_ptr<CNetSendRule>& rule)
{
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
