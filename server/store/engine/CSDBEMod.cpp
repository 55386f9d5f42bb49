#include "engine/CSDBEMod.h"

#include "act/SDBCodes.h"
#include "act/SDBLog.h"
#include "engine/CSDBRspFit.h"
#include "engine/CSDBUStore.h"
#include "sig/ECmdType.h"
#include "sig/SigEnums.h"
#include "work/SWNType.h"

#include <system_error>

namespace
{
template <class Rsp>
void CopyFailure(int ret, const CNetResult& res, Rsp& rsp)
{
    if (ret < 0)
    {
        rsp.Code = static_cast<uint32_t>(res.Code);
        rsp.EMsg = res.Text;
    }
}

// The login the user holds, as the node carries it: the login request
// itself, or the connection's login record.
std::shared_ptr<CSigLoginReq> LoginRecord(const CSWNode& node)
{
    return node.Data.LoginReq ? node.Data.LoginReq : CSDBUStore::LoginOf(node.Data.UInfo);
}

int MissingRecord(uint16_t cmd, CNetResult& res)
{
    res.Code = SDB_CODE_UNKNOWN;
    res.Text = "No Record For CmdType " + ECmdTypeName(cmd) + "(" + std::to_string(cmd) + ")";
    return -1;
}
} // namespace

CSDBEMod::CSDBEMod(uint32_t index, bool threaded, CSDBEModCb* owner) : Index(index), BThread(threaded), Owner(owner)
{
}

CSDBEMod::~CSDBEMod()
{
    Stop();
}

int CSDBEMod::Start()
{
    if (!BThread)
        return 0;
    if (Thread.joinable())
        return 0;
    Running = true;
    try
    {
        Thread = std::thread(&CSDBEMod::ThreadProc, this);
    }
    catch (const std::system_error& e)
    {
        Running = false;
        SDBLogError(std::string("SigDB Msg Proc Thread Start Failed! ") + e.what());
        return -1;
    }
    SDBLogInfo("SigDB Msg Proc Thread Start!");
    return 0;
}

void CSDBEMod::Stop()
{
    Running = false;
    if (Thread.joinable())
    {
        Cond.Broadcast();
        Thread.join();
    }
}

void CSDBEMod::Uninit()
{
    if (Act)
    {
        Act->Uninit();
        Act.reset();
    }
    std::lock_guard<std::mutex> lock(QueueMutex);
    WriteList.clear();
    DrainList.clear();
}

int CSDBEMod::AddNode(const NodePtr& node)
{
    if (BThread)
    {
        {
            std::lock_guard<std::mutex> lock(QueueMutex);
            WriteList.push_back(node);
        }
        // The worker's condition keeps this wake-up even when the worker is
        // not waiting yet, so the node never waits for the worker's bound.
        Cond.Signal();
        return 0;
    }
    NodePtr work = node;
    CNetResult res;
    const int r = ProcessNode(work, res);
    if (work && work->StoreDone)
        work->StoreDone(r, res);
    return r < 0 ? -1 : 0;
}

int CSDBEMod::PopNode(NodePtr& node)
{
    if (DrainList.empty())
    {
        std::lock_guard<std::mutex> lock(QueueMutex);
        if (WriteList.empty())
            return -1;
        DrainList.swap(WriteList);
    }
    node = std::move(DrainList.front());
    DrainList.pop_front();
    return 0;
}

void CSDBEMod::ThreadProc(CSDBEMod* mod)
{
    if (mod == nullptr || !mod->Running)
        return;
    for (;;)
    {
        // Every queued node and the stop leave their wake-up in the
        // condition (kept when the worker is not waiting yet), so the worker
        // sleeps until there is something to do.
        mod->Cond.Wait();
        CNetResult res;
        NodePtr node;
        while (mod->Running)
        {
            if (mod->PopNode(node) != 0 || !node)
                break;
            res = CNetResult();
            const int r = mod->ProcessNode(node, res);
            if (node && node->StoreDone)
                node->StoreDone(r, res);
        }
        node.reset();
        if (!mod->Running)
            return;
    }
}

int CSDBEMod::ProcessNode(NodePtr& node, CNetResult& res)
{
    if (!node)
        return -1;
    switch (node->Type)
    {
    case SWNType_Net_GData:
    case SWNType_Net_UData:
    case SWNType_Net_BData: return ProcessCmd(node, res);
    case SWNType_Net_Disconn: return ProcessDisconn(node, res);
    default: break;
    }
    std::string name;
    SWNTypeName(node->Type, name);
    res.Code = SDB_CODE_UNKNOWN;
    res.Text = "UnKnown SWNType " + name + "(" + std::to_string(static_cast<int32_t>(node->Type)) + ")";
    return -1;
}

bool CSDBEMod::IsConnOperator(const NodePtr& node, const std::string& operId)
{
    if (!node->Conn)
        return false;
    const std::string user = node->Conn->GetUserId();
    return !user.empty() && user == operId;
}

int CSDBEMod::CheckGroupOperator(const NodePtr& node, const std::string& operId, const std::string& groupId,
                                 CNetResult& res)
{
    if (!IsConnOperator(node, operId))
    {
        res.Code = SDB_CODE_NOT_OPERATOR;
        res.Text = "OperId Is Not The Login User!";
        return -1;
    }
    bool member = false;
    if (Act->IsGroupMember(groupId, operId, member, res) < 0)
        return -1;
    if (!member)
    {
        res.Code = SDB_CODE_NOT_MEMBER;
        res.Text = "OperId Is Not A Group Member!";
        return -1;
    }
    return 0;
}

int CSDBEMod::ProcessCmd(NodePtr& node, CNetResult& res)
{
    const uint16_t raw = node->PkgIdx.Command;
    const uint16_t cmd = static_cast<uint16_t>(raw & ~SIG_CMD_ANSWER_BIT);
    if (!Act)
    {
        res.Code = SDB_CODE_DB_ERROR;
        res.Text.clear();
        return -1;
    }
    CSWNodeData& data = node->Data;
    switch (static_cast<ECmdType>(cmd))
    {
    case ECmdType::Login_Req:
        return data.LoginReq ? Act->AddLoginStatus(data.LoginReq, res) : MissingRecord(raw, res);
    case ECmdType::Logout_Req:
        return data.LogoutReq ? Act->DelLoginStatus(data.LogoutReq, res) : MissingRecord(raw, res);
    case ECmdType::GroupJoin_Req:
        return data.GroupJoinReq ? Act->AddGroupJoinStatus(data.GroupJoinReq, LoginRecord(*node), res)
                                 : MissingRecord(raw, res);
    case ECmdType::GroupLeave_Req:
        return data.GroupLeaveReq ? Act->DelGroupJoinStatus(data.GroupLeaveReq, LoginRecord(*node), res)
                                  : MissingRecord(raw, res);
    case ECmdType::Message:
        return data.Message ? Act->AddMsg(data.Message, res) : MissingRecord(raw, res);
    case ECmdType::GUserInfo_Req:
    case ECmdType::GUserList_Req:
    case ECmdType::GUserSearch_Req:
    case ECmdType::GStreamList_Req:
    case ECmdType::LUserInfo_Req:
    case ECmdType::LUserList_Req:
    case ECmdType::LUserSearch_Req:
    case ECmdType::MsgDelete_Req:
    case ECmdType::MsgObtain_Req: return SendAnswer(node, cmd, res);
    default: break;
    }
    res.Code = SDB_CODE_UNKNOWN;
    res.Text = "UnKnown CmdType " + ECmdTypeName(raw) + "(" + std::to_string(raw) + ")";
    return -1;
}

int CSDBEMod::SendAnswer(NodePtr& node, uint16_t cmd, CNetResult& res)
{
    CSWNodeData& data = node->Data;
    const uint16_t raw = node->PkgIdx.Command;
    switch (static_cast<ECmdType>(cmd))
    {
    case ECmdType::GUserInfo_Req:
    {
        auto& req = data.GUserInfoReq;
        if (!req)
            return MissingRecord(raw, res);
        auto rsp = std::make_shared<CSigGUserInfoRsp>();
        rsp->OperId = req->OperId;
        rsp->UserId = req->UserId;
        rsp->GroupId = req->GroupId;
        int ret = CheckGroupOperator(node, req->OperId, req->GroupId, res);
        if (ret == 0)
            ret = Act->GetGUserInfo(req, rsp->GUserInfo, res);
        CopyFailure(ret, res, *rsp);
        CSDBRspFit::Fit(rsp);
        if (Owner)
            Owner->SendGUserInfoRsp(this, node, rsp);
        return ret;
    }
    case ECmdType::GUserList_Req:
    {
        auto& req = data.GUserListReq;
        if (!req)
            return MissingRecord(raw, res);
        auto rsp = std::make_shared<CSigGUserListRsp>();
        rsp->OperId = req->OperId;
        rsp->GroupId = req->GroupId;
        rsp->PerCount = req->PerCount;
        int ret = CheckGroupOperator(node, req->OperId, req->GroupId, res);
        if (ret == 0)
            ret = Act->GetGUserList(req, rsp->GUserInfo, res);
        CopyFailure(ret, res, *rsp);
        CSDBRspFit::Fit(rsp);
        if (Owner)
            Owner->SendGUserListRsp(this, node, rsp);
        return ret;
    }
    case ECmdType::GUserSearch_Req:
    {
        auto& req = data.GUserSearchReq;
        if (!req)
            return MissingRecord(raw, res);
        auto rsp = std::make_shared<CSigGUserSearchRsp>();
        rsp->OperId = req->OperId;
        rsp->GroupId = req->GroupId;
        rsp->UNameKey = req->UNameKey;
        rsp->PerCount = req->PerCount;
        int ret = CheckGroupOperator(node, req->OperId, req->GroupId, res);
        if (ret == 0)
            ret = Act->SearchGUser(req, rsp->GUserInfo, res);
        CopyFailure(ret, res, *rsp);
        CSDBRspFit::Fit(rsp);
        if (Owner)
            Owner->SendGUserSearchRsp(this, node, rsp);
        return ret;
    }
    case ECmdType::GStreamList_Req:
    {
        auto& req = data.GStreamListReq;
        if (!req)
            return MissingRecord(raw, res);
        auto rsp = std::make_shared<CSigGStreamListRsp>();
        rsp->OperId = req->OperId;
        rsp->GroupId = req->GroupId;
        rsp->PerCount = req->PerCount;
        int ret = CheckGroupOperator(node, req->OperId, req->GroupId, res);
        if (ret == 0)
            ret = Act->GetGStreamList(req, rsp->GStreamInfo, res);
        CopyFailure(ret, res, *rsp);
        CSDBRspFit::Fit(rsp);
        if (Owner)
            Owner->SendGStreamListRsp(this, node, rsp);
        return ret;
    }
    case ECmdType::LUserInfo_Req:
    {
        auto& req = data.LUserInfoReq;
        if (!req)
            return MissingRecord(raw, res);
        auto rsp = std::make_shared<CSigLUserInfoRsp>();
        rsp->OperId = req->OperId;
        rsp->UserId = req->UserId;
        int ret = Act->GetLUserInfo(req, rsp->LUserInfo, res);
        CopyFailure(ret, res, *rsp);
        CSDBRspFit::Fit(rsp);
        if (Owner)
            Owner->SendLUserInfoRsp(this, node, rsp);
        return ret;
    }
    case ECmdType::LUserList_Req:
    {
        auto& req = data.LUserListReq;
        if (!req)
            return MissingRecord(raw, res);
        auto rsp = std::make_shared<CSigLUserListRsp>();
        rsp->OperId = req->OperId;
        rsp->PerCount = req->PerCount;
        int ret = Act->GetLUserList(req, rsp->LUserInfo, res);
        CopyFailure(ret, res, *rsp);
        CSDBRspFit::Fit(rsp);
        if (Owner)
            Owner->SendLUserListRsp(this, node, rsp);
        return ret;
    }
    case ECmdType::LUserSearch_Req:
    {
        auto& req = data.LUserSearchReq;
        if (!req)
            return MissingRecord(raw, res);
        auto rsp = std::make_shared<CSigLUserSearchRsp>();
        rsp->OperId = req->OperId;
        rsp->UNameKey = req->UNameKey;
        rsp->PerCount = req->PerCount;
        int ret = Act->SearchLUser(req, rsp->LUserInfo, res);
        CopyFailure(ret, res, *rsp);
        CSDBRspFit::Fit(rsp);
        if (Owner)
            Owner->SendLUserSearchRsp(this, node, rsp);
        return ret;
    }
    case ECmdType::MsgDelete_Req:
    {
        auto& req = data.MsgDeleteReq;
        if (!req)
            return MissingRecord(raw, res);
        auto rsp = std::make_shared<CSigMsgDeleteRsp>();
        rsp->ReqId = req->ReqId;
        rsp->OperId = req->OperId;
        int ret = -1;
        if (IsConnOperator(node, req->OperId))
        {
            ret = Act->DelMsg(req, res);
        }
        else
        {
            res.Code = SDB_CODE_NOT_OPERATOR;
            res.Text = "OperId Is Not The Login User!";
        }
        CopyFailure(ret, res, *rsp);
        if (Owner)
            Owner->SendMsgDeleteRsp(this, node, rsp);
        return ret;
    }
    case ECmdType::MsgObtain_Req:
    {
        auto& req = data.MsgObtainReq;
        if (!req)
            return MissingRecord(raw, res);
        auto rsp = std::make_shared<CSigMsgObtainRsp>();
        rsp->ReqId = req->ReqId;
        rsp->OperId = req->OperId;
        rsp->PerCount = req->PerCount;
        int ret = -1;
        if (IsConnOperator(node, req->OperId))
        {
            ret = Act->ObtainMsg(req, rsp->MsgInfo, res);
        }
        else
        {
            res.Code = SDB_CODE_NOT_OPERATOR;
            res.Text = "OperId Is Not The Login User!";
        }
        CopyFailure(ret, res, *rsp);
        CSDBRspFit::Fit(rsp);
        if (Owner)
            Owner->SendMsgObtainRsp(this, node, rsp);
        return ret;
    }
    default: break;
    }
    return -1;
}

int CSDBEMod::ProcessDisconn(NodePtr& node, CNetResult& res)
{
    if (!Act)
    {
        res.Code = SDB_CODE_DB_ERROR;
        res.Text.clear();
        return -1;
    }
    // The ids of the login that ended: as the user module filled them in,
    // else as the connection carries them.
    auto logout = node->Data.LogoutReq;
    if (!logout)
    {
        if (!node->Conn)
        {
            res.Code = SDB_CODE_UNKNOWN;
            res.Text = "Disconn Node Without Connection";
            return -1;
        }
        logout = std::make_shared<CSigLogoutReq>();
        logout->UserId = node->Conn->GetUserId();
        logout->LoginId = node->Conn->GetLoginId();
    }
    return Act->DelLoginStatus(logout, res);
}
