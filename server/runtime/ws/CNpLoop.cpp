#include "ws/CNpLoop.h"

#include "log/CDLogOpt.h"
#include "wslib/WsLib.h"

// Failures are logged in the engine's name ("Net Np Engine ...").
CNpLoop::CNpLoop(CNpLoopCb* owner, uint32_t activeTimeoutMs)
    : CEngineLoop("Np", true, nullptr), m_owner(owner), m_activeTimeoutMs(activeTimeoutMs)
{
    SetQuiet();
}

CNpLoop::~CNpLoop()
{
    StopOnDestroy();
}

int CNpLoop::CreateParts()
{
    auto mgr = std::make_shared<CNpConnMgr>(this, m_activeTimeoutMs, m_base);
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

void CNpLoop::ReleaseParts()
{
    std::shared_ptr<CNpConnMgr> mgr;
    {
        std::lock_guard<std::mutex> lock(m_stateMtx);
        mgr.swap(m_connMgr);
    }
    if (mgr)
        mgr->Uninit();
}

std::shared_ptr<CNpConnMgr> CNpLoop::GetConnMgr()
{
    std::lock_guard<std::mutex> lock(m_stateMtx);
    return m_connMgr;
}

int CNpLoop::Adopt(WsConn* ws)
{
    std::shared_ptr<CNpConnMgr> mgr = GetConnMgr();
    if (!mgr) {
        WsConnClose(ws);
        return -1;
    }
    return mgr->AdoptConn(ws);
}

int CNpLoop::OnRecvData(CNpConn* conn, std::shared_ptr<CZDataBuf>& buf)
{
    std::shared_ptr<CNpConnMgr> mgr = GetConnMgr();
    if (!mgr || !conn || !m_owner)
        return -1;
    std::shared_ptr<CNpConn> shared = mgr->Find(conn->GetConnId());
    if (!shared)
        return 0;
    return m_owner->OnLoopRecvData(*mgr, shared, buf);
}

void CNpLoop::OnClose(std::shared_ptr<CNpConn>& conn)
{
    if (m_owner)
        m_owner->OnLoopClose(conn);
}
