#include "net/CUdpClient.h"

#include <Poco/Exception.h>
#include <Poco/Net/NetException.h>
#include <Poco/Net/SocketAddress.h>

#include "base/ZTime.h"
#include "net/ClientCodes.h"
#include "net/NetSocketApi.h"
#include "net/SocketOpts.h"

CUdpClient::CUdpClient(CUdpClientCb* owner) : CClientConn(ENetProto_UDP), m_owner(owner) {}

CUdpClient::~CUdpClient() { Stop(); }

int CUdpClient::Init() {
  UpdateRecvTime();
  return 0;
}

void CUdpClient::Uninit() { Stop(); }

int CUdpClient::Start() {
  if (m_running.exchange(true)) {
    return 0;
  }
  try {
    m_thread.start(*this);
  } catch (...) {
    m_running = false;
    return -1;
  }
  return 0;
}

void CUdpClient::Stop() {
  m_running = false;
  Drop();
  m_wake.set();
  if (m_thread.isRunning() && Poco::Thread::current() != &m_thread) {
    m_thread.join();
  }
}

std::shared_ptr<Poco::Net::DatagramSocket> CUdpClient::Socket() {
  std::lock_guard<std::mutex> lock(m_sockMutex);
  return m_sock;
}

int CUdpClient::Connect(const CAddr& server) {
  if (IsNotConnState(ENConnState_Disconnected)) {
    return 0;
  }
  m_peerAddr = server;
  NetIgnoreSigPipe();
  std::shared_ptr<Poco::Net::DatagramSocket> sock;
  try {
    Poco::Net::SocketAddress peer(server.IP, server.Port);
    sock = std::make_shared<Poco::Net::DatagramSocket>(peer.family());
    sock->connect(peer);
    ApplyClientSocketOpts(*sock);
    sock->setBlocking(false);
  } catch (...) {
    if (sock) {
      try {
        sock->close();
      } catch (...) {
      }
    }
    return -1;
  }
  UpdateRecvTime();
  m_recvBuf->Length = 0;
  {
    std::lock_guard<std::mutex> lock(m_sockMutex);
    m_sock = sock;
    CompareSetConnState(ENConnState_Disconnected, ENConnState_Connected);
  }
  m_wake.set();
  return 0;
}

bool CUdpClient::Drop() { return DropIfCurrent(nullptr); }

bool CUdpClient::DropIfCurrent(const std::shared_ptr<Poco::Net::DatagramSocket>& used) {
  std::shared_ptr<Poco::Net::DatagramSocket> sock;
  bool wasConnected;
  {
    std::lock_guard<std::mutex> lock(m_sockMutex);
    if (used && m_sock != used) {
      return false;
    }
    wasConnected = IsConnState(ENConnState_Connected);
    if (!SetConnStateIfNot(ENConnState_Disconnected, ENConnState_Disconnected)) {
      return false;
    }
    sock.swap(m_sock);
  }
  (void)sock;  // closed with its last user
  return wasConnected;
}

int CUdpClient::SendData(std::shared_ptr<CZDataBuf>& datagram) {
  if (!IsConnState(ENConnState_Connected) || !datagram || datagram->Length < 0) {
    return -1;
  }
  int sent = -1;
  auto sock = Socket();
  {
    std::lock_guard<std::mutex> lock(m_sendMutex);
    if (sock) {
      try {
        sent = sock->sendBytes(datagram->Data, datagram->Length, NET_SEND_FLAGS);
      } catch (Poco::TimeoutException&) {
        sent = 0;
      } catch (Poco::IOException& e) {
        sent = (e.code() == EINTR || e.code() == EAGAIN || e.code() == EWOULDBLOCK) ? 0 : -1;
      } catch (...) {
        sent = -1;
      }
    }
  }
  if (sent >= 0) {
    UpdateSendTime();
    AddSendFlow(static_cast<uint64_t>(datagram->Length));
    return sent;
  }
  if (sock && DropIfCurrent(sock) && m_owner != nullptr) {
    CNetResult result;
    result.Code = ClientCodes::kUdpSend;
    result.Text = ClientCodes::kUdpSendText;
    m_owner->OnUdpError(this, result, true);
  }
  return -1;
}

bool CUdpClient::RecvStep(Poco::Net::DatagramSocket& sock) {
  CZDataBuf& buf = *m_recvBuf;
  int n = 0;
  try {
    n = sock.receiveBytes(buf.Data, buf.Capacity);
  } catch (Poco::TimeoutException&) {
    return false;
  } catch (Poco::IOException& e) {
    if (e.code() == EINTR || e.code() == EAGAIN || e.code() == EWOULDBLOCK) {
      return true;
    }
    return false;
  } catch (...) {
    return false;
  }
  if (n <= 0) {
    return true;  // no datagram, or an empty one: nothing to hand on
  }
  buf.Length = n;
  UpdateRecvTime();
  AddRecvFlow(static_cast<uint64_t>(n));
  return m_owner != nullptr && m_owner->OnUdpRecv(this, m_recvBuf) >= 0;
}

void CUdpClient::run() {
  while (m_running) {
    if (!IsConnState(ENConnState_Connected)) {
      m_wake.tryWait(100);
      continue;
    }
    auto sock = Socket();
    if (!sock) {
      SleepMs(10);
      continue;
    }
    bool ok = true;
    try {
      // Short waits so that a Stop or a disconnect is noticed soon: a
      // datagram socket has no shutdown that wakes a waiting poll.
      if (sock->poll(Poco::Timespan(0, 100000), Poco::Net::Socket::SELECT_READ)) {
        ok = RecvStep(*sock);
      }
    } catch (...) {
      ok = false;
    }
    if (!ok && DropIfCurrent(sock) && m_owner != nullptr) {
      CNetResult result;
      result.Code = ClientCodes::kUdpRecv;
      result.Text = ClientCodes::kUdpRecvText;
      m_owner->OnUdpError(this, result, false);
    }
  }
}
