#include "kcp/CKcpConn.h"

#include "base/ZTime.h"
#include "kcp/CKcpDeferredSends.h"
#include "kcp/CKcpSession.h"
#include "kcp/KcpLog.h"
#include "log/CDbgLog.h"
#include "net/CKcpPkg.h"

#include <algorithm>
#include <vector>

namespace {

uint32_t FreeTail(const CZDataBuf& b) {
  if (b.Data == nullptr || b.Length >= b.Capacity) return 0;
  return static_cast<uint32_t>(b.Capacity - b.Length);
}


}  // namespace

CKcpConn::CKcpConn(CKcpConnCb* cb, uint32_t conv, event_base* base)
    : CNetConn(ENetProto_KCP), Conv(conv), m_cb(cb), m_base(base) {}

CKcpConn::~CKcpConn() { Uninit(); }

int CKcpConn::CreateKcp() {
  std::lock_guard<std::mutex> lock(m_mutex);
  kcp::CKcpSession* s = kcp::CKcpSession::Create(Conv, this);
  if (s == nullptr) return -1;
  s->SetMtu(kMtu);
  s->SetOutput(&CKcpConn::KcpOutput);
  s->NoDelay(1, static_cast<int>(kUpdateMs), 2, 1);
  s->SetStream(true);
  s->WndSize(kSendWnd, kRecvWnd);
  m_kcp = s;
  return 0;
}

bool CKcpConn::HasSession() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_kcp != nullptr;
}

bool CKcpConn::IsReadPaused() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_readPaused;
}

size_t CKcpConn::BacklogBytesLocked() const {
  return static_cast<size_t>(m_kcp->WaitSnd()) * static_cast<size_t>(m_kcp->Mss());
}

size_t CKcpConn::RelayBacklog() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_kcp != nullptr ? BacklogBytesLocked() : 0;
}

bool CKcpConn::IsRelayHeld() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_relayHeld;
}

bool CKcpConn::HoldForRecipient(const std::shared_ptr<CIntakeQueue>& gate) {
  if (!gate || m_closing) return false;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_kcp == nullptr || m_relayHeld) return false;
    // What the peer sends stays in the session from now on; the loop
    // thread registers the wait at its next service.
    m_relayHeld = true;
    m_relayGate = gate;
  }
  ScheduleNext(NowMs());
  return true;
}

void CKcpConn::StartRelayHold(const std::shared_ptr<CIntakeQueue>& gate) {
  std::shared_ptr<CKcpConn> self = weak_from_this().lock();
  if (!self) return;
  // Watched by the thread that serves this connection (a helper loop's for
  // a peer that loop reads), which runs here: a wait kept by another
  // thread's watch would never be looked at.
  event_base* base = m_sched && m_sched->Base() != nullptr ? m_sched->Base() : m_base;
  CIntakeHold::Hold(base, gate.get(), self, [this, gate] { EndRelayHold(gate); });
}

void CKcpConn::EndRelayHold(const std::shared_ptr<CIntakeQueue>& gate) {
  auto* recipient = static_cast<CRecipientGate*>(gate.get());
  if (recipient->Overdue() && !m_closing) {
    // This peer has kept a recipient of its messages backed up for too
    // long: it is the one that goes.
    LogConnEvent(DLTAG_DISCONNECT, "Disconnect By Recipient Backlog!", *this);
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_relayHeld = false;
    }
    if (m_cb != nullptr) m_cb->OnClose(this, Conv);
    return;
  }
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_relayHeld = false;
    m_relayResumed = true;
  }
  // What waited in the session is handed on, and the peer hears that its
  // window opened.
  ScheduleNext(NowMs());
}

bool CKcpConn::ReadPausedLocked(bool& resumed) {
  const size_t backlog = BacklogBytesLocked();
  if (!m_readPaused && backlog > kPauseReadBytes) {
    m_readPaused = true;
  } else if (m_readPaused && backlog <= kResumeReadBytes) {
    m_readPaused = false;
    resumed = true;
  }
  return m_readPaused;
}

int CKcpConn::Init() {
  if (!m_sched) return -1;
  if (CreateKcp() != 0) return -1;
  UpdateRecvTime();
  return 0;
}

void CKcpConn::Uninit() {
  std::shared_ptr<CUdpConn> own;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    own.swap(m_ownSocket);
  }
  if (own) own->Uninit();

  CKcpDeferredSends::Scope defer;
  std::lock_guard<std::mutex> lock(m_mutex);
  Conv = 0;
  if (m_kcp != nullptr) {
    // Pending acks, unsent and due segments leave now, also when the
    // session has not been served yet.
    m_kcp->FlushAt(static_cast<uint32_t>(NowMs()));
    kcp::CKcpSession::Release(m_kcp);
    m_kcp = nullptr;
  }
}

int64_t CKcpConn::ServeLocked(int64_t nowMs) {
  const uint32_t now = static_cast<uint32_t>(nowMs);
  // Acknowledgements of the datagrams read in this loop pass, data that a
  // window opened for, retransmissions and fast resends that are due: out
  // together now. The session's own update period plays no part: its
  // update would hold a fast resend back until the period ends, and the
  // connection would be served again and again meanwhile.
  if (m_kcp->HasPendingOutput() || static_cast<int32_t>(m_kcp->CheckOnDemand(now) - now) <= 0) m_kcp->FlushAt(now);
  return NextDueLocked(nowMs);
}

int64_t CKcpConn::NextDueLocked(int64_t nowMs) const {
  if (m_kcp->IsIdle()) return kNever;
  const uint32_t now = static_cast<uint32_t>(nowMs);
  return nowMs + static_cast<int32_t>(m_kcp->CheckOnDemand(now) - now);
}

int64_t CKcpConn::NowMs() const { return m_sched ? m_sched->Now() : static_cast<int64_t>(GetSteadyMs()); }

void CKcpConn::ScheduleNext(int64_t dueMs) {
  if (dueMs == kNever || !m_sched) return;
  std::shared_ptr<CKcpConn> self = weak_from_this().lock();
  if (self) m_sched->Schedule(self, dueMs);
}

void CKcpConn::CancelIdleLocked() {
  if (!m_sched || m_closing) return;
  std::shared_ptr<CKcpConn> self = weak_from_this().lock();
  if (!self) return;
  m_sched->Cancel(self);
  // A Disconnect of another thread that asked for its service just before
  // the withdrawal gets it back.
  if (m_closing) m_sched->Schedule(self, NowMs());
}

int64_t CKcpConn::OnDue(int64_t nowMs) {
  // Keeps this connection alive should the owner release it from here.
  std::shared_ptr<CKcpConn> self = weak_from_this().lock();
  int64_t next;
  bool flushed;
  std::shared_ptr<CIntakeQueue> gate;
  {
    CKcpDeferredSends::Scope defer;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_kcp == nullptr) return kNever;
    next = ServeLocked(nowMs);
    flushed = m_kcp->WaitSnd() == 0;
    gate.swap(m_relayGate);
  }
  if (gate && self) StartRelayHold(gate);
  if (m_closing) {
    if (flushed || GetSteadyMs() >= m_closeBy) {
      SendDisconnectReq();
      if (m_cb != nullptr) m_cb->OnClose(this, Conv);
      return kNever;
    }
    // Until everything is acknowledged or the deadline passes.
    next = std::min(next, nowMs + static_cast<int64_t>(kUpdateMs));
  }
  // Input drains the session completely; this catches anything left behind
  // so that no packet waits for the next datagram.
  if (DrainRecv(0) < 0 && m_cb != nullptr) {
    m_cb->OnClose(this, Conv);
    return kNever;
  }
  return next;
}

int CKcpConn::KcpOutput(const char* data, int len, kcp::CKcpSession*, void* user) {
  auto* self = static_cast<CKcpConn*>(user);
  if (self == nullptr) return 0;
  if (!self->m_ownSocket && CKcpDeferredSends::Deferring()) {
    // Leaves when the caller has released m_mutex.
    CKcpDeferredSends::Add(self, data, len);
    return 0;
  }
  // The session emits only under m_mutex, and nobody keeps the datagram past
  // the send: one view, pointed at each datagram in turn, serves them all.
  std::shared_ptr<CZDataBuf>& view = self->m_outView;
  if (!view) view = std::make_shared<CZDataBuf>();
  view->Attach(const_cast<char*>(data), len, len, false);
  self->SelfSendData(view);
  view->Attach(nullptr, 0, 0, false);
  return 0;
}

int CKcpConn::SelfSendData(std::shared_ptr<CZDataBuf>& datagram) {
  if (m_ownSocket) {
    m_ownSocket->SendTo(datagram, m_peerAddr);
  } else if (m_cb != nullptr) {
    m_cb->OnSendData(this, datagram);
  }
  LogSelfSend(datagram->Length);
  return 0;
}

void CKcpConn::SendEmitted(const char* data, int len) {
  // Each thread sends its queue one datagram at a time through one view.
  thread_local std::shared_ptr<CZDataBuf> view = std::make_shared<CZDataBuf>();
  view->Attach(const_cast<char*>(data), len, len, false);
  if (m_cb != nullptr) m_cb->OnSendData(this, view);
  view->Attach(nullptr, 0, 0, false);
  LogSelfSend(len);
}

void CKcpConn::LogSelfSend(int32_t len) {
  SKcpLogSizes sizes;
  sizes.SendDataLen = static_cast<uint32_t>(len);
  WriteKcpLog("Kcp Self SendData Data!", this, nullptr, Conv, sizes);
}

int CKcpConn::SendData(std::shared_ptr<CZDataBuf>& buf) {
  if (!buf || buf->Data == nullptr || buf->Length < 0 || m_closing) return -1;
  int64_t due = kNever;
  std::shared_ptr<CKcpConn> passKeep;
  bool overflow = false;
  {
    CKcpDeferredSends::Scope defer;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_kcp == nullptr || m_closing) return -1;
    if (BacklogBytesLocked() + static_cast<size_t>(buf->Length) > kMaxPendingBytes) {
      // The peer does not keep up. What is still queued for it would only
      // hold the close back: it ends at its next service.
      overflow = true;
      m_closeBy = 0;
      m_closing = true;
      due = NowMs();
    } else {
      const bool nothingInFlight = m_kcp->WaitSnd() == 0;
      if (m_kcp->Send(reinterpret_cast<const char*>(buf->Data), buf->Length) < 0) return -1;
      const int64_t now = NowMs();
      if (m_passQueued) {
        // The running pass that took an earlier packet takes this one too.
      } else if (CLoopPass::Active() && (passKeep = weak_from_this().lock())) {
        m_passQueued = true;
      } else if (nothingInFlight) {
        // Out now, on the sender's thread; the scheduler takes over the
        // retransmissions.
        m_kcp->FlushAt(static_cast<uint32_t>(now));
        due = NextDueLocked(now);
      } else {
        // More is on its way already: this goes out in the engine's next
        // loop pass, merged with whatever else is handed over until then.
        due = now;
      }
    }
  }
  if (passKeep) CLoopPass::AtEnd(this, passKeep);
  ScheduleNext(due);
  if (overflow) {
    WriteKcpLog("Kcp SendData Backlog Full!", this, nullptr, Conv);
    return -1;
  }
  SKcpLogSizes sizes;
  sizes.SendDataLen = static_cast<uint32_t>(buf->Length);
  WriteKcpLog("Kcp SendData Data!", this, nullptr, Conv, sizes);
  UpdateSendTime();
  AddSendFlow(static_cast<uint64_t>(buf->Length));
  return buf->Length;
}

void CKcpConn::OnPassEnd() {
  int64_t due = kNever;
  {
    CKcpDeferredSends::Scope defer;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_passQueued = false;
    if (m_kcp == nullptr) return;
    // The window may hold part of it back: then the scheduler serves the
    // rest at the session's Check time, or an acknowledgement that opens
    // the window does.
    const int64_t now = NowMs();
    m_kcp->FlushAt(static_cast<uint32_t>(now));
    due = NextDueLocked(now);
  }
  ScheduleNext(due);
}

int CKcpConn::InputData(std::shared_ptr<CZDataBuf>& datagram) {
  if (!datagram || datagram->Data == nullptr) return -1;
  int64_t due = kNever;
  int64_t now = 0;
  bool acksWait = false;
  {
    CKcpDeferredSends::Scope defer;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_kcp == nullptr) {
      WriteKcpLog("Kcp InputData KcpHd Is NULL!", this, nullptr, Conv);
      return -1;
    }
    now = NowMs();
    m_kcp->InputAt(reinterpret_cast<const char*>(datagram->Data), datagram->Length, static_cast<uint32_t>(now));
    if (m_kcp->HasQueuedData()) {
      // The window opened: what waited goes out after this loop pass.
      due = now;
    } else if (m_kcp->HasPendingOutput()) {
      acksWait = true;
    } else {
      due = NextDueLocked(now);
      // The last acknowledgement came in: the retransmission time asked for
      // while data was in flight would wake the engine for nothing.
      if (due == kNever) CancelIdleLocked();
    }
  }
  ScheduleNext(due);
  const int r = DrainRecv(static_cast<uint32_t>(datagram->Length));
  if (acksWait) {
    // Acknowledgements wait a moment for the owner's answer, which takes
    // them along (a keepalive and its answer: one datagram back, not two).
    // An answer given inside the handing-on above took them already; what
    // no answer took leaves after that moment, for every datagram read
    // meanwhile in one go.
    // An answer kept for the end of the running pass takes them along then.
    bool pending = false;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      pending = m_kcp != nullptr && m_kcp->HasPendingOutput() && !m_passQueued;
    }
    if (pending) ScheduleNext(now + kAckDelayMs);
  }
  return r;
}

int CKcpConn::DrainRecv(uint32_t udpLen) {
  std::shared_ptr<CZDataBuf>& rbuf = m_recvBuf;
  bool resumed = false;
  for (bool first = true;; first = false) {
    int peek;
    bool paused;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      if (m_kcp == nullptr) {
        WriteKcpLog("Kcp InputData Recv KcpHd Is NULL!", this, nullptr, Conv);
        return -1;
      }
      paused = !m_closing && (ReadPausedLocked(resumed) || m_relayHeld);
      if (m_relayResumed && !m_relayHeld) {
        m_relayResumed = false;
        resumed = true;
      }
      peek = paused ? 0 : m_kcp->PeekSize();
    }
    if (resumed && (paused || peek <= 0)) {
      // What was read after the pause may have opened the peer's window
      // again: it hears so now rather than at its next probe.
      ScheduleNext(NowMs());
    }
    if (first && udpLen > 0) {
      SKcpLogSizes sizes;
      sizes.PeekSize = peek > 0 ? static_cast<uint32_t>(peek) : 0;
      sizes.AllBufLen = static_cast<uint32_t>(rbuf->Capacity);
      sizes.UdpDataLen = udpLen;
      WriteKcpLog("Kcp InputData Size!", this, nullptr, Conv, sizes);
    }
    if (peek <= 0) return 0;
    if (m_closing) {
      // Ending: the peer's data is taken out of the session and dropped.
      std::vector<char> scratch(static_cast<size_t>(peek));
      std::lock_guard<std::mutex> lock(m_mutex);
      if (m_kcp == nullptr || m_kcp->Recv(scratch.data(), peek) <= 0) return 0;
      continue;
    }
    if (peek >= rbuf->Capacity) return -1;

    // Let the owner take whole packets from the front until the message fits.
    while (static_cast<uint32_t>(peek) > FreeTail(*rbuf)) {
      const uint32_t before = FreeTail(*rbuf);
      if (m_cb == nullptr || m_cb->OnRecvData(this, rbuf) < 0) {
        WriteKcpLog("Kcp InputData Pre Proc Kcp Data Failed!", this, nullptr, Conv);
        return -1;
      }
      if (FreeTail(*rbuf) <= before) {
        // Nothing was consumed: the front is not a packet the owner can cut.
        WriteKcpLog("Kcp InputData Pre Proc Kcp Data Failed!", this, nullptr, Conv);
        return -1;
      }
    }

    const uint32_t room = FreeTail(*rbuf);
    int n;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      if (m_kcp == nullptr) {
        WriteKcpLog("Kcp InputData Recv KcpHd Is NULL!", this, nullptr, Conv);
        return -1;
      }
      n = m_kcp->Recv(reinterpret_cast<char*>(rbuf->Data + rbuf->Length), static_cast<int>(room));
    }
    if (n <= 0) {
      WriteKcpLog("Kcp InputData Recv Over!", this, nullptr, Conv);
      return 0;
    }
    SKcpLogSizes sizes;
    sizes.PeekSize = static_cast<uint32_t>(peek);
    sizes.AllBufLen = static_cast<uint32_t>(rbuf->Capacity);
    sizes.UdpDataLen = udpLen;
    sizes.RecvBufLen = room;
    sizes.RecvDataLen = static_cast<uint32_t>(n);
    WriteKcpLog("Kcp InputData Recv Data Size!", this, nullptr, Conv, sizes);

    rbuf->Length += n;
    UpdateRecvTime();
    AddRecvFlow(static_cast<uint64_t>(n));
    if (m_cb == nullptr || m_cb->OnRecvData(this, rbuf) < 0) {
      WriteKcpLog("Kcp InputData Proc Kcp Data Failed!", this, nullptr, Conv);
      return -1;
    }
  }
}

void CKcpConn::Disconnect() {
  if (m_closing.exchange(true)) return;
  m_closeBy = GetSteadyMs() + kFlushDeadlineMs;
  // The rest happens on the loop thread, served by the scheduler.
  ScheduleNext(NowMs());
}

void CKcpConn::SendDisconnectReq() {
  auto req = std::make_shared<CKcpCmdReq>();
  req->Time = static_cast<uint64_t>(GetTimeNs());
  req->Sn = CKcpPkg::GetInstance()->NextSn();
  req->Cmd = KCP_CTRL_DISCONNECT;
  req->Conv = Conv;
  std::shared_ptr<CZDataBuf> out;
  if (CKcpPkg::GetInstance()->EncodeCmdReq(req, out) != 0) return;
  if (m_cb != nullptr) m_cb->OnSendData(this, out);
}

int CKcpConn::OnRecvData(CUdpConn*, std::shared_ptr<CZDataBuf>& datagram, CAddr& sender) {
  uint32_t word = 0;
  if (!datagram || !CKcpPkg::ReadLeadingWord(*datagram, word) || word != Conv) return -1;
  m_peerAddr = sender;
  const int r = InputData(datagram);
  if (r < 0 && m_cb != nullptr) m_cb->OnClose(this, Conv);
  return r;
}

void CKcpConn::OnError(CUdpConn*) {
  if (m_cb != nullptr) m_cb->OnClose(this, Conv);
}
