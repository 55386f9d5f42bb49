#pragma once

#include <memory>

#include <Poco/Net/DatagramSocket.h>

#include "net/CSocketClient.h"
#include "net/CUdpClientCb.h"

// The datagram transport under the KCP session: one connected datagram
// socket, a receive thread, a send lock.
class CUdpClient : public CSocketClient<Poco::Net::DatagramSocket> {
public:
  explicit CUdpClient(CUdpClientCb* owner);
  ~CUdpClient() override;

  // The datagram's byte count, or -1.
  int SendData(std::shared_ptr<CZDataBuf>& datagram) override;

private:
  void OpenSocket(const CAddr& server, SockPtr& sock) override;
  // Nothing to wake: the receive thread waits in short steps.
  void ShutdownSocket(Poco::Net::DatagramSocket& sock) override;
  bool RecvStep(Poco::Net::DatagramSocket& sock) override;
  void ReportLoss(bool inSend) override;

  CUdpClientCb* m_owner;
};
