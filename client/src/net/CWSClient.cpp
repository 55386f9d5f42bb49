#include "net/CWSClient.h"

#include <vector>

#include <Poco/Exception.h>
#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/NetException.h>

#include "base/ZTime.h"
#include "net/ClientCodes.h"
#include "net/NetSocketApi.h"
#include "net/SocketOpts.h"

namespace {

constexpr int kOpMask = Poco::Net::WebSocket::FRAME_OP_BITMASK;

}  // namespace

CWSClient::CWSClient(CWSClientCb* owner) : CClientConn(ENetProto_WS), m_owner(owner) {}

CWSClient::~CWSClient() { Stop(); }

int CWSClient::Init() {
  UpdateRecvTime();
  return 0;
}

void CWSClient::Uninit() { Stop(); }

int CWSClient::Start() {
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

void CWSClient::Stop() {
  m_running = false;
  Drop();
  m_wake.set();
  if (m_thread.isRunning() && Poco::Thread::current() != &m_thread) {
    m_thread.join();
  }
}

std::shared_ptr<Poco::Net::WebSocket> CWSClient::Socket() {
  std::lock_guard<std::mutex> lock(m_sockMutex);
  return m_ws;
}

int CWSClient::Connect(const CAddr& server) {
  if (IsNotConnState(ENConnState_Disconnected)) {
    return 0;
  }
  m_peerAddr = server;
  NetIgnoreSigPipe();
  std::shared_ptr<Poco::Net::WebSocket> ws;
  try {
    Poco::Net::HTTPClientSession session(server.IP, server.Port);
    Poco::Net::HTTPRequest request(Poco::Net::HTTPRequest::HTTP_GET, "/", Poco::Net::HTTPMessage::HTTP_1_1);
    request.set("origin", server.IP);
    request.setKeepAlive(false);
    Poco::Net::HTTPResponse response;
    ws = std::make_shared<Poco::Net::WebSocket>(session, request, response);
    ApplyClientSocketOpts(*ws);
    ws->setKeepAlive(false);
    ws->setNoDelay(true);
    ws->setBlocking(true);
  } catch (...) {
    if (ws) {
      try {
        ws->close();
      } catch (...) {
      }
    }
    return -1;
  }
  UpdateRecvTime();
  m_recvBuf->Length = 0;
  {
    std::lock_guard<std::mutex> lock(m_sockMutex);
    m_ws = ws;
    CompareSetConnState(ENConnState_Disconnected, ENConnState_Connected);
  }
  m_wake.set();
  return 0;
}

bool CWSClient::Drop() { return DropIfCurrent(nullptr); }

bool CWSClient::DropIfCurrent(const std::shared_ptr<Poco::Net::WebSocket>& used) {
  std::shared_ptr<Poco::Net::WebSocket> ws;
  bool wasConnected;
  {
    std::lock_guard<std::mutex> lock(m_sockMutex);
    if (used && m_ws != used) {
      return false;
    }
    wasConnected = IsConnState(ENConnState_Connected);
    if (!SetConnStateIfNot(ENConnState_Disconnected, ENConnState_Disconnected)) {
      return false;
    }
    ws.swap(m_ws);
  }
  if (ws) {
    // Shutting down wakes a receive or send blocked on the socket; the
    // descriptor closes when the last user lets go of the socket object.
    try {
      ws->Poco::Net::StreamSocket::shutdown();  // the socket only: no close frame
    } catch (...) {
    }
  }
  return wasConnected;
}

bool CWSClient::SendFrame(Poco::Net::WebSocket& ws, const void* data, int len, int flags) {
  std::lock_guard<std::mutex> lock(m_sendMutex);
  int timeouts = 0;
  for (;;) {
    try {
      const int n = ws.sendFrame(data, len, flags);
      return n >= 0;
    } catch (Poco::TimeoutException&) {
      if (++timeouts > 3) {
        return false;
      }
    } catch (Poco::IOException& e) {
      if (e.code() == EINTR) {
        continue;
      }
      return false;
    } catch (...) {
      return false;
    }
  }
}

int CWSClient::SendData(std::shared_ptr<CZDataBuf>& pkg) {
  if (!IsConnState(ENConnState_Connected) || !pkg || pkg->Length < 0) {
    return -1;
  }
  auto ws = Socket();
  const bool ok = ws && SendFrame(*ws, pkg->Data, pkg->Length,
                                  Poco::Net::WebSocket::FRAME_FLAG_FIN | Poco::Net::WebSocket::FRAME_OP_BINARY);
  if (ok) {
    UpdateSendTime();
    AddSendFlow(static_cast<uint64_t>(pkg->Length));
    return 0;
  }
  if (ws && DropIfCurrent(ws) && m_owner != nullptr) {
    CNetResult result;
    result.Code = ClientCodes::kWsSend;
    result.Text = ClientCodes::kWsSendText;
    m_owner->OnWSError(this, result);
  }
  return -1;
}

bool CWSClient::RecvStep(Poco::Net::WebSocket& ws) {
  // Frames are read into a scratch buffer first: which bytes belong to the
  // packet stream is only known from the frame's opcode.
  static thread_local std::vector<char> scratch(CNetConn::kRecvBufLen);
  while (m_running && IsConnState(ENConnState_Connected)) {
    int flags = 0;
    int n = 0;
    try {
      n = ws.receiveFrame(scratch.data(), static_cast<int>(scratch.size()), flags);
    } catch (Poco::TimeoutException&) {
      return false;
    } catch (Poco::IOException& e) {
      if (e.code() == EINTR) {
        continue;
      }
      return false;  // also a payload larger than the scratch buffer
    } catch (...) {
      return false;
    }
    const int op = flags & kOpMask;
    if (n == 0 && flags == 0) {
      return false;  // the peer closed the connection
    }
    if (op == Poco::Net::WebSocket::FRAME_OP_CLOSE) {
      return false;
    }
    if (op == Poco::Net::WebSocket::FRAME_OP_PING) {
      if (!SendFrame(ws, scratch.data(), n,
                     Poco::Net::WebSocket::FRAME_FLAG_FIN | Poco::Net::WebSocket::FRAME_OP_PONG)) {
        return false;
      }
    } else if (op == Poco::Net::WebSocket::FRAME_OP_BINARY || op == Poco::Net::WebSocket::FRAME_OP_CONT) {
      if (n > 0) {
        CZDataBuf& buf = *m_recvBuf;
        if (n > buf.Capacity - buf.Length) {
          return false;
        }
        std::memcpy(buf.Data + buf.Length, scratch.data(), static_cast<size_t>(n));
        buf.Length += n;
        UpdateRecvTime();
        AddRecvFlow(static_cast<uint64_t>(n));
        if (m_owner == nullptr || m_owner->OnWSRecv(this, m_recvBuf) < 0) {
          return false;
        }
      }
    }
    // Text and pong frames (and unknown opcodes) carry nothing for us.
    try {
      if (!ws.poll(Poco::Timespan(0), Poco::Net::Socket::SELECT_READ)) {
        return true;
      }
    } catch (...) {
      return false;
    }
  }
  return true;
}

void CWSClient::run() {
  while (m_running) {
    if (!IsConnState(ENConnState_Connected)) {
      m_wake.tryWait(100);
      continue;
    }
    auto ws = Socket();
    if (!ws) {
      SleepMs(10);
      continue;
    }
    bool ok = true;
    try {
      if (ws->poll(Poco::Timespan(1, 0), Poco::Net::Socket::SELECT_READ)) {
        ok = RecvStep(*ws);
      }
    } catch (...) {
      ok = false;
    }
    if (!ok && DropIfCurrent(ws) && m_owner != nullptr) {
      CNetResult result;
      result.Code = ClientCodes::kWsRecv;
      result.Text = ClientCodes::kWsRecvText;
      m_owner->OnWSError(this, result);
    }
  }
}
