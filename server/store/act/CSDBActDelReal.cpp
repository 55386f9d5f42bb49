// The delete way Real: the selected rows are deleted from the message table.
// Deletion marks of other users that name a deleted message stay.

#include "act/CSDBAct.h"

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
    return UnknownMsgType("UnKnown Real Delete", req->MsgType, res);
}

int CSDBAct::DelGroupMsgReal(const DelReqPtr& req, CNetResult& res)
{
    return DelKindRun(&CSDBAct::DelRealRun, KindGroup, req, res);
}

int CSDBAct::DelUserMsgReal(const DelReqPtr& req, CNetResult& res)
{
    return DelKindRun(&CSDBAct::DelRealRun, KindUser, req, res);
}

int CSDBAct::DelBCastMsgReal(const DelReqPtr& req, CNetResult& res)
{
    return DelKindRun(&CSDBAct::DelRealRun, KindBCast, req, res);
}

int CSDBAct::DelRealRun(EKind kind, uint32_t selector, const DelReqPtr& req, CNetResult& res)
{
    // A message is gone for good only by its sender's wish; the receiver of
    // a user message hides it from his own view with the Self way instead.
    return DelStatementRun(kind, selector, req, std::string("delete from ") + MsgTable(kind), true, res);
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
