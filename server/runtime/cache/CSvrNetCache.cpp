#include "cache/CSvrNetCache.h"

#include "log/CDLogOpt.h"
#include "log/CDbgLog.h"

CSvrNetCache::CSvrNetCache(CNetCacheCb* owner, const CNetCacheConf& conf, event_base* base)
    : CNetCache(owner, conf), m_base(base)
{
}

CSvrNetCache::~CSvrNetCache()
{
    CSvrNetCache::Stop();
}

int CSvrNetCache::Start()
{
    if (m_conf.BRecvThread && !m_recvThread.joinable()) {
        m_recvRunning = true;
        m_recvThread = std::thread(&CSvrNetCache::RecvThread, this);
        LogInfo("Net Cache Recv Thread Start!");
    }
    if (m_conf.BSendQueue) {
        m_sendRunning = true;
        if (!m_conf.BSendThread) {
            if (!m_sendTimer) {
                m_sendTimer = std::make_shared<CEvTimer>(this, m_base, kSendTimerMs, false, true);
                if (m_sendTimer->Start() < 0) {
                    // Without its timer nothing queued would ever be sent.
                    m_sendTimer.reset();
                    m_sendRunning = false;
                    LogError("Net Cache Send Timer Start Failed!");
                    return -1;
                }
                LogInfo("Net Cache Send Timer Start!");
            }
        } else if (!m_sendThread.joinable()) {
            m_sendThread = std::thread(&CSvrNetCache::SendThread, this);
            LogInfo("Net Cache Send Thread Start!");
        }
    }
    return 0;
}

void CSvrNetCache::Stop()
{
    CNetCache::Stop();
    // The timer's destructor removes and frees its event (and waits for a
    // pass that the loop thread may be running).
    m_sendTimer.reset();
}

void CSvrNetCache::OnTimer(CEvTimer* timer)
{
    if (!timer || timer != m_sendTimer.get() || !m_sendRunning || m_paused)
        return;
    if (m_conf.BRuleMap)
        ProcSendMap();
    else
        ProcSendList();
}

int CSvrNetCache::PopSendPacket(std::shared_ptr<CNetCacheNode>& out)
{
    std::lock_guard<std::mutex> lock(m_sendListMutex);
    if (m_sendDrain.empty()) {
        if (m_sendFill.empty())
            return -1;
        m_sendDrain.swap(m_sendFill);
    }
    out = std::move(m_sendDrain.front());
    m_sendDrain.pop_front();
    return 0;
}

void CSvrNetCache::OnCacheEvent(ENetCacheEvent event, const CNetPkgIdx& idx, const std::shared_ptr<CNetConn>& conn)
{
    uint32_t tag = 0;
    const char* text = nullptr;
    switch (event) {
    case ENetCacheEvent::SendKeepalive:
        tag = DLTAG_SENDKALIVE;
        text = "Send Keepalive!";
        break;
    case ENetCacheEvent::RecvKeepalive:
        tag = DLTAG_RECVKALIVE;
        text = "Recv Keepalive!";
        break;
    case ENetCacheEvent::AddRecvPacket:
        tag = DLTAG_RECVPACKET;
        text = "Add Recv Packet!";
        break;
    case ENetCacheEvent::ProcRecvPacket:
        tag = DLTAG_RECVPACKET;
        text = "Proc Recv Packet!";
        break;
    case ENetCacheEvent::AddSendPacket:
        tag = DLTAG_SENDPACKET;
        text = "Add Send Packet!";
        break;
    case ENetCacheEvent::ProcSendPacket:
        tag = DLTAG_SENDPACKET;
        text = "Proc Send Packet!";
        break;
    case ENetCacheEvent::FramingError:
        LogError("ObtainNetPkgData Failed!");
        return;
    }
    if (!CDLogOpt::Instance()->IsOn(tag, DLLV_INFO))
        return;
    auto rec = std::make_shared<CDbgLog>();
    rec->Tag = tag;
    rec->Level = DLLV_INFO;
    rec->Code = 0;
    rec->Text = text;
    if (conn)
        rec->FillConn(*conn);
    rec->PkgIdx = idx;
    CDLogOpt::Instance()->Write(rec);
}
