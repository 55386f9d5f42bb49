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
            if (!SendTimer()) {
                auto timer = std::make_shared<CEvTimer>(this, m_base, kSendTimerMs, false, false);
                if (timer->Start() < 0) {
                    // Without its timer nothing queued would ever be sent.
                    m_sendRunning = false;
                    LogError("Net Cache Send Timer Start Failed!");
                    return -1;
                }
                {
                    std::lock_guard<std::mutex> lock(m_timerMtx);
                    m_sendTimer = timer;
                }
                LogInfo("Net Cache Send Timer Start!");
                // What was queued before the start.
                if (SendQueued())
                    timer->SetEnabled(true);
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
    std::shared_ptr<CEvTimer> timer;
    {
        std::lock_guard<std::mutex> lock(m_timerMtx);
        timer.swap(m_sendTimer);
    }
    // The timer's destructor removes and frees its event (and waits for a
    // pass that the loop thread may be running), outside the lock that
    // pass takes.
    timer.reset();
}

std::shared_ptr<CEvTimer> CSvrNetCache::SendTimer() const
{
    std::lock_guard<std::mutex> lock(m_timerMtx);
    return m_sendTimer;
}

bool CSvrNetCache::HasSendTimer() const
{
    return static_cast<bool>(SendTimer());
}

bool CSvrNetCache::IsSendTimerArmed() const
{
    std::shared_ptr<CEvTimer> timer = SendTimer();
    return timer && timer->IsArmed();
}

bool CSvrNetCache::SendQueued()
{
    if (m_conf.BRuleMap) {
        std::lock_guard<std::mutex> lock(m_sendMapMutex);
        return !m_sendMap.empty();
    }
    std::lock_guard<std::mutex> lock(m_sendListMutex);
    return !m_sendDrain.empty() || !m_sendFill.empty();
}

void CSvrNetCache::WakeSend()
{
    CNetCache::WakeSend();
    if (!m_sendRunning || m_paused)
        return;
    std::shared_ptr<CEvTimer> timer = SendTimer();
    if (timer)
        timer->SetEnabled(true);
}

void CSvrNetCache::OnTimer(CEvTimer* timer)
{
    if (!timer || timer != SendTimer().get())
        return;
    if (m_sendRunning && !m_paused) {
        if (m_conf.BRuleMap)
            ProcSendMap();
        else
            ProcSendList();
    }
    // Disarmed first, then looked at again: a packet queued in between
    // either is seen here or arms the timer itself after this. Packets
    // kept under their rules (waiting for an answer or a retry) keep it
    // going at its period. A paused cache is armed again by Resume.
    timer->SetEnabled(false);
    if (m_sendRunning && !m_paused && SendQueued())
        timer->SetEnabled(true);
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
