#include "tcp/CTcpConnMgr.h"

#include <vector>

#include "log/CDbgLog.h"

CTcpConnMgr::CTcpConnMgr(CTcpConnMgrCb* cb, uint32_t activeTimeoutMs, event_base* base)
    : m_cb(cb), m_activeTimeoutMs(activeTimeoutMs), m_base(base)
{
}

CTcpConnMgr::~CTcpConnMgr()
{
    Uninit();
}

int CTcpConnMgr::Init()
{
    m_loopThread = std::this_thread::get_id();
    m_tasks.reset(new CEvTaskQueue(m_base));
    if (m_tasks->Init() < 0)
        return -1;
    m_timer = std::make_shared<CEvTimer>(this, m_base, kCheckPeriodMs, false, true);
    if (m_timer->Start() < 0)
        return -1;
    return 0;
}

void CTcpConnMgr::Uninit()
{
    m_timer.reset();
    if (m_tasks)
        m_tasks->Uninit();
    std::map<uint64_t, std::shared_ptr<CTcpConn>> all;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        all.swap(m_table);
    }
    for (auto& kv : all)
        if (kv.second)
            kv.second->Uninit();
}

bool CTcpConnMgr::IsLoopThread() const
{
    return std::this_thread::get_id() == m_loopThread;
}

int CTcpConnMgr::AddConn(NetSocket sock, const CAddr& peer)
{
    auto conn = std::make_shared<CTcpConn>(this, sock, m_base, peer);
    conn->SetSelf(conn);
    if (conn->Init() < 0)
        return -1;   // releasing the connection closes the socket
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_table[conn->GetConnId()] = conn;
    }
    LogConnEvent(DLTAG_CONNECT, "Connect!", *conn);
    return 0;
}

void CTcpConnMgr::Disconnect(uint64_t connId, bool notify)
{
    if (IsLoopThread()) {
        CloseNow(connId, notify);
        return;
    }
    std::shared_ptr<CTcpConn> conn = Find(connId);
    if (!conn)
        return;
    conn->MarkClosing();
    if (m_tasks)
        m_tasks->Post([this, connId, notify] { CloseNow(connId, notify); });
}

void CTcpConnMgr::CloseNow(uint64_t connId, bool notify)
{
    std::shared_ptr<CTcpConn> conn;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        auto it = m_table.find(connId);
        if (it == m_table.end())
            return;
        conn = it->second;
        m_table.erase(it);
    }
    if (!conn)
        return;
    conn->Uninit();
    if (notify && m_cb) {
        LogConnEvent(DLTAG_DISCONNECT, "Disconnect!", *conn);
        m_cb->OnClose(conn);
    }
}

std::shared_ptr<CTcpConn> CTcpConnMgr::Find(uint64_t connId)
{
    std::lock_guard<std::mutex> lock(m_lock);
    auto it = m_table.find(connId);
    if (it == m_table.end())
        return nullptr;
    if (!it->second) {
        m_table.erase(it);
        return nullptr;
    }
    return it->second;
}

size_t CTcpConnMgr::Count()
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_table.size();
}

void CTcpConnMgr::OnTimer(CEvTimer* timer)
{
    if (timer && timer == m_timer.get())
        CheckActiveTimeout();
}

void CTcpConnMgr::CheckActiveTimeout()
{
    std::vector<std::shared_ptr<CTcpConn>> expired;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        for (auto it = m_table.begin(); it != m_table.end();) {
            if (!it->second) {
                it = m_table.erase(it);
            } else if (it->second->IsRecvTimeout(m_activeTimeoutMs)) {
                expired.push_back(it->second);
                it = m_table.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto& conn : expired) {
        conn->Uninit();
        LogConnEvent(DLTAG_DISCONNECT, "Disconnect By Active Over Time!", *conn);
        if (m_cb)
            m_cb->OnClose(conn);
    }
}

int CTcpConnMgr::OnRecvData(CTcpConn* conn, std::shared_ptr<CZDataBuf>& buf)
{
    if (!m_cb)
        return -1;
    return m_cb->OnRecvData(conn, buf);
}

int CTcpConnMgr::OnClose(CTcpConn* conn)
{
    if (conn)
        Disconnect(conn->GetConnId(), true);
    return 0;
}
