#include "kcp/CKcpConn.h"

#include "base/ZTime.h"
#include "kcp/CKcpSession.h"
#include "kcp/KcpLog.h"
#include "net/CKcpPkg.h"

#include <vector>

namespace {

uint32_t FreeTail(const CZDataBuf& b) {
  if (b.Data == nullptr || b.Length >= b.Capacity) return 0;
  return static_cast<uint32_t>(b.Capacity - b.Length);
}

// KCP's clock: steady milliseconds, wrapping at 32 bits.
uint32_t KcpNow() { return static_cast<uint32_t>(GetSteadyMs()); }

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
  m_kcp = s;
  return 0;
}

bool CKcpConn::HasSession() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_kcp != nullptr;
}

int CKcpConn::Init() {
  if (CreateKcp() != 0) return -1;
  auto timer = std::make_shared<CEvTimer>(static_cast<CEvTimerCb*>(this), m_base, kUpdateMs, false, true);
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_timer = timer;
  }
  if (timer->Start() != 0) return -1;
  UpdateRecvTime();
  return 0;
}

void CKcpConn::Uninit() {
  // The timer goes first and outside the mutex: its destruction waits for a
  // callback running on the loop thread, which takes the mutex.
  std::shared_ptr<CEvTimer> timer;
  std::shared_ptr<CUdpConn> own;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    timer.swap(m_timer);
    own.swap(m_ownSocket);
  }
  timer.reset();
  if (own) own->Uninit();

  std::lock_guard<std::mutex> lock(m_mutex);
  Conv = 0;
  if (m_kcp != nullptr) {
    // Pending acks, unsent and due segments leave now, also when the
    // session has not had its first tick yet.
    m_kcp->Update(KcpNow());
    m_kcp->Flush();
    kcp::CKcpSession::Release(m_kcp);
    m_kcp = nullptr;
  }
}

void CKcpConn::OnTimer(CEvTimer* timer) {
  if (timer == nullptr) return;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (timer != m_timer.get()) return;
  }
  // Keeps this connection alive should the owner release it from here.
  std::shared_ptr<CKcpConn> self = weak_from_this().lock();
  if (UpdateKcp() != 0) return;
  if (m_closing) {
    bool flushed;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      flushed = m_kcp == nullptr || m_kcp->WaitSnd() == 0;
    }
    if (flushed || GetSteadyMs() >= m_closeBy) {
      SendDisconnectReq();
      if (m_cb != nullptr) m_cb->OnClose(this, Conv);
      return;
    }
  }
  // Input drains the session completely; this catches anything left behind
  // so that no packet waits for the next datagram.
  if (DrainRecv(0) < 0 && m_cb != nullptr) m_cb->OnClose(this, Conv);
}

int CKcpConn::UpdateKcp() {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_kcp == nullptr) return -1;
  const uint32_t now = KcpNow();
  if (static_cast<int32_t>(m_kcp->Check(now) - now) <= 0) m_kcp->Update(now);
  return 0;
}

int CKcpConn::KcpOutput(const char* data, int len, kcp::CKcpSession*, void* user) {
  auto* self = static_cast<CKcpConn*>(user);
  if (self == nullptr) return 0;
  auto view = std::make_shared<CZDataBuf>();
  view->Attach(const_cast<char*>(data), len, len, false);
  self->SelfSendData(view);
  return 0;
}

int CKcpConn::SelfSendData(std::shared_ptr<CZDataBuf>& datagram) {
  if (m_ownSocket) {
    m_ownSocket->SendTo(datagram, m_peerAddr);
  } else if (m_cb != nullptr) {
    m_cb->OnSendData(this, datagram);
  }
  SKcpLogSizes sizes;
  sizes.SendDataLen = static_cast<uint32_t>(datagram->Length);
  WriteKcpLog("Kcp Self SendData Data!", this, nullptr, Conv, sizes);
  return 0;
}

int CKcpConn::SendData(std::shared_ptr<CZDataBuf>& buf) {
  if (!buf || buf->Data == nullptr || buf->Length < 0 || m_closing) return -1;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_kcp == nullptr) return -1;
    m_kcp->Send(reinterpret_cast<const char*>(buf->Data), buf->Length);
  }
  SKcpLogSizes sizes;
  sizes.SendDataLen = static_cast<uint32_t>(buf->Length);
  WriteKcpLog("Kcp SendData Data!", this, nullptr, Conv, sizes);
  UpdateSendTime();
  AddSendFlow(static_cast<uint64_t>(buf->Length));
  return buf->Length;
}

int CKcpConn::InputData(std::shared_ptr<CZDataBuf>& datagram) {
  if (!datagram || datagram->Data == nullptr) return -1;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_kcp == nullptr) {
      WriteKcpLog("Kcp InputData KcpHd Is NULL!", this, nullptr, Conv);
      return -1;
    }
    m_kcp->Input(reinterpret_cast<const char*>(datagram->Data), datagram->Length);
  }
  return DrainRecv(static_cast<uint32_t>(datagram->Length));
}

int CKcpConn::DrainRecv(uint32_t udpLen) {
  std::shared_ptr<CZDataBuf>& rbuf = m_recvBuf;
  for (bool first = true;; first = false) {
    int peek;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      if (m_kcp == nullptr) {
        WriteKcpLog("Kcp InputData Recv KcpHd Is NULL!", this, nullptr, Conv);
        return -1;
      }
      peek = m_kcp->PeekSize();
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
  // The rest happens on the next tick of the update timer.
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
