#include "ws/CNpConn.h"

#include <string>

#include "event/EvEventFree.h"
#include "log/CDbgLog.h"
#include "net/CNConnState.h"
#include "ws/NpRecvBuf.h"
#include "wslib/WsLib.h"

CNpConn::CNpConn(CNpConnCb* cb, WsConn* ws, event_base* base)
    : CNetConn(ENetProto_WS), m_cb(cb), m_ws(ws), m_base(base)
{
    if (ws) {
        m_peerAddr.BIPv6 = ws->PeerIPv6;
        m_peerAddr.IP = ws->PeerHost;
        if (!ws->PeerPort.empty()) {
            char* end = nullptr;
            unsigned long port = std::strtoul(ws->PeerPort.c_str(), &end, 10);
            if (end && *end == '\0' && port <= 65535)
                m_peerAddr.Port = static_cast<uint16_t>(port);
        }
    }
    // Small while idle; grows while a large packet arrives (NpRecvBuf.h).
    NpRecvBufResize(*m_recvBuf, kNpRecvBufIdle);
}

CNpConn::~CNpConn()
{
    Uninit();
}

int CNpConn::Init()
{
    std::lock_guard<std::mutex> lock(m_wsLock);
    if (!m_ws || !WsConnIsOpen(m_ws))
        return -1;
    m_socket = m_ws->Fd;
    m_readEv = event_new(m_base, m_socket, EV_READ | EV_PERSIST | EV_CLOSED, &Dispatch<&CNpConn::OnReadEvent>, this);
    if (!m_readEv || event_add(m_readEv, nullptr) < 0)
        return -1;
    m_writeEv = event_new(m_base, m_socket, EV_WRITE | EV_PERSIST, &Dispatch<&CNpConn::OnWriteEvent>, this);
    if (!m_writeEv)
        return -1;
    m_loopThread = std::this_thread::get_id();
    SetBufferLen();
    SetNoDelay();   // small answers must not wait behind Nagle's algorithm
    UpdateRecvTime();
    SetConnState(ENConnState_Connected);
    return 0;
}

void CNpConn::Uninit()
{
    WsConn* ws = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_wsLock);
        m_closing = true;
        EvEventFree(m_readEv);
        EvEventFree(m_writeEv);
        m_writeArmed = false;
        ws = m_ws;
        m_ws = nullptr;
        // What a running pass still holds gets the one try it would have
        // had without the pass.
        if (ws && WsConnIsOpen(ws) && WsConnPendingBytes(ws) > 0)
            WsConnFlushPendingWrite(ws);
        // Close while holding the lock: a send that waits for it must find
        // the connection gone, not half closed.
        if (ws)
            WsConnClose(ws);
    }
    SetConnState(ENConnState_Disconnected);
}

void CNpConn::Disconnect()
{
    MarkClosing();
    if (m_cb)
        m_cb->OnEnd(this);
}

bool CNpConn::IsClosing()
{
    std::lock_guard<std::mutex> lock(m_wsLock);
    return m_closing;
}

size_t CNpConn::PendingOut()
{
    const int n = GetPendingBytes();
    return n > 0 ? static_cast<size_t>(n) : 0;
}

void CNpConn::MarkClosing()
{
    std::lock_guard<std::mutex> lock(m_wsLock);
    m_closing = true;
}

bool CNpConn::IsConnected()
{
    std::lock_guard<std::mutex> lock(m_wsLock);
    return !m_closing && m_ws && WsConnIsOpen(m_ws);
}

int CNpConn::GetPendingBytes()
{
    std::lock_guard<std::mutex> lock(m_wsLock);
    return m_ws ? WsConnPendingBytes(m_ws) : 0;
}

bool CNpConn::IsReadPaused()
{
    std::lock_guard<std::mutex> lock(m_wsLock);
    return m_readPaused;
}

bool CNpConn::IsUpgraded()
{
    std::lock_guard<std::mutex> lock(m_wsLock);
    return m_ws && m_ws->HandshakeDone;
}

void CNpConn::ArmWriteLocked()
{
    if (!m_writeArmed && m_writeEv) {
        event_add(m_writeEv, nullptr);
        m_writeArmed = true;
    }
}

void CNpConn::AfterWriteLocked()
{
    const bool loop = IsLoopThread();
    // Another thread that drains a paused connection leaves the restart of
    // reading to the loop thread's write event.
    if (m_ws && (WsConnPendingBytes(m_ws) > 0 || (m_readPaused && !loop)))
        ArmWriteLocked();
    if (loop)
        UpdateReadingLocked();
}

void CNpConn::UpdateReadingLocked()
{
    if (!m_readEv || !m_ws)
        return;
    const int pending = WsConnPendingBytes(m_ws);
    if (!m_readPaused && pending > kPauseReadBytes) {
        event_del(m_readEv);
        m_readPaused = true;
    } else if (m_readPaused && pending <= kResumeReadBytes) {
        m_readPaused = false;
        ResumeReadingLocked();
    }
}

void CNpConn::ResumeReadingLocked()
{
    if (!m_readEv || m_readPaused || m_relayHeld)
        return;
    event_add(m_readEv, nullptr);
    // The library may hold bytes it took from the socket before the
    // pause (a TLS record, a frame header): read once whether or not
    // the socket has more.
    event_active(m_readEv, EV_READ, 0);
}

bool CNpConn::IsRelayHeld()
{
    std::lock_guard<std::mutex> lock(m_wsLock);
    return m_relayHeld;
}

bool CNpConn::HoldForRecipient(const std::shared_ptr<CIntakeQueue>& gate)
{
    std::shared_ptr<CNpConn> self = Self();
    if (!gate || !self || !m_cb)
        return false;
    {
        std::lock_guard<std::mutex> lock(m_wsLock);
        // A connection being ended reads on to see the peer's close.
        if (!m_readEv || m_closing || m_relayHeld)
            return false;
        // The read loop looks at the flag before every read; only the
        // loop thread starts reading again.
        m_relayHeld = true;
    }
    if (m_cb->PostToConnLoop([self, gate] { self->StartRelayHold(gate); }) < 0) {
        std::lock_guard<std::mutex> lock(m_wsLock);
        m_relayHeld = false;
        return false;
    }
    return true;
}

void CNpConn::StartRelayHold(const std::shared_ptr<CIntakeQueue>& gate)
{
    int fd;
    {
        std::lock_guard<std::mutex> lock(m_wsLock);
        if (!m_readEv || !m_relayHeld || !m_ws)
            return;
        event_del(m_readEv);
        fd = m_ws->Fd;
    }
    CIntakeHold::Hold(m_base, gate.get(), Self(), [this, gate] { EndRelayHold(gate); }, fd, [this] {
        // The peer has gone: read to its close.
        std::lock_guard<std::mutex> lock(m_wsLock);
        m_relayHeld = false;
        ResumeReadingLocked();
    });
}

void CNpConn::EndRelayHold(const std::shared_ptr<CIntakeQueue>& gate)
{
    auto* recipient = static_cast<CRecipientGate*>(gate.get());
    if (recipient->Overdue() && !IsClosing()) {
        // This peer has kept a recipient of its messages backed up for too
        // long: it is the one that goes.
        LogConnEvent(DLTAG_DISCONNECT, "Disconnect By Recipient Backlog!", *this);
        {
            std::lock_guard<std::mutex> lock(m_wsLock);
            m_relayHeld = false;
            m_closing = true;
            ResumeReadingLocked();
        }
        ReportClose();
        return;
    }
    std::lock_guard<std::mutex> lock(m_wsLock);
    m_relayHeld = false;
    ResumeReadingLocked();
}

int CNpConn::SendData(std::shared_ptr<CZDataBuf>& pkg)
{
    if (!pkg || !pkg->Data || pkg->Length < 1)
        return 0;
    bool failed = false;
    bool queue = false;
    {
        std::lock_guard<std::mutex> lock(m_wsLock);
        if (m_closing || !m_ws || !WsConnIsOpen(m_ws) || !m_readEv)
            return -1;
        if (!m_ws->HandshakeDone || m_ws->Role == WS_ROLE_LISTENER)
            return -1;
        const int masked = m_ws->Role == WS_ROLE_CLIENT ? 1 : 0;
        int r = 0;
        if (CLoopPass::Active()) {
            const int pending = WsConnPendingBytes(m_ws);
            if (pending > 0 && pending + pkg->Length > kPassFlushBytes)
                r = WsConnFlushPendingWrite(m_ws) == -1 ? -1 : 0;
            if (r == 0) {
                r = QueueFrameLocked(masked, pkg->Length, pkg->Data);
                if (r == 0 && !m_passQueued)
                    queue = m_passQueued = true;
            }
        } else {
            r = WsConnSendFrame(m_ws, masked, WS_OP_BINARY, pkg->Length, pkg->Data);
        }
        if (r == -1) {
            // A write error, or a peer that has stopped reading while the
            // queue is full: the connection cannot go on.
            failed = true;
            m_closing = true;
        } else {
            UpdateSendTime();
            AddSendFlow(static_cast<uint64_t>(pkg->Length));
            if (!m_passQueued)
                AfterWriteLocked();
        }
    }
    if (failed) {
        ReportClose();
        return -1;
    }
    if (queue)
        CLoopPass::AtEnd(this, Self());
    return 0;
}

int CNpConn::QueueFrameLocked(int masked, int len, const void* data)
{
    // The same bound as a frame the socket does not take at once.
    const int queued = WsConnPendingBytes(m_ws);
    if (static_cast<long long>(queued) + len + 14 > WS_MAX_PENDING_WRITE)
        return -1;
    if (queued == 0) {
        m_ws->Pending.clear();
        m_ws->PendingOffset = 0;
    }
    return WsFrameEncode(m_ws->Pending, masked, WS_OP_BINARY, len, data) < 0 ? -1 : 0;
}

void CNpConn::OnPassEnd()
{
    bool failed = false;
    {
        std::lock_guard<std::mutex> lock(m_wsLock);
        m_passQueued = false;
        if (!m_ws || !WsConnIsOpen(m_ws))
            return;
        if (WsConnPendingBytes(m_ws) > 0 && WsConnFlushPendingWrite(m_ws) == -1) {
            failed = true;
            m_closing = true;
        } else {
            AfterWriteLocked();
        }
    }
    if (failed)
        ReportClose();
}

void CNpConn::ReportClose()
{
    if (m_cb)
        m_cb->OnClose(this);
}

void CNpConn::OnReadEvent()
{
    // A peer that closed is read to the end first: what it sent before its
    // close still counts.
    CZDataBuf view;
    for (;;) {
        {
            // A peer whose output has backed up is not read until it
            // drains (the write event starts reading again); this is also
            // checked before the first read, since the loop may see the
            // peer's bytes before it sees the backlog.
            std::lock_guard<std::mutex> lock(m_wsLock);
            UpdateReadingLocked();
            if (m_readPaused)
                break;
            if (m_relayHeld && !m_closing) {
                if (m_readEv)
                    event_del(m_readEv);
                break;
            }
        }
        NpRecvBufReserve(*m_recvBuf, kRecvBufLen);
        m_recvBuf->ReferFree(&view);
        if (view.Capacity <= 0 || !view.Data) {
            // The owner leaves a full buffer unconsumed: the stream cannot go on.
            ReportClose();
            return;
        }
        int n;
        {
            std::lock_guard<std::mutex> lock(m_wsLock);
            if (!m_ws || !WsConnIsOpen(m_ws))
                break;
            n = WsConnGetMessage(m_ws, view.Data, view.Capacity);
        }
        if (n <= 0)
            break;
        // A connection the server is ending reads on only to see the
        // peer's close; what it sends meanwhile is dropped.
        if (IsClosing())
            continue;
        m_recvBuf->Length += n;
        UpdateRecvTime();
        AddRecvFlow(static_cast<uint64_t>(n));
        if (m_cb)
            m_cb->OnRecvData(this, m_recvBuf);
        NpRecvBufShrink(*m_recvBuf);
    }
    bool closed = false;
    {
        std::lock_guard<std::mutex> lock(m_wsLock);
        if (!m_ws)
            return;
        closed = !WsConnIsOpen(m_ws);
        // pongs and close replies the socket did not take at once
        if (!closed && WsConnPendingBytes(m_ws) > 0)
            ArmWriteLocked();
    }
    if (closed)
        ReportClose();
}

void CNpConn::OnWriteEvent()
{
    bool closed = false;
    {
        std::lock_guard<std::mutex> lock(m_wsLock);
        if (!m_ws)
            return;
        if (WsConnIsOpen(m_ws))
            WsConnFlushPendingWrite(m_ws);
        closed = !WsConnIsOpen(m_ws);
        if (!closed)
            UpdateReadingLocked();
        if ((closed || WsConnPendingBytes(m_ws) == 0) && m_writeArmed && m_writeEv) {
            event_del(m_writeEv);
            m_writeArmed = false;
        }
    }
    if (closed)
        ReportClose();
}
