#include "kcp/CUdpConn.h"

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

#include "event/EvEventFree.h"
#include "base/ZTime.h"
#include "log/CDLogOpt.h"
#include "net/NetSocket.h"

#include <arpa/inet.h>
#include <netinet/in.h>

CUdpConn::CUdpConn(event_base* base) : CNetConn(ENetProto_UDP), m_base(base) {}

CUdpConn::~CUdpConn() {
  FreeEvent();
  CloseSocket();
}

void CUdpConn::FreeEvent() {
  EvEventFree(m_event);
}

bool CUdpConn::PortIsFree(const sockaddr_storage& ss, socklen_t len) {
  const auto* sa = reinterpret_cast<const sockaddr*>(&ss);
  if ((sa->sa_family == AF_INET && reinterpret_cast<const sockaddr_in*>(sa)->sin_port == 0) ||
      (sa->sa_family == AF_INET6 && reinterpret_cast<const sockaddr_in6*>(sa)->sin6_port == 0))
    return true;  // the system picks a free one
  const int probe = socket(sa->sa_family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (probe < 0) return false;
  if (sa->sa_family == AF_INET6) {
    const int on = 1;
    setsockopt(probe, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
  }
  const bool free = bind(probe, sa, len) == 0;
  close(probe);
  return free;
}

int CUdpConn::Init() {
  m_evFlags = EV_READ | EV_PERSIST;
  if (!m_reusePort) {
    if (CreateSocket(SOCK_DGRAM, 0, true) != 0) return -1;
  } else {
    if (CreateSocket(SOCK_DGRAM, 0, false) != 0) return -1;
    const int on = 1;
    sockaddr_storage ss;
    const socklen_t len = static_cast<socklen_t>(FillSockAddr(m_localAddr, ss));
    if (m_opensPort && !PortIsFree(ss, len)) {
      CloseSocket();
      return -1;
    }
    if (setsockopt(m_socket, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on) != 0 ||
        bind(m_socket, reinterpret_cast<const sockaddr*>(&ss), len) != 0) {
      CloseSocket();
      return -1;
    }
  }
  SetNoDelay();
  SetQueueLen();
  SetBufferLen();
  SetUdpConnReset();
  if (SetNonBlock() != 0) return -1;
  if (m_base == nullptr) return -1;
  m_event = event_new(m_base, m_socket, static_cast<short>(m_evFlags), &CUdpConn::OnRead, this);
  if (m_event == nullptr) return -1;
  if (event_add(m_event, nullptr) != 0) return -1;
  UpdateRecvTime();
  return 0;
}

void CUdpConn::Uninit() {
  FreeEvent();
  CloseSocket();
}

void CUdpConn::OnRead(evutil_socket_t, short flags, void* arg) {
  auto* self = static_cast<CUdpConn*>(arg);
  if (self == nullptr || (flags & EV_READ) == 0) return;
  self->Drain();
}

void CUdpConn::Drain() {
  if (m_batch > 1) {
    DrainBatch();
    return;
  }
  const bool v6 = m_localAddr.BIPv6;
  for (;;) {
    sockaddr_storage from;
    std::memset(&from, 0, sizeof from);
    socklen_t fromLen = v6 ? 28 : 16;
    const ssize_t n = RecvFrom(m_recvBuf->Data, static_cast<size_t>(m_recvBuf->Capacity),
                               reinterpret_cast<sockaddr*>(&from), &fromLen);
    if (n > 0) {
      Deliver(m_recvBuf, from, fromLen, static_cast<int32_t>(n));
      continue;
    }
    if (n == 0) continue;  // an empty datagram
    if (!GoOnAfter(errno)) return;
  }
}

void CUdpConn::DrainBatch() {
  if (m_batchBufs.empty()) {
    // Made at the first readiness: a socket that never reads holds none.
    m_batchBufs.resize(m_batch);
    m_msgs.resize(m_batch);
    m_iovs.resize(m_batch);
    m_froms.resize(m_batch);
    for (auto& b : m_batchBufs) b = std::make_shared<CZDataBuf>(m_recvBuf->Capacity);
  }
  const bool v6 = m_localAddr.BIPv6;
  for (;;) {
    for (unsigned i = 0; i < m_batch; ++i) {
      m_iovs[i].iov_base = m_batchBufs[i]->Data;
      m_iovs[i].iov_len = static_cast<size_t>(m_batchBufs[i]->Capacity);
      std::memset(&m_msgs[i], 0, sizeof m_msgs[i]);
      m_msgs[i].msg_hdr.msg_iov = &m_iovs[i];
      m_msgs[i].msg_hdr.msg_iovlen = 1;
      m_msgs[i].msg_hdr.msg_name = &m_froms[i];
      m_msgs[i].msg_hdr.msg_namelen = v6 ? 28 : 16;
    }
    const int n = RecvBatch(m_msgs.data(), m_batch);
    if (n > 0) {
      for (int i = 0; i < n; ++i) {
        if (m_msgs[i].msg_len == 0) continue;  // an empty datagram
        Deliver(m_batchBufs[i], m_froms[i], m_msgs[i].msg_hdr.msg_namelen, static_cast<int32_t>(m_msgs[i].msg_len));
        if (m_socket == NET_INVALID_SOCKET) return;  // closed by the owner inside a callback
      }
      // A short batch emptied the queue (or stopped at an error, which the
      // next call reports): the socket is watched level-triggered, so
      // anything that came in meanwhile brings the loop back at once.
      if (static_cast<unsigned>(n) < m_batch) return;
      continue;
    }
    if (n == 0) return;
    if (!GoOnAfter(errno)) return;
  }
}

void CUdpConn::Deliver(std::shared_ptr<CZDataBuf>& buf, const sockaddr_storage& from, socklen_t fromLen,
                       int32_t len) {
  CAddr sender;
  sender.BIPv6 = m_localAddr.BIPv6;
  AddrS2C(sender, reinterpret_cast<sockaddr*>(const_cast<sockaddr_storage*>(&from)), static_cast<int>(fromLen));
  buf->Length = len;
  UpdateRecvTime();
  AddRecvFlow(static_cast<uint64_t>(len));
  if (m_cb != nullptr) m_cb->OnRecvData(this, buf, sender);
}

bool CUdpConn::GoOnAfter(int err) {
  if (err == EINTR) return true;
  if (err == EAGAIN || err == EWOULDBLOCK) return false;
  if (m_socket == NET_INVALID_SOCKET) return false;  // closed by the owner inside a callback
  switch (err) {
  case ECONNREFUSED:
  case ECONNRESET:
  case EHOSTUNREACH:
  case ENETUNREACH:
    // An ICMP report about an earlier send to one peer: it is consumed by
    // this call, and the socket goes on serving everybody else.
    LogSkipped(err);
    return true;
  case ENOMEM:
  case ENOBUFS:
    // Short of memory for now: the datagrams stay queued and the next
    // readiness tries again.
    LogSkipped(err);
    return false;
  default:
    break;
  }
  if (m_cb != nullptr) m_cb->OnError(this);
  return false;
}

int CUdpConn::RecvBatch(mmsghdr* msgs, unsigned n) { return recvmmsg(m_socket, msgs, n, 0, nullptr); }

ssize_t CUdpConn::RecvFrom(void* buf, size_t len, sockaddr* from, socklen_t* fromLen) {
  return recvfrom(m_socket, buf, len, 0, from, fromLen);
}

void CUdpConn::LogSkipped(int err) {
  ++m_skipped;
  const int64_t now = GetSteadyMs();
  if (m_lastSkipLogMs != 0 && now - m_lastSkipLogMs < 1000) return;
  m_lastSkipLogMs = now;
  LogError("Net Udp Recv Error Skipped! Errno(" + std::to_string(err) + ") " + std::strerror(err) + " Count(" +
           std::to_string(m_skipped) + ")");
}

int CUdpConn::SendTo(std::shared_ptr<CZDataBuf>& buf, CAddr& dest) {
  if (m_socket == NET_INVALID_SOCKET) return -1;
  if (!buf || buf->Data == nullptr || buf->Length < 0) return -1;
  if (dest.BIPv6 != m_localAddr.BIPv6) return -1;
  dest.CopyIF(m_localAddr);
  sockaddr_storage ss;
  const socklen_t saLen = static_cast<socklen_t>(FillSockAddr(dest, ss));
  const ssize_t n = sendto(m_socket, buf->Data, static_cast<size_t>(buf->Length), 0,
                           reinterpret_cast<const sockaddr*>(&ss), saLen);
  if (n < 0) return -1;
  UpdateSendTime();
  AddSendFlow(static_cast<uint64_t>(buf->Length));
  return 0;
}

int CUdpConn::SendData(std::shared_ptr<CZDataBuf>& buf) { return SendTo(buf, m_peerAddr); }
