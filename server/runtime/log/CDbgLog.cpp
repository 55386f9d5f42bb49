#include "log/CDbgLog.h"

#include "log/CDLogOpt.h"
#include "net/CNetConn.h"

void CDbgLog::FillConn(CNetConn& conn)
{
    UserId = conn.GetUserId();
    ConnId = conn.GetConnId();
    NetProto = static_cast<uint32_t>(conn.GetNetProto());
    PeerAddr = conn.GetPeerAddr();
}

int LogConnEvent(uint32_t tag, const char* text, CNetConn& conn)
{
    if (!CDLogOpt::Instance()->IsOn(tag, DLLV_INFO))
        return -1;
    auto rec = std::make_shared<CDbgLog>();
    rec->Tag = tag;
    rec->Level = DLLV_INFO;
    rec->Code = 0;
    rec->Text = text;
    rec->FillConn(conn);
    return CDLogOpt::Instance()->Write(rec);
}

int LogPacketEvent(uint32_t tag, const char* text, CNetConn& conn, const CNetPkgIdx& idx)
{
    if (!CDLogOpt::Instance()->IsOn(tag, DLLV_INFO))
        return -1;
    auto rec = std::make_shared<CDbgLog>();
    rec->Tag = tag;
    rec->Level = DLLV_INFO;
    rec->Code = 0;
    rec->Text = text;
    rec->FillConn(conn);
    rec->PkgIdx = idx;
    return CDLogOpt::Instance()->Write(rec);
}
