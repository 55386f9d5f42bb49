// The delete way Real: the selected rows are deleted from the message table.
// Deletion marks of other users that name a deleted message stay.

#include "act/CSDBAct.h"

#include "act/SDBCodes.h"
#include "rdb/CRDBEngine.h"
#include "sig/SigEnums.h"

int CSDBAct::DelMsgReal(const DelReqPtr& req, CNetResult& res)
{
    if (!req)
        return -1;
    switch (req->MsgType)
    {
    case KindUser: return DelUserMsgReal(req, res);
    case KindGroup: return DelGroupMsgReal(req, res);
    case KindBCast: return DelBCastMsgReal(req, res);
    }
    res.Code = SDB_CODE_UNKNOWN;
    res.Text = "UnKnown Real Delete MsgType " + EMsgTypeName(req->MsgType) + "(" + std::to_string(req->MsgType) +
               ")";
    return -1;
}

int CSDBAct::DelGroupMsgReal(const DelReqPtr& req, CNetResult& res)
{
    using Op = int (CSDBAct::*)(const DelReqPtr&, CNetResult&);
    static const Op ops[] = {&CSDBAct::DelGMsgRealAll, &CSDBAct::DelGMsgRealMsgID, &CSDBAct::DelGMsgRealService,
                             &CSDBAct::DelGMsgRealUserID, &CSDBAct::DelGMsgRealUService};
    if (!DelTypeInRange(KindGroup, req->DeleteType))
        return UnknownDelType(KindGroup, req->DeleteType, res);
    return (this->*ops[req->DeleteType])(req, res);
}

int CSDBAct::DelUserMsgReal(const DelReqPtr& req, CNetResult& res)
{
    using Op = int (CSDBAct::*)(const DelReqPtr&, CNetResult&);
    static const Op ops[] = {&CSDBAct::DelUMsgRealAll,      &CSDBAct::DelUMsgRealMsgID,
                             &CSDBAct::DelUMsgRealService,  &CSDBAct::DelUMsgRealSenderID,
                             &CSDBAct::DelUMsgRealSService, &CSDBAct::DelUMsgRealRecverID,
                             &CSDBAct::DelUMsgRealRService};
    if (!DelTypeInRange(KindUser, req->DeleteType))
        return UnknownDelType(KindUser, req->DeleteType, res);
    return (this->*ops[req->DeleteType])(req, res);
}

int CSDBAct::DelBCastMsgReal(const DelReqPtr& req, CNetResult& res)
{
    using Op = int (CSDBAct::*)(const DelReqPtr&, CNetResult&);
    static const Op ops[] = {&CSDBAct::DelBMsgRealAll, &CSDBAct::DelBMsgRealMsgID, &CSDBAct::DelBMsgRealService,
                             &CSDBAct::DelBMsgRealUserID, &CSDBAct::DelBMsgRealUService};
    if (!DelTypeInRange(KindBCast, req->DeleteType))
        return UnknownDelType(KindBCast, req->DeleteType, res);
    return (this->*ops[req->DeleteType])(req, res);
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

#define SDB_REAL_OP(Name, Kind, Selector)                                                                        \
    int CSDBAct::Name(const DelReqPtr& req, CNetResult& res)                                                     \
    {                                                                                                            \
        return DelRealRun(Kind, static_cast<uint32_t>(Selector), req, res);                                      \
    }

SDB_REAL_OP(DelGMsgRealAll, KindGroup, EGDelType::All)
SDB_REAL_OP(DelGMsgRealMsgID, KindGroup, EGDelType::MsgID)
SDB_REAL_OP(DelGMsgRealService, KindGroup, EGDelType::Service)
SDB_REAL_OP(DelGMsgRealUserID, KindGroup, EGDelType::UserID)
SDB_REAL_OP(DelGMsgRealUService, KindGroup, EGDelType::UService)
SDB_REAL_OP(DelUMsgRealAll, KindUser, EUDelType::All)
SDB_REAL_OP(DelUMsgRealMsgID, KindUser, EUDelType::MsgID)
SDB_REAL_OP(DelUMsgRealService, KindUser, EUDelType::Service)
SDB_REAL_OP(DelUMsgRealSenderID, KindUser, EUDelType::SenderID)
SDB_REAL_OP(DelUMsgRealSService, KindUser, EUDelType::SService)
SDB_REAL_OP(DelUMsgRealRecverID, KindUser, EUDelType::RecverID)
SDB_REAL_OP(DelUMsgRealRService, KindUser, EUDelType::RService)
SDB_REAL_OP(DelBMsgRealAll, KindBCast, EBDelType::All)
SDB_REAL_OP(DelBMsgRealMsgID, KindBCast, EBDelType::MsgID)
SDB_REAL_OP(DelBMsgRealService, KindBCast, EBDelType::Service)
SDB_REAL_OP(DelBMsgRealUserID, KindBCast, EBDelType::UserID)
SDB_REAL_OP(DelBMsgRealUService, KindBCast, EBDelType::UService)

#undef SDB_REAL_OP
