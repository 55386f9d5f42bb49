#include "net/CKcpClient.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "base/ZTime.h"
#include "net/CKcpPkg.h"
#include "net/ClientCodes.h"

namespace {

uint32_t KcpNow() { return static_cast<uint32_t>(GetSteadyMs()); }

uint32_t ReadU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

}  // namespace

CKcpClient::CKcpClient(CKcpClientCb* owner) : CClientConn(ENetProto_KCP), m_owner(owner) {}

CKcpClient::~CKcpClient() {
  Stop();
  Uninit();
}

int CKcpClient::Init() {
  if (!m_wake) {
    m_wake = std::make_unique<CWaitTimer>([this](uint64_t gen) { OnWake(gen); });
  }
  UpdateRecvTime();
  return 0;
}

void CKcpClient::Uninit() {
  if (m_wake) {
    {
      std::lock_guard<std::mutex> lock(m_sessionMutex);
      m_running = false;
      CancelWakeLocked();
    }
    m_wake->Shutdown();
    m_wake.reset();
  }
}

int CKcpClient::Start() {
  if (!m_wake) {
    return -1;
  }
  std::lock_guard<std::mutex> lock(m_sessionMutex);
  m_running = true;
  m_stopped = false;
  return 0;
}

void CKcpClient::Stop() {
  // Before the drop: a connect that began before the drop is ended by it,
  // one that begins later sees the flag.
  m_stopped = true;
  Drop();
  std::lock_guard<std::mutex> lock(m_sessionMutex);
  m_running = false;
  CancelWakeLocked();
}

int64_t CKcpClient::NextDueLocked(int64_t nowMs) const {
  if (m_session == nullptr || m_session->IsIdle()) {
    return kNever;
  }
  const uint32_t now = static_cast<uint32_t>(nowMs);
  return nowMs + static_cast<int32_t>(m_session->CheckOnDemand(now) - now);
}

void CKcpClient::WakeAtLocked(int64_t dueMs) {
  if (dueMs == kNever || !m_wake || !m_running || dueMs >= m_wakeAt) {
    return;
  }
  m_wakeAt = dueMs;
  m_wake->Arm(static_cast<uint32_t>(std::max<int64_t>(0, dueMs - GetSteadyMs())));
}

void CKcpClient::CancelWakeLocked() {
  if (m_wakeAt == kNever || !m_wake) {
    return;
  }
  m_wakeAt = kNever;
  m_wake->Disarm();
}

uint32_t CKcpClient::GetConv() {
  std::lock_guard<std::mutex> lock(m_sessionMutex);
  return m_conv;
}

int CKcpClient::Connect(const CAddr& server) {
  if (!CompareSetConnState(ENConnState_Disconnected, ENConnState_Connecting)) {
    return 0;
  }
  m_peerAddr = server;
  std::shared_ptr<CZDataBuf> req;
  bool ok = !m_stopped && CKcpPkg::GetInstance()->BuildConnReq(req) >= 0 && req && req->Length >= 16;
  if (ok) {
    m_connectSn = ReadU32(req->Data + 12);
    ok = m_owner != nullptr && m_owner->OnKcpOutput(this, req) >= 0;
  }
  if (ok) {
    const int64_t begin = GetSteadyMs();
    std::unique_lock<std::mutex> lock(m_connectMutex);
    for (;;) {
      const int32_t st = m_state->Get();
      if (st == ENConnState_Connected) {
        return 0;
      }
      // A refused answer, a server disconnect or a datagram failure ends
      // the wait at once instead of after the full time-out.
      const int64_t waited = GetSteadyMs() - begin;
      if (st != ENConnState_Connecting || waited >= kConnectWaitMs || m_stopped) {
        break;
      }
      // Woken by the answer; the bound covers a state changed from outside.
      m_connectCv.wait_for(lock, std::chrono::milliseconds(std::min<int64_t>(10, kConnectWaitMs - waited)));
    }
    lock.unlock();
  }
  SetConnState(ENConnState_Disconnected);
  LockedRelease();
  return -1;
}

bool CKcpClient::Drop() {
  const int32_t before = m_state->Get();
  if (!SetConnStateIfNot(ENConnState_Disconnected, ENConnState_Disconnected)) {
    return false;
  }
  LockedRelease();
  WakeConnect();
  return before == ENConnState_Connected;
}

bool CKcpClient::DropLink() {
  const int32_t before = m_state->Get();
  if (!SetConnStateIfNot(ENConnState_Disconnected, ENConnState_Disconnected)) {
    return false;
  }
  LockedRelease();
  WakeConnect();
  return before == ENConnState_Connected || before == ENConnState_Connecting;
}

bool CKcpClient::DisconnectNoLock() {
  const int32_t before = m_state->Get();
  if (!SetConnStateIfNot(ENConnState_Disconnected, ENConnState_Disconnected)) {
    return false;
  }
  WakeConnect();
  return before == ENConnState_Connected || before == ENConnState_Connecting;
}

void CKcpClient::ReleaseLocked() {
  m_conv = 0;
  CancelWakeLocked();
  if (m_session != nullptr) {
    kcp::CKcpSession* session = m_session;
    m_session = nullptr;
    session->FlushAt(KcpNow());
    kcp::CKcpSession::Release(session);
  }
}

void CKcpClient::LockedRelease() {
  std::lock_guard<std::mutex> lock(m_sessionMutex);
  ReleaseLocked();
}

int CKcpClient::SendData(std::shared_ptr<CZDataBuf>& pkg) {
  if (!IsConnState(ENConnState_Connected) || !pkg || pkg->Length < 0) {
    return -1;
  }
  {
    std::lock_guard<std::mutex> lock(m_sessionMutex);
    if (m_session == nullptr) {
      return -1;
    }
    if (m_session->Send(reinterpret_cast<const char*>(pkg->Data), pkg->Length) < 0) {
      return -1;
    }
    // Out now; the wait is armed for its retransmission time.
    const int64_t now = GetSteadyMs();
    m_session->FlushAt(static_cast<uint32_t>(now));
    if (!IsConnState(ENConnState_Connected)) {
      ReleaseLocked();  // a datagram failure inside the flush's output
      return -1;
    }
    WakeAtLocked(NextDueLocked(now));
  }
  UpdateSendTime();
  AddSendFlow(static_cast<uint64_t>(pkg->Length));
  return pkg->Length;
}

int CKcpClient::KcpOutput(const char* data, int len, kcp::CKcpSession*, void* user) {
  auto* self = static_cast<CKcpClient*>(user);
  if (self == nullptr || self->m_owner == nullptr || len <= 0) {
    return 0;
  }
  auto datagram = std::make_shared<CZDataBuf>();
  datagram->Attach(const_cast<char*>(data), len, len, false);
  self->m_owner->OnKcpOutput(self, datagram);
  datagram->Attach(nullptr, 0, 0, false);
  return 0;
}

int CKcpClient::InputUdp(std::shared_ptr<CZDataBuf>& datagram) {
  if (!datagram || datagram->Data == nullptr || datagram->Length < 4) {
    return 0;
  }
  const uint32_t word = ReadU32(datagram->Data);
  if (word == 0) {
    return 0;
  }
  if (word == KCP_CTRL_MARK) {
    InputCtrl(*datagram);
    return 0;
  }
  if (InputKcp(*datagram) < 0) {
    ReportLoss(ClientCodes::kUdpInput, ClientCodes::kUdpInputText);
  }
  return 0;
}

void CKcpClient::WakeConnect() {
  std::lock_guard<std::mutex> lock(m_connectMutex);
  m_connectCv.notify_all();
}

void CKcpClient::ReportLoss(int code, const char* text) {
  if (Drop() && m_owner != nullptr) {
    CNetResult result;
    result.Code = code;
    result.Text = text;
    m_owner->OnKcpDisconnect(this, result);
  }
}

void CKcpClient::InputCtrl(const CZDataBuf& datagram) {
  if (datagram.Length < static_cast<int32_t>(KCP_CTRL_REQ_LEN)) {
    return;
  }
  const uint32_t cmd = ReadU32(datagram.Data + 16);
  const uint32_t conv = ReadU32(datagram.Data + 20);

  if (cmd == KCP_CTRL_CONNECT_RSP) {
    if (datagram.Length < static_cast<int32_t>(KCP_CTRL_RSP_LEN) || !IsConnState(ENConnState_Connecting)) {
      return;
    }
    CKcpCmdRsp rsp;
    rsp.Read(datagram.Data);
    if (rsp.Sn != m_connectSn.load()) {
      return;  // answers another handshake
    }
    if (rsp.Result != 0 || rsp.Conv == 0 || rsp.Conv == KCP_CTRL_MARK) {
      // Refused, or a conv that no datagram could carry: the handshake fails.
      CompareSetConnState(ENConnState_Connecting, ENConnState_Disconnected);
      WakeConnect();
      return;
    }
    bool created = false;
    {
      std::lock_guard<std::mutex> lock(m_sessionMutex);
      ReleaseLocked();
      m_session = kcp::CKcpSession::Create(rsp.Conv, this);
      if (m_session != nullptr) {
        m_conv = rsp.Conv;
        m_session->SetMtu(kMtu);
        m_session->SetOutput(&CKcpClient::KcpOutput);
        m_session->NoDelay(1, static_cast<int>(kUpdateMs), 2, 1);
        m_session->SetStream(true);
        m_session->WndSize(kSendWnd, kRecvWnd);
        created = true;
      }
    }
    if (created) {
      UpdateRecvTime();
      std::lock_guard<std::mutex> lock(m_recvMutex);
      m_recvBuf->Length = 0;
    }
    if (!CompareSetConnState(ENConnState_Connecting, ENConnState_Connected)) {
      LockedRelease();  // the handshake was given up meanwhile
    }
    WakeConnect();
    return;
  }

  if (cmd == KCP_CTRL_DISCONNECT) {
    // The server closes a conversation with a 24-byte request; accept the
    // 28-byte form too. Either must name our conversation.
    const uint32_t ours = GetConv();
    if (ours == 0 || conv != ours) {
      return;
    }
    ReportLoss(ClientCodes::kServerDisconnect, ClientCodes::kServerDisconnectText);
  }
}

int CKcpClient::InputKcp(const CZDataBuf& datagram) {
  if (!IsConnState(ENConnState_Connected)) {
    return 0;
  }
  std::lock_guard<std::mutex> recvLock(m_recvMutex);
  {
    std::lock_guard<std::mutex> lock(m_sessionMutex);
    if (m_session == nullptr) {
      return -1;
    }
    const int64_t nowMs = GetSteadyMs();
    const uint32_t now = static_cast<uint32_t>(nowMs);
    m_session->InputAt(reinterpret_cast<const char*>(datagram.Data), datagram.Length, now);
    // Acknowledgements, data an opened window lets through and a fast
    // resend leave now: the server's retransmission timer and window do not
    // wait on a timer of ours.
    if (m_session->HasPendingOutput() || static_cast<int32_t>(m_session->CheckOnDemand(now) - now) <= 0) {
      m_session->FlushAt(now);
      if (!IsConnState(ENConnState_Connected)) {
        ReleaseLocked();
        return 0;
      }
    }
    const int64_t due = NextDueLocked(nowMs);
    if (due == kNever) {
      CancelWakeLocked();  // everything acknowledged: nothing to wake for
    } else {
      WakeAtLocked(due);
    }
  }
  return DrainLocked();
}

int CKcpClient::DrainLocked() {
  CZDataBuf& buf = *m_recvBuf;
  for (;;) {
    int n;
    {
      std::lock_guard<std::mutex> lock(m_sessionMutex);
      if (m_session == nullptr) {
        return IsConnState(ENConnState_Connected) ? -1 : 0;
      }
      n = m_session->PeekSize();
    }
    if (n <= 0) {
      return 0;
    }
    if (n >= buf.Capacity) {
      return -1;
    }
    while (n > buf.Capacity - buf.Length) {
      const int32_t before = buf.Length;
      if (m_owner == nullptr || m_owner->OnKcpRecv(this, m_recvBuf) < 0) {
        return -1;
      }
      if (buf.Length >= before) {
        return -1;  // the owner consumed nothing: no room will ever appear
      }
    }
    int r;
    {
      std::lock_guard<std::mutex> lock(m_sessionMutex);
      if (m_session == nullptr) {
        return IsConnState(ENConnState_Connected) ? -1 : 0;
      }
      r = m_session->Recv(reinterpret_cast<char*>(buf.Data + buf.Length), buf.Capacity - buf.Length);
    }
    if (r <= 0) {
      return r == -1 ? 0 : -1;
    }
    buf.Length += r;
    UpdateRecvTime();
    AddRecvFlow(static_cast<uint64_t>(r));
    if (m_owner == nullptr || m_owner->OnKcpRecv(this, m_recvBuf) < 0) {
      return -1;
    }
  }
}

void CKcpClient::OnWake(uint64_t gen) {
  {
    std::lock_guard<std::mutex> lock(m_sessionMutex);
    if (!m_wake || gen != m_wake->Current()) {
      return;  // re-armed or cancelled meanwhile
    }
    m_wakeAt = kNever;
    if (m_session == nullptr || !IsConnState(ENConnState_Connected)) {
      return;
    }
    m_wakeups.fetch_add(1);
    const int64_t nowMs = GetSteadyMs();
    const uint32_t now = static_cast<uint32_t>(nowMs);
    if (m_session->HasPendingOutput() || static_cast<int32_t>(m_session->CheckOnDemand(now) - now) <= 0) {
      m_session->FlushAt(now);
    }
    if (!IsConnState(ENConnState_Connected)) {
      ReleaseLocked();  // a datagram failure inside the flush's output
      return;
    }
    WakeAtLocked(NextDueLocked(nowMs));
  }
  // The receive thread drains after every input; this catches anything it
  // left when it was busy.
  std::unique_lock<std::mutex> recvLock(m_recvMutex, std::try_to_lock);
  if (recvLock.owns_lock() && DrainLocked() < 0) {
    recvLock.unlock();
    ReportLoss(ClientCodes::kUdpInput, ClientCodes::kUdpInputText);
  }
}
