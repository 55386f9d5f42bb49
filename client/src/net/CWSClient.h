#pragma once

#include <memory>

#include <Poco/Net/WebSocket.h>

#include "net/CSocketClient.h"
#include "net/CWSClientCb.h"

// The WebSocket transport (plain ws): the packet stream travels in binary
// frames. Only binary and continuation payloads enter the stream; a ping is
// answered with a pong, a close frame ends the connection.
class CWSClient : public CSocketClient<Poco::Net::WebSocket> {
public:
  explicit CWSClient(CWSClientCb* owner);
  ~CWSClient() override;

  // 0 when the packet left as one binary frame, -1 otherwise.
  int SendData(std::shared_ptr<CZDataBuf>& pkg) override;

private:
  void OpenSocket(const CAddr& server, SockPtr& ws) override;
  void ShutdownSocket(Poco::Net::WebSocket& ws) override;
  bool RecvStep(Poco::Net::WebSocket& ws) override;
  void ReportLoss(bool inSend) override;
  // Sends one frame under the send lock; false on failure.
  bool SendFrame(Poco::Net::WebSocket& ws, const void* data, int len, int flags);

  CWSClientCb* m_owner;
};
