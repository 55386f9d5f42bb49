// The delete way Real: the selected rows are deleted from the message table.

#include "act/CSDBAct.h"

#include "act/SDBCodes.h"
#include "rdb/CRDBEngine.h"
#include "sig/SigEnums.h"

int CSDBAct::DelMsgReal(const DelReqPtr& req, CNetResult& res)
{
    if (!req)
        return -1;
    EKind kind;
    switch (req->MsgType)
    {
    case KindUser: kind = KindUser; break;
    case KindGroup: kind = KindGroup; break;
    case KindBCast: kind = KindBCast; break;
    default:
        res.Code = SDB_CODE_UNKNOWN;
        res.Text = "UnKnown Real Delete MsgType " + EMsgTypeName(req->MsgType) + "(" +
                   std::to_string(req->MsgType) + ")";
        return -1;
    }
    if (!DelTypeInRange(kind, req->DeleteType))
        return UnknownDelType(kind, req->DeleteType, res);
    return DelRealRun(kind, req->DeleteType, req, res);
}

int CSDBAct::DelRealRun(EKind kind, uint32_t selector, const DelReqPtr& req, CNetResult& res)
{
    std::lock_guard<std::mutex> lock(Mutex);
    if (!Engine || !Engine->GetConn())
        return FailDb(res);
    std::string cond;
    std::string oper;
    if (DelCondition(kind, selector, *req, cond, res) != 0 || OperatorCondition(kind, *req, oper, res) != 0)
        return -1;
    // Only the operator's own messages (for user messages: those he is party to).
    int ret = Engine->Execute(std::string("delete from ") + MsgTable(kind) + " where " + cond + oper + ";");
    if (ret != 0)
        FailDb(res);
    return ret;
}
