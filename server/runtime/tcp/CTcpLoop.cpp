#include "tcp/CTcpLoop.h"

#include "log/CDLogOpt.h"

// Failures are logged in the engine's name ("Net Tcp Engine ...").
CTcpLoop::CTcpLoop(CTcpLoopCb* owner, uint32_t activeTimeoutMs)
    : CEngineLoop("Tcp", true, nullptr), m_owner(owner), m_activeTimeoutMs(activeTimeoutMs)
{
    SetQuiet();
}

CTcpLoop::~CTcpLoop()
{
    StopOnDestroy();
}

int CTcpLoop::CreateParts()
{
    auto mgr = std::make_shared<CTcpConnMgr>(this, m_activeTimeoutMs, m_base);
    {
        std::lock_guard<std::mutex> lock(m_stateMtx);
        m_connMgr = mgr;
    }
    if (mgr->Init() < 0) {
        LogError(Text("Create Conn Mgr Failed!"));
        return -1;
    }
    return 0;
}

void CTcpLoop::ReleaseParts()
{
    std::shared_ptr<CTcpConnMgr> mgr;
    {
        std::lock_guard<std::mutex> lock(m_stateMtx);
        mgr.swap(m_connMgr);
    }
    if (mgr)
        mgr->Uninit();
}

std::shared_ptr<CTcpConnMgr> CTcpLoop::GetConnMgr()
{
    std::lock_guard<std::mutex> lock(m_stateMtx);
    return m_connMgr;
}

int CTcpLoop::Adopt(NetSocket sock, const CAddr& peer)
{
    std::shared_ptr<CTcpConnMgr> mgr = GetConnMgr();
    if (!mgr) {
        evutil_closesocket(sock);
        return -1;
    }
    return mgr->AdoptConn(sock, peer);
}

int CTcpLoop::OnRecvData(CTcpConn* conn, std::shared_ptr<CZDataBuf>& buf)
{
    std::shared_ptr<CTcpConnMgr> mgr = GetConnMgr();
    if (!mgr || !conn || !m_owner)
        return -1;
    std::shared_ptr<CTcpConn> shared = mgr->Find(conn->GetConnId());
    if (!shared)
        return 0;
    return m_owner->OnLoopRecvData(*mgr, shared, buf);
}

void CTcpLoop::OnClose(std::shared_ptr<CTcpConn>& conn)
{
    if (m_owner)
        m_owner->OnLoopClose(conn);
}
