// The delete way Sign: the selected messages stay stored and are marked
// removed for everybody (msg_state 2) with the delete time.

#include "act/CSDBAct.h"

#include "act/SDBCodes.h"
#include "rdb/CRDBEngine.h"
#include "sig/SigEnums.h"

int CSDBAct::DelMsgSign(const DelReqPtr& req, CNetResult& res)
{
    if (!req)
        return -1;
    switch (req->MsgType)
    {
    case KindUser: return DelUMsgSign(req, res);
    case KindGroup: return DelGMsgSign(req, res);
    case KindBCast: return DelBMsgSign(req, res);
    }
    res.Code = SDB_CODE_UNKNOWN;
    res.Text = "UnKnown Delete MsgType " + EMsgTypeName(req->MsgType) + "(" + std::to_string(req->MsgType) + ")";
    return -1;
}

int CSDBAct::DelGMsgSign(const DelReqPtr& req, CNetResult& res)
{
    using Op = int (CSDBAct::*)(const DelReqPtr&, CNetResult&);
    static const Op ops[] = {&CSDBAct::DelGMsgSignAll, &CSDBAct::DelGMsgSignMsgID, &CSDBAct::DelGMsgSignService,
                             &CSDBAct::DelGMsgSignUserID, &CSDBAct::DelGMsgSignUService};
    if (!DelTypeInRange(KindGroup, req->DeleteType))
        return UnknownDelType(KindGroup, req->DeleteType, res);
    return (this->*ops[req->DeleteType])(req, res);
}

int CSDBAct::DelUMsgSign(const DelReqPtr& req, CNetResult& res)
{
    using Op = int (CSDBAct::*)(const DelReqPtr&, CNetResult&);
    static const Op ops[] = {&CSDBAct::DelUMsgSignAll,      &CSDBAct::DelUMsgSignMsgID,
                             &CSDBAct::DelUMsgSignService,  &CSDBAct::DelUMsgSignSenderID,
                             &CSDBAct::DelUMsgSignSService, &CSDBAct::DelUMsgSignRecverID,
                             &CSDBAct::DelUMsgSignRService};
    if (!DelTypeInRange(KindUser, req->DeleteType))
        return UnknownDelType(KindUser, req->DeleteType, res);
    return (this->*ops[req->DeleteType])(req, res);
}

int CSDBAct::DelBMsgSign(const DelReqPtr& req, CNetResult& res)
{
    using Op = int (CSDBAct::*)(const DelReqPtr&, CNetResult&);
    static const Op ops[] = {&CSDBAct::DelBMsgSignAll, &CSDBAct::DelBMsgSignMsgID, &CSDBAct::DelBMsgSignService,
                             &CSDBAct::DelBMsgSignUserID, &CSDBAct::DelBMsgSignUService};
    if (!DelTypeInRange(KindBCast, req->DeleteType))
        return UnknownDelType(KindBCast, req->DeleteType, res);
    return (this->*ops[req->DeleteType])(req, res);
}

int CSDBAct::DelSignRun(EKind kind, uint32_t selector, const DelReqPtr& req, CNetResult& res)
{
    std::lock_guard<std::mutex> lock(Mutex);
    if (!Engine || !Engine->GetConn())
        return FailDb(res);
    std::string cond;
    std::string oper;
    if (DelCondition(kind, selector, *req, cond, res) != 0 || OperatorCondition(kind, *req, oper, res) != 0)
        return -1;
    // Only the operator's own messages (for user messages: those he is party to).
    int ret = Engine->Execute(std::string("update ") + MsgTable(kind) + " set  msg_state = 2, remove_time = " +
                              std::to_string(req->TimeDelete) + " where " + cond + oper + ";");
    if (ret != 0)
        FailDb(res);
    return ret;
}

#define SDB_SIGN_OP(Name, Kind, Selector)                                                                        \
    int CSDBAct::Name(const DelReqPtr& req, CNetResult& res)                                                     \
    {                                                                                                            \
        return DelSignRun(Kind, static_cast<uint32_t>(Selector), req, res);                                      \
    }

SDB_SIGN_OP(DelGMsgSignAll, KindGroup, EGDelType::All)
SDB_SIGN_OP(DelGMsgSignMsgID, KindGroup, EGDelType::MsgID)
SDB_SIGN_OP(DelGMsgSignService, KindGroup, EGDelType::Service)
SDB_SIGN_OP(DelGMsgSignUserID, KindGroup, EGDelType::UserID)
SDB_SIGN_OP(DelGMsgSignUService, KindGroup, EGDelType::UService)
SDB_SIGN_OP(DelUMsgSignAll, KindUser, EUDelType::All)
SDB_SIGN_OP(DelUMsgSignMsgID, KindUser, EUDelType::MsgID)
SDB_SIGN_OP(DelUMsgSignService, KindUser, EUDelType::Service)
SDB_SIGN_OP(DelUMsgSignSenderID, KindUser, EUDelType::SenderID)
SDB_SIGN_OP(DelUMsgSignSService, KindUser, EUDelType::SService)
SDB_SIGN_OP(DelUMsgSignRecverID, KindUser, EUDelType::RecverID)
SDB_SIGN_OP(DelUMsgSignRService, KindUser, EUDelType::RService)
SDB_SIGN_OP(DelBMsgSignAll, KindBCast, EBDelType::All)
SDB_SIGN_OP(DelBMsgSignMsgID, KindBCast, EBDelType::MsgID)
SDB_SIGN_OP(DelBMsgSignService, KindBCast, EBDelType::Service)
SDB_SIGN_OP(DelBMsgSignUserID, KindBCast, EBDelType::UserID)
SDB_SIGN_OP(DelBMsgSignUService, KindBCast, EBDelType::UService)

#undef SDB_SIGN_OP
