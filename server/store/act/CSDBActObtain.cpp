// Obtaining stored messages: one select per message kind and filter, the
// matching messages in the order of their creation, without those removed
// by a Sign deletion and those the requester deleted for himself, and only
// those the requester may read.

#include "act/CSDBAct.h"

#include "act/SDBCodes.h"
#include "act/SDBRows.h"
#include "rdb/CRDBEngine.h"
#include "rdb/CRDBResult.h"
#include "sig/SigEnums.h"
#include "util/Base64.h"

#include <cstdlib>

namespace
{
bool IsMsgIdFilter(uint32_t selector)
{
    return selector == static_cast<uint32_t>(EGGetType::MsgID);
}

// "UnKnown <Group|User|BCast> Msg ObtainType <name>(<value>)".
std::string UnknownGetTypeText(uint32_t kind, uint32_t value)
{
    if (kind == 1)
        return "UnKnown User Msg ObtainType " + EUGetTypeName(value) + "(" + std::to_string(value) + ")";
    if (kind == 2)
        return "UnKnown Group Msg ObtainType " + EGGetTypeName(value) + "(" + std::to_string(value) + ")";
    return "UnKnown BCast Msg ObtainType " + EBGetTypeName(value) + "(" + std::to_string(value) + ")";
}
} // namespace

int CSDBAct::ObtainMsg(const ObtainReqPtr& req, MsgInfoList& list, CNetResult& res)
{
    if (!req)
        return -1;
    switch (req->MsgType)
    {
    case KindUser: return ObtainUserMsg(req, list, res);
    case KindGroup: return ObtainGroupMsg(req, list, res);
    case KindBCast: return ObtainBCastMsg(req, list, res);
    }
    return UnknownMsgType("UnKnown Obtain", req->MsgType, res);
}

int CSDBAct::ObtainGroupMsg(const ObtainReqPtr& req, MsgInfoList& list, CNetResult& res)
{
    return ObtainKindRun(KindGroup, req, list, res);
}

int CSDBAct::ObtainUserMsg(const ObtainReqPtr& req, MsgInfoList& list, CNetResult& res)
{
    return ObtainKindRun(KindUser, req, list, res);
}

int CSDBAct::ObtainBCastMsg(const ObtainReqPtr& req, MsgInfoList& list, CNetResult& res)
{
    return ObtainKindRun(KindBCast, req, list, res);
}

// The obtain filters have the values and ranges of the delete selectors.
int CSDBAct::ObtainKindRun(EKind kind, const ObtainReqPtr& req, MsgInfoList& list, CNetResult& res)
{
    if (!DelTypeInRange(kind, req->ObtainType))
    {
        res.Code = SDB_CODE_UNKNOWN;
        res.Text = UnknownGetTypeText(kind, req->ObtainType);
        return -1;
    }
    return ObtainRun(kind, req->ObtainType, req, list, res);
}

int CSDBAct::ObtainRun(EKind kind, uint32_t selector, const ObtainReqPtr& req, MsgInfoList& list, CNetResult& res)
{
    auto build = [&](std::string& sql) {
        if (!Engine || !Engine->GetConn())
        {
            FailDb(res);
            return false;
        }
        std::string oper;
        std::string cond;
        SelectValues v{req->SenderId, req->RecverId, req->MsgId, req->SrvType, req->TimeBegin, req->TimeEnd};
        if (!Quote(req->OperId, oper, res) || SelectCondition(kind, selector, v, "m.", cond, res) != 0)
            return false;
        // Who may read: the parties of a user message, the members of a
        // message's group; broadcasts are for everybody.
        std::string reader;
        if (kind == KindUser)
            reader = " and (m.sender_id = '" + oper + "' or m.recver_id = '" + oper + "')";
        else if (kind == KindGroup)
            reader = " and exists (select 1 from ugjoin_status j where j.group_id = m.recver_id and j.user_id = '" +
                     oper + "')";
        sql = std::string("select m.*, d.user_id from ") + MsgTable(kind) + " m left join " + MarkTable(kind) +
              " d on d.msg_id = m.msg_id and d.user_id = '" + oper +
              "' where d.user_id is null and m.msg_state <> 2 and" + cond + reader;
        if (!IsMsgIdFilter(selector))
            sql += " order by m.create_time" + LimitText(req->PerCount);
        sql += ";";
        return true;
    };
    return SelectRows(build, [&](const CRDBResult* rows) { ReadMsgRows(rows, req, list); }, res);
}

int CSDBAct::ReadMsgRows(const CRDBResult* rows, const ObtainReqPtr& req, MsgInfoList& list)
{
    if (rows == nullptr)
        return 0;
    const std::string oper = req ? req->OperId : std::string();
    const uint64_t count = rows->RowCount();
    for (uint64_t row = 0; row < count; ++row)
    {
        auto info = std::make_shared<CMsgInfo>();
        std::string markUser;
        ReadMsgRow(rows, row, info, markUser);
        if (markUser != oper)
            list.push_back(info);
    }
    return 0;
}

int CSDBAct::ReadMsgRow(const CRDBResult* rows, uint64_t row, const std::shared_ptr<CMsgInfo>& info,
                        std::string& markUser)
{
    markUser.clear();
    if (rows == nullptr || !info)
        return 0;
    std::string content;
    ForEachCell(rows, row, [&](const std::string& name, const std::string& cell) {
        if (name == "sender_id")
            info->SenderId = cell;
        else if (name == "recver_id")
            info->RecverId = cell;
        else if (name == "sender_name")
            info->SenderName = cell;
        else if (name == "msg_id")
            info->MsgId = cell;
        else if (name == "msg_content")
            content = cell;
        else if (name == "msg_type")
            info->MsgType = CellU32(cell);
        else if (name == "srv_type")
            info->SrvType = CellU32(cell);
        else if (name == "msg_state")
            info->MsgState = CellU32(cell);
        else if (name == "is_binary")
            info->BMsgBinary = std::atoi(cell.c_str()) != 0;
        else if (name == "create_time")
            info->TimeCreate = CellU64(cell);
        else if (name == "remove_time")
            info->TimeRemove = CellU64(cell);
        else if (name == "user_id")
            markUser = cell;
    });
    if (info->BMsgBinary)
        info->Content = Base64Decode(content.data(), static_cast<unsigned>(content.size()));
    else
        info->Content = content;
    return 0;
}

#define SDB_OBTAIN_OP(Name, Kind, Selector)                                                                      \
    int CSDBAct::Name(const ObtainReqPtr& req, MsgInfoList& list, CNetResult& res)                               \
    {                                                                                                            \
        return ObtainRun(Kind, static_cast<uint32_t>(Selector), req, list, res);                                 \
    }

SDB_OBTAIN_OP(ObtainGMsgAll, KindGroup, EGGetType::All)
SDB_OBTAIN_OP(ObtainGMsgMsgID, KindGroup, EGGetType::MsgID)
SDB_OBTAIN_OP(ObtainGMsgService, KindGroup, EGGetType::Service)
SDB_OBTAIN_OP(ObtainGMsgUserID, KindGroup, EGGetType::UserID)
SDB_OBTAIN_OP(ObtainGMsgUService, KindGroup, EGGetType::UService)
SDB_OBTAIN_OP(ObtainUMsgAll, KindUser, EUGetType::All)
SDB_OBTAIN_OP(ObtainUMsgMsgID, KindUser, EUGetType::MsgID)
SDB_OBTAIN_OP(ObtainUMsgService, KindUser, EUGetType::Service)
SDB_OBTAIN_OP(ObtainUMsgSenderID, KindUser, EUGetType::SenderID)
SDB_OBTAIN_OP(ObtainUMsgSService, KindUser, EUGetType::SService)
SDB_OBTAIN_OP(ObtainUMsgRecverID, KindUser, EUGetType::RecverID)
SDB_OBTAIN_OP(ObtainUMsgRService, KindUser, EUGetType::RService)
SDB_OBTAIN_OP(ObtainBMsgAll, KindBCast, EBGetType::All)
SDB_OBTAIN_OP(ObtainBMsgMsgID, KindBCast, EBGetType::MsgID)
SDB_OBTAIN_OP(ObtainBMsgService, KindBCast, EBGetType::Service)
SDB_OBTAIN_OP(ObtainBMsgUserID, KindBCast, EBGetType::UserID)
SDB_OBTAIN_OP(ObtainBMsgUService, KindBCast, EBGetType::UService)

#undef SDB_OBTAIN_OP
