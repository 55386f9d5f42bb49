// The delete way Sign: the selected messages stay stored and are marked
// removed for everybody (msg_state 2) with the delete time.

#include "act/CSDBAct.h"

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
    return UnknownMsgType("UnKnown Delete", req->MsgType, res);
}

int CSDBAct::DelGMsgSign(const DelReqPtr& req, CNetResult& res)
{
    return DelKindRun(&CSDBAct::DelSignRun, KindGroup, req, res);
}

int CSDBAct::DelUMsgSign(const DelReqPtr& req, CNetResult& res)
{
    return DelKindRun(&CSDBAct::DelSignRun, KindUser, req, res);
}

int CSDBAct::DelBMsgSign(const DelReqPtr& req, CNetResult& res)
{
    return DelKindRun(&CSDBAct::DelSignRun, KindBCast, req, res);
}

int CSDBAct::DelSignRun(EKind kind, uint32_t selector, const DelReqPtr& req, CNetResult& res)
{
    return DelStatementRun(kind, selector, req,
                           std::string("update ") + MsgTable(kind) + " set  msg_state = 2, remove_time = " +
                               std::to_string(req->TimeDelete),
                           false, res);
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
