#include "ws/CNpConnMgr.h"

#include <vector>

#include "log/CDLogOpt.h"
#include "log/CDbgLog.h"
#include "wslib/WsLib.h"

CNpConnMgr::CNpConnMgr(CNpConnMgrCb* cb, uint32_t activeTimeoutMs, event_base* base)
    : m_cb(cb), m_activeTimeoutMs(activeTimeoutMs), m_base(base)
{
}

CNpConnMgr::~CNpConnMgr()
{
    Uninit();
}

int CNpConnMgr::Init()
{
    m_loopThread = std::this_thread::get_id();
    m_tasks.reset(new CEvTaskQueue(m_base));
    m_timer = std::make_shared<CEvTimer>(this, m_base, kCheckPeriodMs, false, true);
    if (m_tasks->Init() < 0 || m_timer->Start() < 0) {
        LogError("Net Np Conn Check Timer Start Failed!");
        return -1;
    }
    return 0;
}

void CNpConnMgr::Uninit()
{
    m_timer.reset();
    if (m_tasks)
        m_tasks->Uninit();
    std::map<uint64_t, std::shared_ptr<CNpConn>> all;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        all.swap(m_table);
    }
    for (auto& kv : all)
        if (kv.second)
            kv.second->Uninit();
}

bool CNpConnMgr::IsLoopThread() const
{
    return std::this_thread::get_id() == m_loopThread;
}

int CNpConnMgr::AddConn(WsConn* ws)
{
    if (!ws)
        return -1;
    auto conn = std::make_shared<CNpConn>(this, ws, m_base);
    conn->SetSelf(conn);
    if (conn->Init() < 0)
        return -1;   // releasing the connection closes the library connection
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_table[conn->GetConnId()] = conn;
    }
    LogConnEvent(DLTAG_CONNECT, "Connect!", *conn);
    return 0;
}

void CNpConnMgr::Disconnect(uint64_t connId, bool log)
{
    if (IsLoopThread()) {
        CloseNow(connId, log);
        return;
    }
    std::shared_ptr<CNpConn> conn = Find(connId);
    if (!conn)
        return;
    conn->MarkClosing();
    if (m_tasks)
        m_tasks->Post([this, connId, log] { CloseNow(connId, log); });
}

void CNpConnMgr::CloseNow(uint64_t connId, bool log)
{
    std::shared_ptr<CNpConn> conn;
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
    if (log && m_cb) {
        LogConnEvent(DLTAG_DISCONNECT, "Disconnect!", *conn);
        m_cb->OnClose(conn);
    }
}

std::shared_ptr<CNpConn> CNpConnMgr::Find(uint64_t connId)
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

size_t CNpConnMgr::Count()
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_table.size();
}

void CNpConnMgr::OnTimer(CEvTimer* timer)
{
    if (timer && timer == m_timer.get())
        CheckActiveTimeout();
}

void CNpConnMgr::CheckActiveTimeout()
{
    std::vector<std::shared_ptr<CNpConn>> expired;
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

int CNpConnMgr::OnRecvData(CNpConn* conn, std::shared_ptr<CZDataBuf>& buf)
{
    if (!m_cb)
        return -1;
    return m_cb->OnRecvData(conn, buf);
}

int CNpConnMgr::OnClose(CNpConn* conn)
{
    if (conn)
        Disconnect(conn->GetConnId(), true);
    return 0;
}
