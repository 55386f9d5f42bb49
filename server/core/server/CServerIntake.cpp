// CServer: packets from the network engines and from Redis become work.
#include <functional>

#include "log/CDLogOpt.h"
#include "server/CServer.h"
#include "server/CHeldSends.h"
#include "sig/CSigPkg.h"

namespace {

CSPExtPtr NetSource(const std::shared_ptr<CNetConn>& conn)
{
    auto src = std::make_shared<CSPExt>();
    src->Conn = conn;
    return src;
}

void PushDisconn(const std::shared_ptr<CSWEngine>& engine, const std::shared_ptr<CNetConn>& conn)
{
    if (!conn || !engine)
        return;
    auto node = std::make_shared<CSWNode>(SWNType_Net_Disconn, conn->GetUserId());
    node->Conn = conn;
    engine->PushNode(node);
}

}  // namespace

// ---- framed packets ----

int CServer::ProcessNetCachePacket(CNetCache*, std::shared_ptr<CNetConn>& conn, std::shared_ptr<CZDataBuf>& pkg)
{
    CSPExtPtr src = NetSource(conn);
    if (m_pkgProc)
        m_pkgProc->ProcessPacket(src, pkg);
    return 0;
}

int CServer::OnRecvPacket(CNetPkgIdx&, std::shared_ptr<CNetConn>& conn, std::shared_ptr<CZDataBuf>& pkg)
{
    return ProcessNetCachePacket(m_netCache.get(), conn, pkg);
}

void CServer::OnSendResult(CNetCacheNode*, CNetResult&) {}

int CServer::ProcessKcpEnginePacket(CNetPkgIdx&, std::shared_ptr<CNetConn>& conn, std::shared_ptr<CZDataBuf>& pkg)
{
    return ProcessNetCachePacket(nullptr, conn, pkg);
}

int CServer::ProcessTcpEnginePacket(CNetPkgIdx&, std::shared_ptr<CNetConn>& conn, std::shared_ptr<CZDataBuf>& pkg)
{
    return ProcessNetCachePacket(nullptr, conn, pkg);
}

int CServer::ProcessNpEnginePacket(CNetPkgIdx&, std::shared_ptr<CNetConn>& conn, std::shared_ptr<CZDataBuf>& pkg)
{
    return ProcessNetCachePacket(nullptr, conn, pkg);
}

// ---- raw bytes of an engine without its own cache ----

int CServer::ProcessKcpEngineRecvData(CKcpEngine*, std::shared_ptr<CKcpConn>& conn, std::shared_ptr<CZDataBuf>& rbuf)
{
    if (!m_netCache || m_netCache->RecvData(conn, rbuf) < 0) {
        CDLogOpt::Instance()->Log(DLTAG_SERVER, DLLV_ERROR, 0,
                                  "CServer::ProcessKcpEngineRecvData: Process NetRecv Data Failed!");
        return -1;
    }
    return 0;
}

int CServer::ProcessTcpEngineRecvData(CTcpEngine*, std::shared_ptr<CTcpConn>& conn, std::shared_ptr<CZDataBuf>& rbuf)
{
    if (!m_netCache || m_netCache->RecvData(conn, rbuf) < 0) {
        CDLogOpt::Instance()->Log(DLTAG_SERVER, DLLV_ERROR, 0,
                                  "CServer::ProcessTcpEngineRecvData: Process NetRecv Data Failed!");
        return -1;
    }
    return 0;
}

int CServer::ProcessNpEngineRecvData(CNpEngine*, std::shared_ptr<CNpConn>& conn, std::shared_ptr<CZDataBuf>& buf)
{
    if (!m_netCache || m_netCache->RecvData(conn, buf) < 0) {
        CDLogOpt::Instance()->Log(DLTAG_SERVER, DLLV_ERROR, 0,
                                  "CServer::ProcessNpEngineRecvData: Process NetRecv Data Failed!");
        return -1;
    }
    return 0;
}

// ---- closed connections and send outcomes ----

void CServer::ProcessKcpEngineDisconn(CKcpEngine*, std::shared_ptr<CKcpConn>& conn)
{
    PushDisconn(m_swEngine, conn);
}

void CServer::ProcessTcpEngineDisconn(CTcpEngine*, std::shared_ptr<CTcpConn>& conn)
{
    PushDisconn(m_swEngine, conn);
}

void CServer::ProcessNpEngineDisconn(CNpEngine*, std::shared_ptr<CNpConn>& conn)
{
    PushDisconn(m_swEngine, conn);
}

void CServer::ProcessKcpEngineSendResult(CNetCacheNode*, CNetResult&) {}
void CServer::ProcessTcpEngineSendResult(CNetCacheNode*, CNetResult&) {}
void CServer::ProcessNpEngineSendResult(CNetCacheNode*, CNetResult&) {}

// ---- dispatched requests ----

bool CServer::OperatorAllowed(const CSPExtPtr& src, const std::string& operId)
{
    if (!src || !src->Conn)
        return true;  // from Redis: another server checked its client
    const std::string user = src->Conn->GetUserId();
    return !user.empty() && user == operId;
}

int CServer::PushUserNode(CNetPkgIdx& idx, CSPExtPtr& src, const std::string& key,
                          const std::function<void(CSWNodeData&)>& fill, bool toDb)
{
    auto node = std::make_shared<CSWNode>(SWNType_Net_UData, key);
    node->PkgIdx = idx;
    node->Conn = src ? src->Conn : nullptr;
    fill(node->Data);
    if (toDb)
        return m_dbEngine ? m_dbEngine->PushNode(node) : 0;
    return m_swEngine ? m_swEngine->PushNode(node) : -1;
}

int CServer::RefuseLogin(CNetPkgIdx& idx, CSPExtPtr& src, std::shared_ptr<CSigLoginReq>& req)
{
    auto rsp = std::make_shared<CSigLoginRsp>();
    rsp->Code = CLoginCheck::kRefusedCode;
    rsp->EMsg = CLoginCheck::kRefusedText;
    rsp->UserId = req->UserId;
    CNetPkgIdx answer = idx;
    std::shared_ptr<CZDataBuf> pkg;
    if (CSigPkg::GetInstance()->BuildLoginRsp(answer, rsp, pkg) != 0)
        return -1;
    if (src && src->Conn)
        CHeldSends::Send(src->Conn, pkg);
    return -1;
}

int CServer::OnLoginReq(CNetPkgIdx& idx, CSPExtPtr& src, std::shared_ptr<CSigLoginReq>& req)
{
    // A login from a client is checked here; one relayed through Redis was
    // checked by the server its client is on.
    if (src && src->Conn && !m_loginCheck.Accept(req->UserId, req->UserToken))
        return RefuseLogin(idx, src, req);
    return PushUserNode(idx, src, req->UserId, [&](CSWNodeData& d) { d.LoginReq = req; }, false);
}

int CServer::OnLogoutReq(CNetPkgIdx& idx, CSPExtPtr& src, std::shared_ptr<CSigLogoutReq>& req)
{
    return PushUserNode(idx, src, req->UserId, [&](CSWNodeData& d) { d.LogoutReq = req; }, false);
}

int CServer::OnGroupJoinReq(CNetPkgIdx& idx, CSPExtPtr& src, std::shared_ptr<CSigGroupJoinReq>& req)
{
    // A client's automatic re-join after a new login names only the user
    // who joins; it acts for itself.
    if (req->OperId.empty() && src && src->Conn)
        req->OperId = src->Conn->GetUserId();
    if (!OperatorAllowed(src, req->OperId))
        return -1;
    return PushUserNode(idx, src, req->UserId, [&](CSWNodeData& d) { d.GroupJoinReq = req; }, false);
}

int CServer::OnGroupLeaveReq(CNetPkgIdx& idx, CSPExtPtr& src, std::shared_ptr<CSigGroupLeaveReq>& req)
{
    if (!OperatorAllowed(src, req->OperId))
        return -1;
    return PushUserNode(idx, src, req->UserId, [&](CSWNodeData& d) { d.GroupLeaveReq = req; }, false);
}

int CServer::OnGURoleSetReq(CNetPkgIdx& idx, CSPExtPtr& src, std::shared_ptr<CSigGURoleSetReq>& req)
{
    if (!OperatorAllowed(src, req->OperId))
        return -1;
    if (m_swEngine) {
        std::shared_ptr<CNetConn> conn = src ? src->Conn : nullptr;
        m_swEngine->SetGUserRole(idx, conn, req);
    }
    return 0;
}

#define SRV_DB_REQUEST(Slot, Rec, Field)                                                                     \
    int CServer::Slot(CNetPkgIdx& idx, CSPExtPtr& src, std::shared_ptr<Rec>& req)                             \
    {                                                                                                          \
        if (!OperatorAllowed(src, req->OperId))                                                                \
            return -1;                                                                                         \
        return PushUserNode(idx, src, req->OperId, [&](CSWNodeData& d) { d.Field = req; }, true);             \
    }

SRV_DB_REQUEST(OnLUserInfoReq, CSigLUserInfoReq, LUserInfoReq)
SRV_DB_REQUEST(OnLUserListReq, CSigLUserListReq, LUserListReq)
SRV_DB_REQUEST(OnLUserSearchReq, CSigLUserSearchReq, LUserSearchReq)
SRV_DB_REQUEST(OnGUserInfoReq, CSigGUserInfoReq, GUserInfoReq)
SRV_DB_REQUEST(OnGUserListReq, CSigGUserListReq, GUserListReq)
SRV_DB_REQUEST(OnGUserSearchReq, CSigGUserSearchReq, GUserSearchReq)
SRV_DB_REQUEST(OnGStreamListReq, CSigGStreamListReq, GStreamListReq)
SRV_DB_REQUEST(OnMsgDeleteReq, CSigMsgDeleteReq, MsgDeleteReq)
SRV_DB_REQUEST(OnMsgObtainReq, CSigMsgObtainReq, MsgObtainReq)

#undef SRV_DB_REQUEST

// ---- notices: taken only from Redis ----

int CServer::OnLoginNty(CNetPkgIdx& idx, CSPExtPtr& src, std::shared_ptr<CSigLoginNty>& nty,
                        std::shared_ptr<CZDataBuf>& pkg)
{
    if (!src || src->Conn)
        return 0;
    auto node = std::make_shared<CSWNode>(SWNType_Net_UData, nty->UserId);
    node->PkgIdx = idx;
    node->Data.LoginNty = nty;
    node->Data.Packet = pkg;
    return m_swEngine ? m_swEngine->PushNode(node) : -1;
}

int CServer::OnLogoutNty(CNetPkgIdx& idx, CSPExtPtr& src, std::shared_ptr<CSigLogoutNty>& nty,
                         std::shared_ptr<CZDataBuf>& pkg)
{
    if (!src || src->Conn)
        return 0;
    auto node = std::make_shared<CSWNode>(SWNType_Net_UData, nty->UserId);
    node->PkgIdx = idx;
    node->Data.LogoutNty = nty;
    node->Data.Packet = pkg;
    return m_swEngine ? m_swEngine->PushNode(node) : -1;
}

namespace {

// A group notice from channel "U:" goes to the user side, from "G:" to the
// group side; any other source is ignored.
template <typename Nty>
int GroupNoticeNode(CNetPkgIdx& idx, const CSPExtPtr& src, std::shared_ptr<Nty>& nty,
                    std::shared_ptr<CZDataBuf>& pkg, std::shared_ptr<Nty> CSWNodeData::*field, CSWNodePtr& out)
{
    if (!src || src->Conn)
        return 0;
    if (src->Prefix == "U:") {
        out = std::make_shared<CSWNode>(SWNType_Net_UData, nty->UserId);
    } else if (src->Prefix == "G:") {
        out = std::make_shared<CSWNode>(SWNType_Net_GData, nty->UserId);
        out->Data.UserId = nty->UserId;
        out->Data.GroupId = nty->GroupId;
    } else {
        return 0;
    }
    out->PkgIdx = idx;
    out->Data.*field = nty;
    out->Data.Packet = pkg;
    return 0;
}

}  // namespace

int CServer::OnGroupJoinNty(CNetPkgIdx& idx, CSPExtPtr& src, std::shared_ptr<CSigGroupJoinNty>& nty,
                            std::shared_ptr<CZDataBuf>& pkg)
{
    CSWNodePtr node;
    GroupNoticeNode(idx, src, nty, pkg, &CSWNodeData::GroupJoinNty, node);
    if (!node)
        return 0;
    return m_swEngine ? m_swEngine->PushNode(node) : -1;
}

int CServer::OnGroupLeaveNty(CNetPkgIdx& idx, CSPExtPtr& src, std::shared_ptr<CSigGroupLeaveNty>& nty,
                             std::shared_ptr<CZDataBuf>& pkg)
{
    CSWNodePtr node;
    GroupNoticeNode(idx, src, nty, pkg, &CSWNodeData::GroupLeaveNty, node);
    if (!node)
        return 0;
    return m_swEngine ? m_swEngine->PushNode(node) : -1;
}
