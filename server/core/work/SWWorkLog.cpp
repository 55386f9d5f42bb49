#include "work/SWWorkLog.h"

#include "log/DLogDefs.h"

std::shared_ptr<CDbgLog> NewWorkLogRec(const CSWNode& node)
{
    auto rec = std::make_shared<CDbgLog>();
    rec->Tag = DLTAG_PROCSWORK;
    rec->Level = DLLV_INFO;
    rec->Code = 0;
    rec->Text.clear();
    rec->WorkType = node.Type;
    return rec;
}

void SetWorkLogConn(CDbgLog& rec, CNetConn& conn)
{
    rec.ConnId = conn.GetConnId();
    rec.NetProto = static_cast<uint32_t>(conn.GetNetProto());
    rec.PeerAddr = conn.GetPeerAddr();
}
