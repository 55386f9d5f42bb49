#include "tcp/CTcpConn.h"

#include <cerrno>
#include <sys/socket.h>

#include "event/EvEventFree.h"
#include "log/CDbgLog.h"
#include "net/CNConnState.h"

CTcpConn::CTcpConn(CTcpConnCb* cb, NetSocket sock, event_base* base, const CAddr& peer)
    : CNetConn(ENetProto_TCP), m_cb(cb), m_base(base)
{
    m_socket = sock;
    m_peerAddr = peer;
}

CTcpConn::~CTcpConn()
{
    EvEventFree(m_readEv);
    EvEventFree(m_writeEv);
    if (!m_sockClosed && m_socket != NET_INVALID_SOCKET) {
        evutil_closesocket(m_socket);
        m_sockClosed = true;
    }
}

int CTcpConn::Init()
{
    // Edge-triggered: a connection that stops reading for a while (a full
    // queue, a peer that does not read) stays registered and costs nothing
    // meanwhile; every read goes on until the socket has no more.
    m_evFlags = EV_READ | EV_PERSIST | EV_CLOSED | EV_ET;
    SetBufferLen();
    SetNoDelay();   // small answers must not wait behind Nagle's algorithm
    evutil_make_socket_nonblocking(m_socket);
    m_readEv = event_new(m_base, m_socket, m_evFlags, &Dispatch<&CTcpConn::OnReadEvent>, this);
    if (!m_readEv)
        return -1;
    if (event_add(m_readEv, nullptr) < 0)
        return -1;
    m_reading = true;
    m_writeEv = event_new(m_base, m_socket, EV_WRITE | EV_PERSIST, &Dispatch<&CTcpConn::OnWriteEvent>, this);
    if (!m_writeEv)
        return -1;
    m_loopThread = std::this_thread::get_id();
    CIntakeHold::MarkHolding();
    m_socket = event_get_fd(m_readEv);
    m_base = event_get_base(m_readEv);
    UpdateRecvTime();
    SetConnState(ENConnState_Connected);
    return 0;
}

void CTcpConn::Disconnect()
{
    MarkClosing();
    if (m_cb)
        m_cb->OnEnd(this);
}

bool CTcpConn::IsClosing()
{
    std::lock_guard<std::mutex> lock(m_sendMtx);
    return m_closing;
}

void CTcpConn::Uninit()
{
    {
        std::lock_guard<std::mutex> lock(m_sendMtx);
        // What a running pass still holds for the socket gets the one try
        // it would have had without the pass.
        if (!m_sockClosed && m_socket != NET_INVALID_SOCKET && m_out.Pending() > 0)
            m_out.Flush(m_socket);
        m_closing = true;
        EvEventFree(m_readEv);
        EvEventFree(m_writeEv);
        m_writeArmed = false;
        if (!m_sockClosed && m_socket != NET_INVALID_SOCKET)
            evutil_closesocket(m_socket);
        m_sockClosed = true;
        m_out.Clear();
    }
    SetConnState(ENConnState_Disconnected);
}

void CTcpConn::MarkClosing()
{
    std::lock_guard<std::mutex> lock(m_sendMtx);
    m_closing = true;
}

bool CTcpConn::IsReadPaused()
{
    std::lock_guard<std::mutex> lock(m_sendMtx);
    return m_readPaused;
}

bool CTcpConn::IsConnected()
{
    std::lock_guard<std::mutex> lock(m_sendMtx);
    return !m_closing && !m_sockClosed;
}

size_t CTcpConn::GetPendingBytes()
{
    std::lock_guard<std::mutex> lock(m_sendMtx);
    return m_out.Pending();
}

int CTcpConn::SendData(std::shared_ptr<CZDataBuf>& pkg)
{
    if (!pkg || pkg->Length < 0 || (pkg->Length > 0 && !pkg->Data))
        return -1;
    bool failed = false;
    bool queue = false;
    {
        std::lock_guard<std::mutex> lock(m_sendMtx);
        if (m_closing || m_sockClosed || !m_readEv)
            return -1;
        const char* data = reinterpret_cast<const char*>(pkg->Data);
        const size_t len = static_cast<size_t>(pkg->Length);
        size_t sent = 0;
        if (CLoopPass::Active()) {
            // Kept for the pass's end; a pass that has gathered a lot
            // writes it now rather than holding it.
            if (m_out.Pending() + len > kPassFlushBytes)
                failed = !FlushLocked();
            if (!failed && !m_passQueued)
                queue = m_passQueued = true;
        } else if (m_out.Pending() == 0) {
            failed = !COutBuffer::SendSome(m_socket, data, len, sent);
        }
        if (!failed && sent < len) {
            if (m_out.Pending() + (len - sent) > kMaxPendingBytes) {
                failed = true;
            } else {
                m_out.Append(data + sent, len - sent);
                if (!m_passQueued && !m_writeArmed && m_writeEv) {
                    event_add(m_writeEv, nullptr);
                    m_writeArmed = true;
                }
            }
        }
        if (failed)
            queue = false;
        if (failed) {
            m_closing = true;
        } else {
            UpdateSendTime();
            AddSendFlow(len);
        }
    }
    if (queue)
        CLoopPass::AtEnd(this, Self());
    if (failed) {
        ReportClose();
        return -1;
    }
    return 0;
}

bool CTcpConn::FlushLocked()
{
    const bool ok = m_out.Flush(m_socket);
    const bool wantWrite = m_out.Pending() > 0 || (m_readPaused && !IsLoopThread());
    if (wantWrite && !m_writeArmed && m_writeEv) {
        event_add(m_writeEv, nullptr);
        m_writeArmed = true;
    }
    if (IsLoopThread())
        UpdateReadingLocked();
    return ok;
}

void CTcpConn::UpdateReadingLocked()
{
    if (!m_readEv)
        return;
    const size_t pending = m_out.Pending();
    if (!m_readPaused && pending > kPauseReadBytes)
        m_readPaused = true;
    else if (m_readPaused && pending <= kResumeReadBytes)
        m_readPaused = false;
    ApplyReadingLocked();
}

void CTcpConn::ApplyReadingLocked()
{
    if (!m_readEv)
        return;
    const bool want = !m_readPaused && !m_roomHeld && !m_relayHeld;
    if (want == m_reading)
        return;
    m_reading = want;
    // What arrived while reading waited raised its edge then: it is read
    // now, as no new edge may come for it.
    if (want)
        event_active(m_readEv, EV_READ, 0);
}

void CTcpConn::OnPeerClosedWhileHeld()
{
    // Read on, and no more holding: what the peer sent before its close,
    // then the close itself.
    m_peerClosed = true;
    ResumeFromHold();
}

bool CTcpConn::HoldForRoom(CIntakeQueue* queue)
{
    {
        std::lock_guard<std::mutex> lock(m_sendMtx);
        // A connection being ended reads on to see the peer's close.
        if (!m_readEv || m_closing)
            return false;
        if (m_roomHeld)
            return true;
        m_roomHeld = true;
        ApplyReadingLocked();
    }
    CIntakeHold::Hold(m_base, queue, Self(), [this] { ResumeFromHold(); }, m_socket,
                      [this] { OnPeerClosedWhileHeld(); });
    return true;
}

void CTcpConn::ResumeFromHold()
{
    std::lock_guard<std::mutex> lock(m_sendMtx);
    m_roomHeld = false;
    ApplyReadingLocked();
}

bool CTcpConn::IsRelayHeld()
{
    std::lock_guard<std::mutex> lock(m_sendMtx);
    return m_relayHeld;
}

bool CTcpConn::HoldForRecipient(const std::shared_ptr<CIntakeQueue>& gate)
{
    std::shared_ptr<CTcpConn> self = Self();
    if (!gate || !self || !m_cb)
        return false;
    {
        std::lock_guard<std::mutex> lock(m_sendMtx);
        // A connection being ended reads on to see the peer's close.
        if (!m_readEv || m_closing || m_relayHeld)
            return false;
        // Stopping needs no event call: the read loop looks at the flag
        // before every read, and only the loop thread starts it again.
        m_relayHeld = true;
        m_reading = false;
    }
    if (m_cb->PostToConnLoop([self, gate] { self->StartRelayHold(gate); }) < 0) {
        // The loop is ending: nothing will read the connection again anyway.
        return false;
    }
    return true;
}

void CTcpConn::StartRelayHold(const std::shared_ptr<CIntakeQueue>& gate)
{
    {
        std::lock_guard<std::mutex> lock(m_sendMtx);
        if (!m_readEv || !m_relayHeld)
            return;
    }
    CIntakeHold::Hold(m_base, gate.get(), Self(), [this, gate] { EndRelayHold(gate); }, m_socket,
                      [this] {
                          m_peerClosed = true;
                          std::lock_guard<std::mutex> lock(m_sendMtx);
                          m_relayHeld = false;
                          ApplyReadingLocked();
                      });
}

void CTcpConn::EndRelayHold(const std::shared_ptr<CIntakeQueue>& gate)
{
    auto* recipient = static_cast<CRecipientGate*>(gate.get());
    if (recipient->Overdue() && !IsClosing()) {
        // This peer has kept a recipient of its messages backed up for too
        // long: it is the one that goes.
        LogConnEvent(DLTAG_DISCONNECT, "Disconnect By Recipient Backlog!", *this);
        {
            std::lock_guard<std::mutex> lock(m_sendMtx);
            m_closing = true;
        }
        ReportClose();
        return;
    }
    std::lock_guard<std::mutex> lock(m_sendMtx);
    m_relayHeld = false;
    ApplyReadingLocked();
}

void CTcpConn::OnPassEnd()
{
    bool failed = false;
    {
        std::lock_guard<std::mutex> lock(m_sendMtx);
        m_passQueued = false;
        if (m_sockClosed || m_socket == NET_INVALID_SOCKET)
            return;
        failed = !FlushLocked();
        if (failed)
            m_closing = true;
    }
    if (failed)
        ReportClose();
}

void CTcpConn::ReportClose()
{
    if (m_cb)
        m_cb->OnClose(this);
}

void CTcpConn::OnReadEvent()
{
    CZDataBuf view;
    while (m_readEv) {
        {
            // A peer whose output has backed up is not read until it
            // drains (the write event starts reading again); this is also
            // checked before the first read, since the loop may see the
            // peer's bytes before it sees the backlog.
            std::lock_guard<std::mutex> lock(m_sendMtx);
            UpdateReadingLocked();
            if (m_readPaused || m_roomHeld || m_relayHeld)
                return;
        }
        // What this peer sent last went to a queue that is still full: its
        // next bytes wait in the socket.
        if (!m_peerClosed && m_fullQueue && m_fullQueue->IsFullForIntake() && HoldForRoom(m_fullQueue))
            return;
        m_recvBuf->ReferFree(&view);
        if (view.Capacity <= 0) {
            // The owner leaves a full buffer unconsumed: the stream cannot go on.
            ReportClose();
            return;
        }
        const ssize_t n = ::recv(m_socket, view.Data, static_cast<size_t>(view.Capacity), 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                return;
            ReportClose();
            return;
        }
        if (n == 0) {
            ReportClose();
            return;
        }
        AddRecvFlow(static_cast<uint64_t>(n));
        bool closing = false;
        {
            std::lock_guard<std::mutex> lock(m_sendMtx);
            closing = m_closing;
        }
        // A connection the server is ending reads on only to see the
        // peer's close; what it sends meanwhile is dropped.
        if (closing)
            continue;
        m_recvBuf->Length += static_cast<int32_t>(n);
        UpdateRecvTime();
        CIntakeHold::TakeFull();
        if (m_cb)
            m_cb->OnRecvData(this, m_recvBuf);
        if (CIntakeQueue* full = CIntakeHold::TakeFull()) {
            m_fullQueue = full;
            if (!m_peerClosed && HoldForRoom(full))
                return;
        }
    }
}

void CTcpConn::OnWriteEvent()
{
    bool failed = false;
    {
        std::lock_guard<std::mutex> lock(m_sendMtx);
        if (m_sockClosed)
            return;
        failed = !m_out.Flush(m_socket);
        UpdateReadingLocked();
        // A pass that will write the buffer arms the event again if the
        // socket leaves some of it.
        if ((m_out.Pending() == 0 || m_passQueued) && m_writeArmed && m_writeEv) {
            event_del(m_writeEv);
            m_writeArmed = false;
        }
        if (failed)
            m_closing = true;
    }
    if (failed)
        ReportClose();
}
