// Deleting messages: the dispatch by delete way, and the way Self, which
// keeps the messages and writes a deletion mark of the operator for each.

#include "act/CSDBAct.h"

#include "act/SDBCodes.h"
#include "act/SDBRows.h"
#include "rdb/CRDBEngine.h"
#include "rdb/CRDBResult.h"
#include "rdb/CRDBase.h"
#include "sig/SigEnums.h"

namespace
{
// The refusal of a second mark by the table's unique key.
bool IsDuplicateKey(const CRDBase& conn)
{
    int code = 0;
    conn.GetError(&code);
    if (conn.GetType() == 1)
        return code == 1062; // ER_DUP_ENTRY
    return code == 19;       // SQLITE_CONSTRAINT
}
} // namespace

int CSDBAct::DelMsg(const DelReqPtr& req, CNetResult& res)
{
    if (!req)
        return -1;
    switch (static_cast<EDelWay>(req->DeleteWay))
    {
    case EDelWay::Self: return DelMsgSelf(req, res);
    case EDelWay::Sign: return DelMsgSign(req, res);
    case EDelWay::Real: return DelMsgReal(req, res);
    }
    res.Code = SDB_CODE_UNKNOWN;
    res.Text = "UnKnown Delete Way " + EDelWayName(req->DeleteWay) + "(" + std::to_string(req->DeleteWay) + ")";
    return -1;
}

int CSDBAct::DelMsgSelf(const DelReqPtr& req, CNetResult& res)
{
    switch (req->MsgType)
    {
    case KindUser: return DelUMsgSelf(req, res);
    case KindGroup: return DelGMsgSelf(req, res);
    case KindBCast: return DelBMsgSelf(req, res);
    }
    return UnknownMsgType("UnKnown Delete", req->MsgType, res);
}

int CSDBAct::DelGMsgSelf(const DelReqPtr& req, CNetResult& res)
{
    return DelKindRun(&CSDBAct::DelSelfRun, KindGroup, req, res);
}

int CSDBAct::DelUMsgSelf(const DelReqPtr& req, CNetResult& res)
{
    return DelKindRun(&CSDBAct::DelSelfRun, KindUser, req, res);
}

int CSDBAct::DelBMsgSelf(const DelReqPtr& req, CNetResult& res)
{
    return DelKindRun(&CSDBAct::DelSelfRun, KindBCast, req, res);
}

int CSDBAct::DelSelfRun(EKind kind, uint32_t selector, const DelReqPtr& req, CNetResult& res)
{
    std::lock_guard<std::mutex> lock(Mutex);
    if (!Engine || !Engine->GetConn())
        return FailDb(res);
    std::string cond;
    if (DelCondition(kind, selector, *req, cond, res) != 0)
        return -1;
    CRDBase& conn = *Engine->GetConn();
    if (BeginTransaction(res) != 0)
        return -1;
    CRDBResult* raw = nullptr;
    int ret = conn.Query(std::string("select msg_id from ") + MsgTable(kind) + " where " + cond + ";", raw);
    std::unique_ptr<CRDBResult> rows(raw);
    if (ret != 0)
        ret = FailDb(res);
    else if (AddDelMarks(kind, req, rows.get()) != 0)
        ret = FailDb(res);
    return FinishTransaction(ret, res);
}

int CSDBAct::GetRowMsgId(const CRDBResult* rows, uint64_t row, std::string& msgId)
{
    msgId.clear();
    ForEachCell(rows, row, [&msgId](const std::string& name, const std::string& cell) {
        if (name == "msg_id")
            msgId = cell;
    });
    return 0;
}

int CSDBAct::AddDelMarks(EKind kind, const DelReqPtr& req, const CRDBResult* rows)
{
    if (rows == nullptr || rows->RowCount() == 0)
        return 0;
    CNetResult ignored;
    std::string oper;
    if (!Quote(req->OperId, oper, ignored))
        return -1;
    CRDBase& conn = *Engine->GetConn();
    for (uint64_t row = 0; row < rows->RowCount(); ++row)
    {
        std::string msgId;
        GetRowMsgId(rows, row, msgId);
        std::string sql = std::string("insert into ") + MarkTable(kind) + " (msg_id, user_id, delete_time) values(  '" +
                          conn.Escape(msgId) + "'" + ", '" + oper + "'" + ", " + std::to_string(req->TimeDelete) +
                          ");";
        // A mark the operator holds already keeps its delete time.
        if (conn.Execute(sql) != 0 && !IsDuplicateKey(conn))
            return -1;
    }
    return 0;
}

int CSDBAct::AddGMsgDelMarks(const DelReqPtr& req, const CRDBResult* rows)
{
    std::lock_guard<std::mutex> lock(Mutex);
    return Engine && Engine->GetConn() ? AddDelMarks(KindGroup, req, rows) : -1;
}

int CSDBAct::AddUMsgDelMarks(const DelReqPtr& req, const CRDBResult* rows)
{
    std::lock_guard<std::mutex> lock(Mutex);
    return Engine && Engine->GetConn() ? AddDelMarks(KindUser, req, rows) : -1;
}

int CSDBAct::AddBMsgDelMarks(const DelReqPtr& req, const CRDBResult* rows)
{
    std::lock_guard<std::mutex> lock(Mutex);
    return Engine && Engine->GetConn() ? AddDelMarks(KindBCast, req, rows) : -1;
}

#define SDB_SELF_OP(Name, Kind, Selector)                                                                        \
    int CSDBAct::Name(const DelReqPtr& req, CNetResult& res)                                                     \
    {                                                                                                            \
        return DelSelfRun(Kind, static_cast<uint32_t>(Selector), req, res);                                      \
    }

SDB_SELF_OP(DelGMsgSelfAll, KindGroup, EGDelType::All)
SDB_SELF_OP(DelGMsgSelfMsgID, KindGroup, EGDelType::MsgID)
SDB_SELF_OP(DelGMsgSelfService, KindGroup, EGDelType::Service)
SDB_SELF_OP(DelGMsgSelfUserID, KindGroup, EGDelType::UserID)
SDB_SELF_OP(DelGMsgSelfUService, KindGroup, EGDelType::UService)
SDB_SELF_OP(DelUMsgSelfAll, KindUser, EUDelType::All)
SDB_SELF_OP(DelUMsgSelfMsgID, KindUser, EUDelType::MsgID)
SDB_SELF_OP(DelUMsgSelfService, KindUser, EUDelType::Service)
SDB_SELF_OP(DelUMsgSelfSenderID, KindUser, EUDelType::SenderID)
SDB_SELF_OP(DelUMsgSelfSService, KindUser, EUDelType::SService)
SDB_SELF_OP(DelUMsgSelfRecverID, KindUser, EUDelType::RecverID)
SDB_SELF_OP(DelUMsgSelfRService, KindUser, EUDelType::RService)
SDB_SELF_OP(DelBMsgSelfAll, KindBCast, EBDelType::All)
SDB_SELF_OP(DelBMsgSelfMsgID, KindBCast, EBDelType::MsgID)
SDB_SELF_OP(DelBMsgSelfService, KindBCast, EBDelType::Service)
SDB_SELF_OP(DelBMsgSelfUserID, KindBCast, EBDelType::UserID)
SDB_SELF_OP(DelBMsgSelfUService, KindBCast, EBDelType::UService)

#undef SDB_SELF_OP
