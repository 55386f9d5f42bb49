#pragma once

#include <memory>

#include <Poco/Net/StreamSocket.h>

#include "net/CSocketClient.h"
#include "net/CTcpClientCb.h"

// The TCP transport: one stream socket, a receive thread, a send lock.
class CTcpClient : public CSocketClient<Poco::Net::StreamSocket> {
public:
  explicit CTcpClient(CTcpClientCb* owner);
  ~CTcpClient() override;

  // 0 when every byte went out, -1 otherwise.
  int SendData(std::shared_ptr<CZDataBuf>& pkg) override;

private:
  void OpenSocket(const CAddr& server, SockPtr& sock) override;
  void ShutdownSocket(Poco::Net::StreamSocket& sock) override;
  // false when the receive step failed.
  bool RecvStep(Poco::Net::StreamSocket& sock) override;
  void ReportLoss(bool inSend) override;

  CTcpClientCb* m_owner;
};
