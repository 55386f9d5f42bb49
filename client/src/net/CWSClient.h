#pragma once

#include <memory>
#include <string>

#include <Poco/Net/WebSocket.h>

#include "net/CSocketClient.h"
#include "net/CWSClientCb.h"
#include "net/CWsFrameReader.h"

// Settings of the WebSocket transport over TLS (wss).
struct CWSTlsConf {
  // PEM file of the certificates the server's chain must lead to; empty:
  // the system's trusted certificates.
  std::string CAFile;
  // Name (or address) the server's certificate must carry; empty: the
  // address text the client connects to.
  std::string ServerName;
};

// The WebSocket transport: the packet stream travels in binary frames, over
// plain TCP (ws) or over TLS with the server's certificate verified (wss).
// Only binary and continuation payloads enter the stream; a ping is answered
// with a pong, a close frame ends the connection.
class CWSClient : public CSocketClient<Poco::Net::WebSocket> {
public:
  explicit CWSClient(CWSClientCb* owner);
  // The wss form: a server whose certificate does not verify is not
  // connected to.
  CWSClient(CWSClientCb* owner, const CWSTlsConf& tls);
  ~CWSClient() override;

  bool IsSecure() const { return m_secure; }

  // 0 when the packet left as one binary frame, -1 otherwise.
  int SendData(std::shared_ptr<CZDataBuf>& pkg) override;

private:
  void OpenSocket(const CAddr& server, SockPtr& ws) override;
  void ShutdownSocket(Poco::Net::WebSocket& ws) override;
  bool RecvStep(Poco::Net::WebSocket& ws) override;
  bool Buffered(Poco::Net::WebSocket& ws) override;
  void BeginSocket(Poco::Net::WebSocket& ws) override;
  void ReportLoss(bool inSend) override;
  // Sends one frame under the send lock; false on failure.
  bool SendFrame(Poco::Net::WebSocket& ws, const void* data, int len, int flags);
  // One frame taken: hands binary payload to the owner, answers a ping;
  // false when the connection ends (a close frame, a refused payload).
  bool OnFrame(Poco::Net::WebSocket& ws, int flags, char* data, int n);
  // The library's frame reading: over TLS, and while the library still
  // holds bytes it read with the handshake.
  bool RecvStepLibrary(Poco::Net::WebSocket& ws);
  // Plain ws: every frame that has arrived, out of one read.
  bool RecvStepRaw(Poco::Net::WebSocket& ws);
  // 1 while the library holds bytes it read (with the handshake), 0 when it
  // holds none, -1 on a socket error.
  static int LibraryHolds(Poco::Net::WebSocket& ws);

  CWSClientCb* m_owner;
  const bool m_secure;
  const CWSTlsConf m_tls;
  // Receive thread only, started over for every socket: the frame reader
  // of the current socket, and whether the library has handed over every
  // byte it read with that socket's handshake.
  CWsFrameReader m_reader{CNetConn::kRecvBufLen};
  bool m_libraryDrained = false;
};
