#include "net/CNetConn.h"

#include "base/ZTime.h"
#include "net/NetSeqGen.h"
#include "net/NetSocket.h"
#include "sig/PacketHeader.h"

namespace {

uint64_t NowMs() { return static_cast<uint64_t>(GetSteadyMs()); }

constexpr uint16_t kKeepaliveCmd = 0xFFFF;

}  // namespace

CNetConn::CNetConn(ENetProto proto)
    : m_connId(GetConnIdGen()->Next()),
      m_activeTime(NowMs()),
      m_recvTime(NowMs()),
      m_sendTime(0),
      m_proto(proto),
      m_recvBuf(std::make_shared<CZDataBuf>(kRecvBufLen)),
      m_state(std::make_shared<CNConnState>()),
      m_flow(std::make_shared<CZFlowStatis>()) {
  m_recvBuf->Length = 0;
}

CNetConn::~CNetConn() = default;

int CNetConn::Init() { return 0; }
void CNetConn::Uninit() {}
int CNetConn::Start() { return 0; }
void CNetConn::Stop() {}

uint64_t CNetConn::GetConnId() { return m_connId; }

std::string CNetConn::GetUserId() {
  std::lock_guard<std::mutex> lock(m_idMutex);
  return m_userId;
}

void CNetConn::SetUserId(const std::string& id) {
  std::lock_guard<std::mutex> lock(m_idMutex);
  m_userId = id;
}

std::string CNetConn::GetLoginId() {
  std::lock_guard<std::mutex> lock(m_idMutex);
  return m_loginId;
}

void CNetConn::SetLoginId(const std::string& id) {
  std::lock_guard<std::mutex> lock(m_idMutex);
  m_loginId = id;
}

void CNetConn::UpdateActiveTime() { m_activeTime = NowMs(); }
uint64_t CNetConn::GetActiveTime() { return m_activeTime; }
void CNetConn::UpdateRecvTime() { m_recvTime = NowMs(); }

bool CNetConn::IsRecvTimeout(uint32_t limitMs) { return NowMs() - m_recvTime.load() > limitMs; }

void CNetConn::UpdateSendTime() { m_sendTime = NowMs(); }

bool CNetConn::IsSendTimeout(uint32_t limitMs) {
  const uint64_t sent = m_sendTime.load();
  if (sent == 0) {
    return true;  // nothing sent yet: timed out for every limit
  }
  return NowMs() - sent > limitMs;
}

// A connection sends from several threads at once (workers, a send thread,
// a keepalive timer), so its counters are kept under their own lock.
uint64_t CNetConn::GetRecvTotal() {
  std::lock_guard<std::mutex> lock(m_flowMutex);
  return m_flow->RecvTotal();
}
uint64_t CNetConn::GetSendTotal() {
  std::lock_guard<std::mutex> lock(m_flowMutex);
  return m_flow->SendTotal();
}
uint64_t CNetConn::GetRecvRate() {
  std::lock_guard<std::mutex> lock(m_flowMutex);
  return m_flow->RecvRate();
}
uint64_t CNetConn::GetSendRate() {
  std::lock_guard<std::mutex> lock(m_flowMutex);
  return m_flow->SendRate();
}
void CNetConn::AddRecvFlow(uint64_t n) {
  std::lock_guard<std::mutex> lock(m_flowMutex);
  m_flow->AddRecv(n);
}
void CNetConn::AddSendFlow(uint64_t n) {
  std::lock_guard<std::mutex> lock(m_flowMutex);
  m_flow->AddSend(n);
}

CAddr& CNetConn::GetLocalAddr() { return m_localAddr; }
CAddr& CNetConn::GetPeerAddr() { return m_peerAddr; }
ENetProto CNetConn::GetNetProto() { return m_proto; }
NetSocket CNetConn::GetSocket() { return m_socket; }

int CNetConn::Connect(const CAddr& addr) {
  m_peerAddr = addr;
  return 0;
}

void CNetConn::Disconnect() {}

bool CNetConn::IsConnected() { return m_state->IsConnected(); }

int CNetConn::CloseSocket() { return ::CloseSocket(m_socket); }

int CNetConn::SendTo(std::shared_ptr<CZDataBuf>&, CAddr&) { return 0; }
int CNetConn::SendData(std::shared_ptr<CZDataBuf>&) { return 0; }

int CNetConn::SetNoDelay() { return SetSocketNoDelay(m_socket); }
int CNetConn::SetNonBlock() { return SetSocketNonBlock(m_socket); }
int CNetConn::SetKeepalive() { return SetSocketKeepalive(m_socket); }
int CNetConn::SetReuseAddr() { return SetSocketReuseAddr(m_socket); }
int CNetConn::SetReusePort() { return SetSocketReusePort(m_socket); }
int CNetConn::SetBufferLen() { return SetSocketBufferLen(m_socket, 268435456, 268435456); }
int CNetConn::SetQueueLen() { return SetSocketQueueLen(m_socket, m_localAddr.IfName, 100000000); }
int CNetConn::SetUdpConnReset() { return SetSocketUdpConnReset(m_socket, false); }

int CNetConn::CreateSocket(int type, int protocol, bool bind) {
  return ::CreateSocket(m_socket, m_localAddr, type, protocol, bind);
}

int CNetConn::Listen() { return ListenSocket(m_socket, 10); }

int CNetConn::ConnectSocket() { return ::ConnectSocket(m_socket, m_peerAddr); }

bool CNetConn::IsConnState(int32_t state) { return m_state->Is(state); }
bool CNetConn::IsNotConnState(int32_t state) { return m_state->IsNot(state); }
void CNetConn::SetConnState(int32_t state) { m_state->Set(state); }
bool CNetConn::ChangeConnState(int32_t state) { return m_state->Change(state); }

bool CNetConn::SetConnStateIfNot(int32_t unwanted, int32_t state) {
  return m_state->SetIfNot(unwanted, state);
}

bool CNetConn::CompareSetConnState(int32_t expected, int32_t state) {
  return m_state->CompareSet(expected, state);
}

void CNetConn::BuildKeepalive(CNetPkgIdx& idx, std::shared_ptr<CZDataBuf>& out) {
  idx.Flag = 0;
  if (idx.Sequence == 0) {
    idx.Sequence = static_cast<uint32_t>(GetPkgSeqGen()->Next());
  }
  if (idx.SendTime == 0) {
    idx.SendTime = static_cast<uint64_t>(GetTimeNs());
  }
  idx.Command = kKeepaliveCmd;

  PacketHeader h;
  h.TotalLen = SIG_HEAD_LEN;
  h.Version = SIG_HEAD_VERSION;
  h.Flag = 0;
  h.Sequence = idx.Sequence;
  h.SendTime = idx.SendTime;
  h.Command = kKeepaliveCmd;
  uint8_t bytes[SIG_HEAD_LEN];
  PacketHeaderWrite(h, bytes);
  out = std::make_shared<CZDataBuf>(static_cast<int>(SIG_HEAD_LEN));
  out->Length = 0;
  out->Append(bytes, SIG_HEAD_LEN);
}
