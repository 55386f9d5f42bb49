// The delete selectors that every delete way shares: which rows of a kind's
// message table one request names, by selector, service type and time window.

#include "act/CSDBAct.h"

#include "act/SDBCodes.h"
#include "sig/SigEnums.h"

namespace
{
// " and create_time >= B", then " and create_time < E" when E > B; without
// the leading " and" when the window opens the condition.
std::string TimeWindow(const CSigMsgDeleteReq& req, bool first)
{
    std::string text = (first ? " create_time >= " : " and create_time >= ") + std::to_string(req.TimeBegin);
    if (req.TimeEnd > req.TimeBegin)
        text += " and create_time < " + std::to_string(req.TimeEnd);
    return text;
}

// A region start (a multiple of 200) selects its whole region of 200 values,
// any other service type itself alone.
std::string ServiceClause(const CSigMsgDeleteReq& req, bool first)
{
    std::string text = first ? " " : " and ";
    uint32_t low = 0;
    uint32_t high = 0;
    if (IsSrvTypeRegion(req.SrvType, low, high))
        text += "srv_type >= " + std::to_string(low) + " and srv_type <= " + std::to_string(high);
    else
        text += "srv_type = " + std::to_string(req.SrvType);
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

int CSDBAct::DelCondition(EKind kind, uint32_t selector, const CSigMsgDeleteReq& req, std::string& cond,
                          CNetResult& res)
{
    std::string sender;
    std::string recver;
    std::string msgId;
    if (!Quote(req.SenderId, sender, res) || !Quote(req.RecverId, recver, res) || !Quote(req.MsgId, msgId, res))
        return -1;
    const std::string byId = " msg_id = '" + msgId + "'";
    if (kind == KindGroup)
    {
        const std::string group = " recver_id = '" + recver + "'";
        const std::string groupUser = group + " and sender_id = '" + sender + "'";
        switch (static_cast<EGDelType>(selector))
        {
        case EGDelType::All: cond = group + TimeWindow(req, false); return 0;
        case EGDelType::MsgID: cond = byId; return 0;
        case EGDelType::Service: cond = group + ServiceClause(req, false) + TimeWindow(req, false); return 0;
        case EGDelType::UserID: cond = groupUser + TimeWindow(req, false); return 0;
        case EGDelType::UService: cond = groupUser + ServiceClause(req, false) + TimeWindow(req, false); return 0;
        }
    }
    else if (kind == KindUser)
    {
        const std::string both = " ((sender_id = '" + sender + "' and recver_id = '" + recver + "')" +
                                 " or (sender_id = '" + recver + "' and recver_id = '" + sender + "'))";
        const std::string forth = " (sender_id = '" + sender + "' and recver_id = '" + recver + "')";
        const std::string back = " (sender_id = '" + recver + "' and recver_id = '" + sender + "')";
        switch (static_cast<EUDelType>(selector))
        {
        case EUDelType::All: cond = both + TimeWindow(req, false); return 0;
        case EUDelType::MsgID: cond = byId; return 0;
        case EUDelType::Service: cond = both + ServiceClause(req, false) + TimeWindow(req, false); return 0;
        case EUDelType::SenderID: cond = forth + TimeWindow(req, false); return 0;
        case EUDelType::SService: cond = forth + ServiceClause(req, false) + TimeWindow(req, false); return 0;
        case EUDelType::RecverID: cond = back + TimeWindow(req, false); return 0;
        case EUDelType::RService: cond = back + ServiceClause(req, false) + TimeWindow(req, false); return 0;
        }
    }
    else
    {
        const std::string user = " sender_id = '" + sender + "'";
        switch (static_cast<EBDelType>(selector))
        {
        case EBDelType::All: cond = TimeWindow(req, true); return 0;
        case EBDelType::MsgID: cond = byId; return 0;
        case EBDelType::Service: cond = ServiceClause(req, true) + TimeWindow(req, false); return 0;
        case EBDelType::UserID: cond = user + TimeWindow(req, false); return 0;
        case EBDelType::UService: cond = user + ServiceClause(req, false) + TimeWindow(req, false); return 0;
        }
    }
    return UnknownDelType(kind, selector, res);
}

int CSDBAct::OperatorCondition(EKind kind, const CSigMsgDeleteReq& req, std::string& cond, CNetResult& res)
{
    std::string oper;
    if (!Quote(req.OperId, oper, res))
        return -1;
    if (kind == KindUser)
        cond = " and (sender_id = '" + oper + "' or recver_id = '" + oper + "')";
    else
        cond = " and sender_id = '" + oper + "'";
    return 0;
}
