#include "server/CSPkgProc.h"

#include "net/CNetPkgIdx.h"
#include "sig/CSigPkg.h"
#include "sig/ECmdType.h"
#include "sig/PacketHeader.h"

namespace {

using Body = CZDataBufPtr;

// Decodes the body into a new record of type R with the codec operation
// parse, then calls the owner's slot.
template <typename R, typename Parse, typename Call>
int Dispatch(const Body& body, Parse parse, Call call)
{
    if (!body || body->Length <= 0)
        return -1;
    std::shared_ptr<R> rec;
    if ((CSigPkg::GetInstance()->*parse)(body, rec) != 0 || !rec)
        return -1;
    return call(rec) < 0 ? -1 : 0;
}

}  // namespace

CSPkgProc::CSPkgProc(CSPkgProcCb* cb) : m_cb(cb) {}

int CSPkgProc::ProcessPacket(CSPExtPtr& src, std::shared_ptr<CZDataBuf>& pkg)
{
    if (!pkg || pkg->Length < static_cast<int32_t>(SIG_HEAD_LEN) || !pkg->Data)
        return -1;
    PacketHeader head;
    PacketHeaderRead(pkg->Data, head);
    const uint16_t cmd = head.Command;
    switch (static_cast<ECmdType>(cmd)) {
    case ECmdType::Login_Req: case ECmdType::Logout_Req: case ECmdType::GroupJoin_Req:
    case ECmdType::GroupLeave_Req: case ECmdType::GURoleSet_Req: case ECmdType::LUserInfo_Req:
    case ECmdType::LUserList_Req: case ECmdType::LUserSearch_Req: case ECmdType::GUserInfo_Req:
    case ECmdType::GUserList_Req: case ECmdType::GUserSearch_Req: case ECmdType::GStreamList_Req:
    case ECmdType::Login_Nty: case ECmdType::Logout_Nty: case ECmdType::GroupJoin_Nty:
    case ECmdType::GroupLeave_Nty: case ECmdType::Message: case ECmdType::MsgDelete_Req:
    case ECmdType::MsgObtain_Req:
        break;
    default:
        return -1;
    }

    CNetPkgIdx idx;
    const uint8_t* header = nullptr;
    Body body;
    if (CSigPkg::GetInstance()->ParseHead(pkg, header, body, idx) != 0)
        return -1;
    if (!body || body->Length <= 0 || !m_cb)
        return -1;

    CSPkgProcCb* cb = m_cb;
    switch (static_cast<ECmdType>(cmd)) {
    case ECmdType::Login_Req:
        return Dispatch<CSigLoginReq>(body, &CSigPkg::ParseLoginReq,
                                      [&](std::shared_ptr<CSigLoginReq>& r) { return cb->OnLoginReq(idx, src, r); });
    case ECmdType::Logout_Req:
        return Dispatch<CSigLogoutReq>(body, &CSigPkg::ParseLogoutReq,
                                       [&](std::shared_ptr<CSigLogoutReq>& r) { return cb->OnLogoutReq(idx, src, r); });
    case ECmdType::GroupJoin_Req:
        return Dispatch<CSigGroupJoinReq>(
            body, &CSigPkg::ParseGroupJoinReq,
            [&](std::shared_ptr<CSigGroupJoinReq>& r) { return cb->OnGroupJoinReq(idx, src, r); });
    case ECmdType::GroupLeave_Req:
        return Dispatch<CSigGroupLeaveReq>(
            body, &CSigPkg::ParseGroupLeaveReq,
            [&](std::shared_ptr<CSigGroupLeaveReq>& r) { return cb->OnGroupLeaveReq(idx, src, r); });
    case ECmdType::GURoleSet_Req:
        return Dispatch<CSigGURoleSetReq>(
            body, &CSigPkg::ParseGURoleSetReq,
            [&](std::shared_ptr<CSigGURoleSetReq>& r) { return cb->OnGURoleSetReq(idx, src, r); });
    case ECmdType::LUserInfo_Req:
        return Dispatch<CSigLUserInfoReq>(
            body, &CSigPkg::ParseLUserInfoReq,
            [&](std::shared_ptr<CSigLUserInfoReq>& r) { return cb->OnLUserInfoReq(idx, src, r); });
    case ECmdType::LUserList_Req:
        return Dispatch<CSigLUserListReq>(
            body, &CSigPkg::ParseLUserListReq,
            [&](std::shared_ptr<CSigLUserListReq>& r) { return cb->OnLUserListReq(idx, src, r); });
    case ECmdType::LUserSearch_Req:
        return Dispatch<CSigLUserSearchReq>(
            body, &CSigPkg::ParseLUserSearchReq,
            [&](std::shared_ptr<CSigLUserSearchReq>& r) { return cb->OnLUserSearchReq(idx, src, r); });
    case ECmdType::GUserInfo_Req:
        return Dispatch<CSigGUserInfoReq>(
            body, &CSigPkg::ParseGUserInfoReq,
            [&](std::shared_ptr<CSigGUserInfoReq>& r) { return cb->OnGUserInfoReq(idx, src, r); });
    case ECmdType::GUserList_Req:
        return Dispatch<CSigGUserListReq>(
            body, &CSigPkg::ParseGUserListReq,
            [&](std::shared_ptr<CSigGUserListReq>& r) { return cb->OnGUserListReq(idx, src, r); });
    case ECmdType::GUserSearch_Req:
        return Dispatch<CSigGUserSearchReq>(
            body, &CSigPkg::ParseGUserSearchReq,
            [&](std::shared_ptr<CSigGUserSearchReq>& r) { return cb->OnGUserSearchReq(idx, src, r); });
    case ECmdType::GStreamList_Req:
        return Dispatch<CSigGStreamListReq>(
            body, &CSigPkg::ParseGStreamListReq,
            [&](std::shared_ptr<CSigGStreamListReq>& r) { return cb->OnGStreamListReq(idx, src, r); });
    case ECmdType::Login_Nty:
        return Dispatch<CSigLoginNty>(
            body, &CSigPkg::ParseLoginNty,
            [&](std::shared_ptr<CSigLoginNty>& r) { return cb->OnLoginNty(idx, src, r, pkg); });
    case ECmdType::Logout_Nty:
        return Dispatch<CSigLogoutNty>(
            body, &CSigPkg::ParseLogoutNty,
            [&](std::shared_ptr<CSigLogoutNty>& r) { return cb->OnLogoutNty(idx, src, r, pkg); });
    case ECmdType::GroupJoin_Nty:
        return Dispatch<CSigGroupJoinNty>(
            body, &CSigPkg::ParseGroupJoinNty,
            [&](std::shared_ptr<CSigGroupJoinNty>& r) { return cb->OnGroupJoinNty(idx, src, r, pkg); });
    case ECmdType::GroupLeave_Nty:
        return Dispatch<CSigGroupLeaveNty>(
            body, &CSigPkg::ParseGroupLeaveNty,
            [&](std::shared_ptr<CSigGroupLeaveNty>& r) { return cb->OnGroupLeaveNty(idx, src, r, pkg); });
    case ECmdType::Message:
        return Dispatch<CSigMessage>(body, &CSigPkg::ParseMessage,
                                     [&](std::shared_ptr<CSigMessage>& r) { return cb->OnMessage(idx, src, r, pkg); });
    case ECmdType::MsgDelete_Req:
        return Dispatch<CSigMsgDeleteReq>(
            body, &CSigPkg::ParseMsgDeleteReq,
            [&](std::shared_ptr<CSigMsgDeleteReq>& r) { return cb->OnMsgDeleteReq(idx, src, r); });
    case ECmdType::MsgObtain_Req:
        return Dispatch<CSigMsgObtainReq>(
            body, &CSigPkg::ParseMsgObtainReq,
            [&](std::shared_ptr<CSigMsgObtainReq>& r) { return cb->OnMsgObtainReq(idx, src, r); });
    default:
        return -1;
    }
}
