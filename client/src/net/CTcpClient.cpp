#include "net/CTcpClient.h"

#include <Poco/Exception.h>
#include <Poco/Net/NetException.h>
#include <Poco/Net/SocketAddress.h>

#include "base/ZTime.h"
#include "net/ClientCodes.h"
#include "net/NetSocketApi.h"
#include "net/SocketOpts.h"

CTcpClient::CTcpClient(CTcpClientCb* owner) : CClientConn(ENetProto_TCP), m_owner(owner) {}

CTcpClient::~CTcpClient() { Stop(); }

int CTcpClient::Init() {
  UpdateRecvTime();
  return 0;
}

void CTcpClient::Uninit() { Stop(); }

int CTcpClient::Start() {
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

void CTcpClient::Stop() {
  m_running = false;
  Drop();
  m_wake.set();
  if (m_thread.isRunning() && Poco::Thread::current() != &m_thread) {
    m_thread.join();
  }
}

std::shared_ptr<Poco::Net::StreamSocket> CTcpClient::Socket() {
  std::lock_guard<std::mutex> lock(m_sockMutex);
  return m_sock;
}

int CTcpClient::Connect(const CAddr& server) {
  if (IsNotConnState(ENConnState_Disconnected)) {
    return 0;
  }
  m_peerAddr = server;
  NetIgnoreSigPipe();
  std::shared_ptr<Poco::Net::StreamSocket> sock;
  try {
    sock = std::make_shared<Poco::Net::StreamSocket>();
    sock->connect(Poco::Net::SocketAddress(server.IP, server.Port));
    ApplyClientSocketOpts(*sock);
    sock->setKeepAlive(false);
    sock->setNoDelay(true);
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

bool CTcpClient::Drop() { return DropIfCurrent(nullptr); }

bool CTcpClient::DropIfCurrent(const std::shared_ptr<Poco::Net::StreamSocket>& used) {
  std::shared_ptr<Poco::Net::StreamSocket> sock;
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
  if (sock) {
    // Shutting down wakes a receive or send blocked on the socket; the
    // descriptor closes when the last user lets go of the socket object.
    try {
      sock->shutdown();
    } catch (...) {
    }
  }
  return wasConnected;
}

int CTcpClient::SendData(std::shared_ptr<CZDataBuf>& pkg) {
  if (!IsConnState(ENConnState_Connected) || !pkg || pkg->Length < 0) {
    return -1;
  }
  bool failed = false;
  auto sock = Socket();
  {
    std::lock_guard<std::mutex> lock(m_sendMutex);
    if (!sock) {
      failed = true;
    } else {
      int sent = 0;
      int timeouts = 0;
      while (sent < pkg->Length) {
        try {
          const int n = sock->sendBytes(pkg->Data + sent, pkg->Length - sent, NET_SEND_FLAGS);
          if (n < 0) {
            failed = true;
            break;
          }
          sent += n;
          timeouts = 0;
        } catch (Poco::TimeoutException&) {
          if (++timeouts > 3) {
            failed = true;
            break;
          }
        } catch (Poco::IOException& e) {
          if (e.code() == EINTR) {
            continue;
          }
          failed = true;
          break;
        } catch (...) {
          failed = true;
          break;
        }
      }
    }
  }
  if (!failed) {
    UpdateSendTime();
    AddSendFlow(static_cast<uint64_t>(pkg->Length));
    return 0;
  }
  if (sock && DropIfCurrent(sock) && m_owner != nullptr) {
    CNetResult result;
    result.Code = ClientCodes::kTcpSend;
    result.Text = ClientCodes::kTcpSendText;
    m_owner->OnTcpError(this, result);
  }
  return -1;
}

bool CTcpClient::RecvStep(Poco::Net::StreamSocket& sock) {
  while (m_running && IsConnState(ENConnState_Connected)) {
    CZDataBuf& buf = *m_recvBuf;
    const int room = buf.Capacity - buf.Length;
    if (room <= 0) {
      return false;  // the owner keeps a full buffer it cannot consume
    }
    int n = 0;
    try {
      n = sock.receiveBytes(buf.Data + buf.Length, room);
    } catch (Poco::TimeoutException&) {
      return false;
    } catch (Poco::IOException& e) {
      if (e.code() == EINTR) {
        continue;
      }
      return false;
    } catch (...) {
      return false;
    }
    if (n <= 0) {
      return false;  // the server closed the connection
    }
    buf.Length += n;
    UpdateRecvTime();
    AddRecvFlow(static_cast<uint64_t>(n));
    if (m_owner == nullptr || m_owner->OnTcpRecv(this, m_recvBuf) < 0) {
      return false;
    }
    // Only wait again when nothing more is readable right now.
    try {
      if (!sock.poll(Poco::Timespan(0), Poco::Net::Socket::SELECT_READ)) {
        return true;
      }
    } catch (...) {
      return false;
    }
  }
  return true;
}

void CTcpClient::run() {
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
      if (sock->poll(Poco::Timespan(1, 0), Poco::Net::Socket::SELECT_READ)) {
        ok = RecvStep(*sock);
      }
    } catch (...) {
      ok = false;
    }
    if (!ok && DropIfCurrent(sock) && m_owner != nullptr) {
      CNetResult result;
      result.Code = ClientCodes::kTcpRecv;
      result.Text = ClientCodes::kTcpRecvText;
      m_owner->OnTcpError(this, result);
    }
  }
}
