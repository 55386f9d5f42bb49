#include "net/CWSClient.h"

#include <sys/ioctl.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

#include <Poco/Exception.h>
#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/HTTPSClientSession.h>
#include <Poco/Net/Context.h>
#include <Poco/Net/NetSSL.h>
#include <Poco/Net/SecureStreamSocket.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/Net/NetException.h>

#include "net/ClientCodes.h"
#include "net/SocketOpts.h"

namespace {

constexpr int kOpMask = Poco::Net::WebSocket::FRAME_OP_BITMASK;

}  // namespace

CWSClient::CWSClient(CWSClientCb* owner)
    : CSocketClient(ENetProto_WS, Poco::Timespan(1, 0)), m_owner(owner), m_secure(false) {}

CWSClient::CWSClient(CWSClientCb* owner, const CWSTlsConf& tls)
    : CSocketClient(ENetProto_WSS, Poco::Timespan(1, 0)), m_owner(owner), m_secure(true), m_tls(tls) {}

CWSClient::~CWSClient() { Stop(); }

namespace {

std::once_flag g_sslOnce;

// A client context that insists on TLS 1.2 or later, a chain to the given
// CA file (or the system's CAs) and the expected name on the certificate.
Poco::Net::Context::Ptr ClientContext(const CWSTlsConf& tls) {
  std::call_once(g_sslOnce, [] { Poco::Net::initializeSSL(); });
  Poco::Net::Context::Ptr ctx = new Poco::Net::Context(Poco::Net::Context::TLS_CLIENT_USE, "", "", tls.CAFile,
                                                       Poco::Net::Context::VERIFY_STRICT, 9, tls.CAFile.empty());
  ctx->requireMinimumProtocol(Poco::Net::Context::PROTO_TLSV1_2);
  return ctx;
}

// An https session that verifies the server's certificate against a given
// name while it connects to the server's address.
class CVerifyingSession : public Poco::Net::HTTPSClientSession {
 public:
  CVerifyingSession(const CAddr& server, Poco::Net::Context::Ptr ctx, std::string name)
      : Poco::Net::HTTPSClientSession(server.IP, server.Port, ctx), m_name(std::move(name)) {}

 protected:
  void connect(const Poco::Net::SocketAddress& address) override {
    Poco::Net::SecureStreamSocket tls(socket());
    tls.setPeerHostName(m_name);
    tls.connect(address);
  }

 private:
  std::string m_name;
};

}  // namespace

void CWSClient::OpenSocket(const CAddr& server, SockPtr& ws) {
  Poco::Net::HTTPRequest request(Poco::Net::HTTPRequest::HTTP_GET, "/", Poco::Net::HTTPMessage::HTTP_1_1);
  request.set("origin", server.IP);
  request.setKeepAlive(false);
  Poco::Net::HTTPResponse response;
  if (m_secure) {
    // The handshake checks the chain and the name; either failing throws,
    // and nothing is sent to an unverified server.
    CVerifyingSession session(server, ClientContext(m_tls), m_tls.ServerName.empty() ? server.IP : m_tls.ServerName);
    ws = std::make_shared<Poco::Net::WebSocket>(session, request, response);
  } else {
    Poco::Net::HTTPClientSession session(server.IP, server.Port);
    ws = std::make_shared<Poco::Net::WebSocket>(session, request, response);
  }
  ApplyClientSocketOpts(*ws);
  ws->setKeepAlive(false);
  ws->setNoDelay(true);
  ws->setBlocking(true);
}

void CWSClient::ShutdownSocket(Poco::Net::WebSocket& ws) {
  ws.Poco::Net::StreamSocket::shutdown();  // the socket only: no close frame
}

void CWSClient::ReportLoss(bool inSend) {
  if (m_owner == nullptr) {
    return;
  }
  CNetResult result;
  result.Code = inSend ? ClientCodes::kWsSend : ClientCodes::kWsRecv;
  result.Text = inSend ? ClientCodes::kWsSendText : ClientCodes::kWsRecvText;
  m_owner->OnWSError(this, result);
}

bool CWSClient::SendFrame(Poco::Net::WebSocket& ws, const void* data, int len, int flags) {
  std::lock_guard<std::mutex> lock(m_sendMutex);
  return SendRetrying([&] { return ws.sendFrame(data, len, flags); }) >= 0;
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
  SendFailed(ws);
  return -1;
}

bool CWSClient::OnFrame(Poco::Net::WebSocket& ws, int flags, char* data, int n) {
  const int op = flags & kOpMask;
  if (op == Poco::Net::WebSocket::FRAME_OP_CLOSE) {
    return false;
  }
  if (op == Poco::Net::WebSocket::FRAME_OP_PING) {
    return SendFrame(ws, data, n, Poco::Net::WebSocket::FRAME_FLAG_FIN | Poco::Net::WebSocket::FRAME_OP_PONG);
  }
  if ((op == Poco::Net::WebSocket::FRAME_OP_BINARY || op == Poco::Net::WebSocket::FRAME_OP_CONT) && n > 0) {
    CZDataBuf& buf = *m_recvBuf;
    if (n > buf.Capacity - buf.Length) {
      return false;
    }
    std::memcpy(buf.Data + buf.Length, data, static_cast<size_t>(n));
    buf.Length += n;
    UpdateRecvTime();
    AddRecvFlow(static_cast<uint64_t>(n));
    if (m_owner == nullptr || m_owner->OnWSRecv(this, m_recvBuf) < 0) {
      return false;
    }
  }
  // Text and pong frames (and unknown opcodes) carry nothing for us.
  return true;
}

int CWSClient::LibraryHolds(Poco::Net::WebSocket& ws) {
  // The library's count is the bytes it holds plus what the socket holds,
  // so it differs from the socket's own count exactly while the library
  // still holds some.
  int inSocket = 0;
  try {
    if (::ioctl(ws.impl()->sockfd(), FIONREAD, &inSocket) != 0) {
      return -1;
    }
    return ws.available() != inSocket ? 1 : 0;
  } catch (...) {
    return -1;
  }
}

bool CWSClient::Buffered(Poco::Net::WebSocket& ws) {
  if (m_secure) {
    // Records decrypted already and frames read ahead by the library.
    try {
      return ws.available() > 0;
    } catch (...) {
      return false;
    }
  }
  if (m_libraryDrained) {
    return false;
  }
  return LibraryHolds(ws) > 0;
}

void CWSClient::BeginSocket(Poco::Net::WebSocket&) {
  m_reader.Reset();
  m_libraryDrained = false;
}

bool CWSClient::RecvStep(Poco::Net::WebSocket& ws) {
  if (m_secure) {
    return RecvStepLibrary(ws);
  }
  if (!m_libraryDrained) {
    const int holds = LibraryHolds(ws);
    if (holds < 0) {
      return false;
    }
    if (holds > 0) {
      return RecvStepLibrary(ws);  // bytes that came with the handshake's answer
    }
    m_libraryDrained = true;
  }
  return RecvStepRaw(ws);
}

bool CWSClient::RecvStepRaw(Poco::Net::WebSocket& ws) {
  const int fd = ws.impl()->sockfd();
  while (m_running && IsConnState(ENConnState_Connected)) {
    int room = 0;
    char* at = m_reader.Space(room);
    const ssize_t n = ::recv(fd, at, static_cast<size_t>(room), 0);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return false;  // the peer closed the connection, or the socket failed
    }
    m_reader.Commit(static_cast<int>(n));
    CWsFrameReader::Frame f;
    int got;
    while ((got = m_reader.Next(f)) == 1) {
      if (!OnFrame(ws, f.Flags, f.Data, f.Length)) {
        return false;
      }
    }
    if (got < 0) {
      return false;  // a payload larger than the receive buffer
    }
    int more = 0;
    if (::ioctl(fd, FIONREAD, &more) != 0 || more <= 0) {
      return true;  // a closed connection shows in the next wait at once
    }
  }
  return true;
}

bool CWSClient::RecvStepLibrary(Poco::Net::WebSocket& ws) {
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
    if (n == 0 && flags == 0) {
      return false;  // the peer closed the connection
    }
    if (!OnFrame(ws, flags, scratch.data(), n)) {
      return false;
    }
    try {
      // What is buffered (in the library, or decrypted already over TLS)
      // and what the socket holds; with nothing, the receive thread waits
      // again, and a closed connection shows in that wait at once.
      if (ws.available() <= 0) {
        return true;
      }
    } catch (...) {
      return false;
    }
    if (!m_secure) {
      // Plain ws: once the library holds nothing more, the socket is read
      // directly from here on.
      const int holds = LibraryHolds(ws);
      if (holds < 0) {
        return false;
      }
      if (holds == 0) {
        m_libraryDrained = true;
        int more = 0;
        if (::ioctl(ws.impl()->sockfd(), FIONREAD, &more) != 0) {
          return false;
        }
        return more > 0 ? RecvStepRaw(ws) : true;
      }
    }
  }
  return true;
}
