#include "net/CSocketClient.h"

#include <Poco/Net/DatagramSocket.h>
#include <Poco/Net/StreamSocket.h>
#include <Poco/Net/WebSocket.h>

#include <poll.h>

#include "base/ZTime.h"
#include "net/NetSocketApi.h"

template <class Sock>
CSocketClient<Sock>::CSocketClient(ENetProto proto, Poco::Timespan pollWait)
    : CClientConn(proto), m_pollWait(pollWait) {}

template <class Sock>
int CSocketClient<Sock>::Init() {
  UpdateRecvTime();
  return 0;
}

template <class Sock>
void CSocketClient<Sock>::Uninit() {
  Stop();
}

template <class Sock>
int CSocketClient<Sock>::Start() {
  if (m_running.exchange(true)) {
    return 0;
  }
  try {
    m_thread.start(*this);
  } catch (...) {
    m_running = false;
    return -1;
  }
  m_started = true;
  return 0;
}

template <class Sock>
void CSocketClient<Sock>::Stop() {
  m_running = false;
  Drop();
  m_wake.set();
  // Join a started thread even when it has ended already: only the join
  // orders its last steps before this object goes.
  if (Poco::Thread::current() != &m_thread && m_started.exchange(false)) {
    m_thread.join();
  }
}

template <class Sock>
typename CSocketClient<Sock>::SockPtr CSocketClient<Sock>::Socket() {
  std::lock_guard<std::mutex> lock(m_sockMutex);
  return m_sock;
}

template <class Sock>
bool CSocketClient<Sock>::WaitReadable(Sock& sock, const Poco::Timespan& wait) {
  pollfd p{};
  p.fd = sock.impl()->sockfd();
  p.events = POLLIN;
  const int ms = static_cast<int>(wait.totalMilliseconds());
  const int n = ::poll(&p, 1, ms);
  if (n < 0) {
    if (errno == EINTR) {
      return false;
    }
    throw Poco::IOException("poll", errno);
  }
  return n > 0;
}

template <class Sock>
int CSocketClient<Sock>::Connect(const CAddr& server) {
  if (IsNotConnState(ENConnState_Disconnected)) {
    return 0;
  }
  m_peerAddr = server;
  NetIgnoreSigPipe();
  SockPtr sock;
  try {
    OpenSocket(server, sock);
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
  // The receive buffer belongs to the reader thread, which may still be
  // reading from the previous socket: it empties the buffer itself when it
  // first meets this one.
  {
    std::lock_guard<std::mutex> lock(m_sockMutex);
    m_sock = sock;
    CompareSetConnState(ENConnState_Disconnected, ENConnState_Connected);
  }
  m_wake.set();
  return 0;
}

template <class Sock>
bool CSocketClient<Sock>::Drop() {
  return DropIfCurrent(nullptr);
}

template <class Sock>
bool CSocketClient<Sock>::DropIfCurrent(const SockPtr& used) {
  SockPtr sock;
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
    try {
      ShutdownSocket(*sock);
    } catch (...) {
    }
  }
  return wasConnected;
}

template <class Sock>
void CSocketClient<Sock>::SendFailed(const SockPtr& used) {
  if (used && DropIfCurrent(used)) {
    ReportLoss(true);
  }
}

template <class Sock>
void CSocketClient<Sock>::run() {
  SockPtr current;  // the socket the buffered bytes came from
  while (m_running) {
    if (!IsConnState(ENConnState_Connected)) {
      // Connect and Stop set the event (kept when set before this wait).
      m_wake.tryWait(1000);
      continue;
    }
    auto sock = Socket();
    if (!sock) {
      SleepMs(10);
      continue;
    }
    if (sock != current) {
      // Bytes left from an earlier connection are no part of this stream.
      m_recvBuf->Length = 0;
      current = sock;
      BeginSocket(*sock);
    }
    bool ok = true;
    try {
      if (Buffered(*sock) || WaitReadable(*sock, m_pollWait)) {
        ok = RecvStep(*sock);
      }
    } catch (...) {
      ok = false;
    }
    if (!ok && DropIfCurrent(sock)) {
      ReportLoss(false);
    }
  }
}

// The transports built on it.
template class CSocketClient<Poco::Net::StreamSocket>;
template class CSocketClient<Poco::Net::DatagramSocket>;
template class CSocketClient<Poco::Net::WebSocket>;
