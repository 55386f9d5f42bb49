// The message selectors that every delete way and every obtain filter
// share: which rows of a kind's message table one request names, by
// selector, service type and time window; and the checks and the
// statement run the delete ways share.

#include "act/CSDBAct.h"

#include "act/SDBCodes.h"
#include "rdb/CRDBEngine.h"
#include "sig/SigEnums.h"

namespace
{
// " and <col>create_time >= B", then " and <col>create_time < E" when E > B;
// without the leading " and" when the window opens the condition.
std::string TimeWindow(const CSDBAct::SelectValues& v, const std::string& col, bool first)
{
    std::string text = (first ? " " : " and ") + col + "create_time >= " + std::to_string(v.TimeBegin);
    if (v.TimeEnd > v.TimeBegin)
        text += " and " + col + "create_time < " + std::to_string(v.TimeEnd);
    return text;
}

// A region start (a multiple of 200) selects its whole region of 200 values,
// any other service type itself alone.
std::string ServiceClause(const CSDBAct::SelectValues& v, const std::string& col, bool first)
{
    std::string text = first ? " " : " and ";
    uint32_t low = 0;
    uint32_t high = 0;
    if (IsSrvTypeRegion(v.SrvType, low, high))
        text += col + "srv_type >= " + std::to_string(low) + " and " + col + "srv_type <= " + std::to_string(high);
    else
        text += col + "srv_type = " + std::to_string(v.SrvType);
    return text;
}
} // namespace

std::string CSDBAct::DelTypeName(EKind kind, uint32_t value)
{
    switch (kind)
    {
    case KindUser: return EUDelTypeName(value);
    case KindGroup: return EGDelTypeName(value);
    default: return EBDelTypeName(value);
    }
}

bool CSDBAct::DelTypeInRange(EKind kind, uint32_t value)
{
    return value <= (kind == KindUser ? static_cast<uint32_t>(EUDelType::RService)
                                      : static_cast<uint32_t>(EGDelType::UService));
}

int CSDBAct::UnknownDelType(EKind kind, uint32_t value, CNetResult& res)
{
    const char* label = kind == KindUser    ? "UnKnown User Msg DeleteType "
                        : kind == KindGroup ? "UnKnown Group Msg DeleteType "
                                            : "UnKnown BCast Msg DeleteType ";
    res.Code = SDB_CODE_UNKNOWN;
    res.Text = label + DelTypeName(kind, value) + "(" + std::to_string(value) + ")";
    return -1;
}

int CSDBAct::UnknownMsgType(const char* label, uint32_t msgType, CNetResult& res)
{
    res.Code = SDB_CODE_UNKNOWN;
    res.Text = std::string(label) + " MsgType " + EMsgTypeName(msgType) + "(" + std::to_string(msgType) + ")";
    return -1;
}

int CSDBAct::DelKindRun(DelWayRun run, EKind kind, const DelReqPtr& req, CNetResult& res)
{
    if (!DelTypeInRange(kind, req->DeleteType))
        return UnknownDelType(kind, req->DeleteType, res);
    return (this->*run)(kind, req->DeleteType, req, res);
}

int CSDBAct::DelStatementRun(EKind kind, uint32_t selector, const DelReqPtr& req, const std::string& head,
                             bool senderOnly, CNetResult& res)
{
    std::lock_guard<std::mutex> lock(Mutex);
    if (!Engine || !Engine->GetConn())
        return FailDb(res);
    std::string cond;
    std::string oper;
    if (DelCondition(kind, selector, *req, cond, res) != 0 || OperatorCondition(kind, *req, senderOnly, oper, res) != 0)
        return -1;
    // Only the operator's own messages (for user messages: those he is party to).
    int ret = Engine->Execute(head + " where " + cond + oper + ";");
    if (ret != 0)
        FailDb(res);
    return ret;
}

int CSDBAct::DelCondition(EKind kind, uint32_t selector, const CSigMsgDeleteReq& req, std::string& cond,
                          CNetResult& res)
{
    SelectValues v{req.SenderId, req.RecverId, req.MsgId, req.SrvType, req.TimeBegin, req.TimeEnd};
    int ret = SelectCondition(kind, selector, v, "", cond, res);
    if (ret > 0)
        return UnknownDelType(kind, selector, res);
    return ret;
}

// The selector values of the obtain filters are those of the delete
// selectors (All, MsgID, Service, then the sender and receiver forms).
int CSDBAct::SelectCondition(EKind kind, uint32_t selector, const SelectValues& v, const std::string& col,
                             std::string& cond, CNetResult& res)
{
    std::string sender;
    std::string recver;
    std::string msgId;
    if (!Quote(v.SenderId, sender, res) || !Quote(v.RecverId, recver, res) || !Quote(v.MsgId, msgId, res))
        return -1;
    const std::string byId = " " + col + "msg_id = '" + msgId + "'";
    const std::string senderIs = col + "sender_id = '";
    const std::string recverIs = col + "recver_id = '";
    if (kind == KindGroup)
    {
        const std::string group = " " + recverIs + recver + "'";
        const std::string groupUser = group + " and " + senderIs + sender + "'";
        switch (static_cast<EGDelType>(selector))
        {
        case EGDelType::All: cond = group + TimeWindow(v, col, false); return 0;
        case EGDelType::MsgID: cond = byId; return 0;
        case EGDelType::Service: cond = group + ServiceClause(v, col, false) + TimeWindow(v, col, false); return 0;
        case EGDelType::UserID: cond = groupUser + TimeWindow(v, col, false); return 0;
        case EGDelType::UService:
            cond = groupUser + ServiceClause(v, col, false) + TimeWindow(v, col, false);
            return 0;
        }
    }
    else if (kind == KindUser)
    {
        const std::string forth = " (" + senderIs + sender + "' and " + recverIs + recver + "')";
        const std::string back = " (" + senderIs + recver + "' and " + recverIs + sender + "')";
        const std::string both = " (" + forth.substr(1) + " or" + back + ")";
        switch (static_cast<EUDelType>(selector))
        {
        case EUDelType::All: cond = both + TimeWindow(v, col, false); return 0;
        case EUDelType::MsgID: cond = byId; return 0;
        case EUDelType::Service: cond = both + ServiceClause(v, col, false) + TimeWindow(v, col, false); return 0;
        case EUDelType::SenderID: cond = forth + TimeWindow(v, col, false); return 0;
        case EUDelType::SService: cond = forth + ServiceClause(v, col, false) + TimeWindow(v, col, false); return 0;
        case EUDelType::RecverID: cond = back + TimeWindow(v, col, false); return 0;
        case EUDelType::RService: cond = back + ServiceClause(v, col, false) + TimeWindow(v, col, false); return 0;
        }
    }
    else
    {
        const std::string user = " " + senderIs + sender + "'";
        switch (static_cast<EBDelType>(selector))
        {
        case EBDelType::All: cond = TimeWindow(v, col, true); return 0;
        case EBDelType::MsgID: cond = byId; return 0;
        case EBDelType::Service: cond = ServiceClause(v, col, true) + TimeWindow(v, col, false); return 0;
        case EBDelType::UserID: cond = user + TimeWindow(v, col, false); return 0;
        case EBDelType::UService: cond = user + ServiceClause(v, col, false) + TimeWindow(v, col, false); return 0;
        }
    }
    // Outside the selector's enumeration: the caller names the refusal.
    return 1;
}

int CSDBAct::OperatorCondition(EKind kind, const CSigMsgDeleteReq& req, bool senderOnly, std::string& cond,
                               CNetResult& res)
{
    std::string oper;
    if (!Quote(req.OperId, oper, res))
        return -1;
    if (kind == KindUser && !senderOnly)
        cond = " and (sender_id = '" + oper + "' or recver_id = '" + oper + "')";
    else
        cond = " and sender_id = '" + oper + "'";
    return 0;
}
