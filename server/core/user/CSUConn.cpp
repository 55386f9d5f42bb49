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
    if (Groups.GetSubState(groupId, state) < 0 || state == 0)
        return 0;
    return DoSend(idx, pkg, rule);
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
