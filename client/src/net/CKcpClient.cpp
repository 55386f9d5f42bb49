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
  if (!m_updateTimer) {
    m_updateTimer = std::make_shared<CPoTimer>(0, kUpdateMs, true);
  }
  UpdateRecvTime();
  return 0;
}

void CKcpClient::Uninit() {
  if (m_updateTimer) {
    m_updateTimer->Stop();
    m_updateTimer.reset();
  }
}

int CKcpClient::Start() {
  if (!m_updateTimer) {
    return -1;
  }
  return m_updateTimer->Start([this] { UpdateTick(); });
}

void CKcpClient::Stop() {
  Drop();
  if (m_updateTimer) {
    m_updateTimer->Stop();
  }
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
  bool ok = CKcpPkg::GetInstance()->BuildConnReq(req) >= 0 && req && req->Length >= 16;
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
      if (st != ENConnState_Connecting || waited >= kConnectWaitMs) {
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
    // Out now instead of at the next tick.
    m_session->FlushAt(KcpNow());
    if (!IsConnState(ENConnState_Connected)) {
      ReleaseLocked();  // a datagram failure inside the flush's output
      return -1;
    }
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
        m_session->NoDelay(1, 10, 2, 1);
        m_session->SetStream(true);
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
    const uint32_t now = KcpNow();
    m_session->InputAt(reinterpret_cast<const char*>(datagram.Data), datagram.Length, now);
    // Acknowledgements, and data an opened window lets through, leave now:
    // the server's retransmission timer and window do not wait on our tick.
    if (m_session->HasPendingOutput()) {
      m_session->FlushAt(now);
      if (!IsConnState(ENConnState_Connected)) {
        ReleaseLocked();
        return 0;
      }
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

void CKcpClient::UpdateTick() {
  if (!IsConnState(ENConnState_Connected)) {
    return;
  }
  {
    std::lock_guard<std::mutex> lock(m_sessionMutex);
    if (m_session == nullptr) {
      return;
    }
    const uint32_t now = KcpNow();
    if (static_cast<int32_t>(m_session->Check(now) - now) <= 0) {
      m_session->Update(now);
    }
    if (!IsConnState(ENConnState_Connected)) {
      ReleaseLocked();  // a datagram failure inside the update's output
      return;
    }
  }
  // The receive thread drains after every input; this catches anything it
  // left when it was busy.
  std::unique_lock<std::mutex> recvLock(m_recvMutex, std::try_to_lock);
  if (recvLock.owns_lock() && DrainLocked() < 0) {
    recvLock.unlock();
    ReportLoss(ClientCodes::kUdpInput, ClientCodes::kUdpInputText);
  }
}
