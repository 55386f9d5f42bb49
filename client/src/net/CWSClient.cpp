#include "net/CWSClient.h"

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
      // Over TLS the next frame may already be decrypted and waiting in the
      // library, where the socket's readiness does not show it.
      if (ws.available() > 0) {
        continue;
      }
      if (!ws.poll(Poco::Timespan(0), Poco::Net::Socket::SELECT_READ)) {
        return true;
      }
    } catch (...) {
      return false;
    }
  }
  return true;
}
