#pragma once

#include <atomic>
#include <memory>
#include <mutex>

#include <Poco/Net/DatagramSocket.h>
#include <Poco/Event.h>
#include <Poco/Runnable.h>
#include <Poco/Thread.h>

#include "net/CClientConn.h"
#include "net/CUdpClientCb.h"

// The datagram transport under the KCP session: one connected datagram
// socket, a receive thread, a send lock.
class CUdpClient : public CClientConn, private Poco::Runnable {
public:
  explicit CUdpClient(CUdpClientCb* owner);
  ~CUdpClient() override;

  int Init() override;
  void Uninit() override;
  int Start() override;
  void Stop() override;
  int Connect(const CAddr& server) override;
  bool Drop() override;
  // The datagram's byte count, or -1.
  int SendData(std::shared_ptr<CZDataBuf>& datagram) override;

private:
  void run() override;
  bool RecvStep(Poco::Net::DatagramSocket& sock);
  std::shared_ptr<Poco::Net::DatagramSocket> Socket();
  // Drops the link only while used is still its socket: a failure noticed
  // on the socket of an earlier link must not end the current one.
  bool DropIfCurrent(const std::shared_ptr<Poco::Net::DatagramSocket>& used);

  CUdpClientCb* m_owner;
  std::atomic<bool> m_running{false};
  Poco::Thread m_thread;
  std::mutex m_sendMutex;
  Poco::Event m_wake;  // a connect or a stop ends the idle wait at once
  std::mutex m_sockMutex;
  std::shared_ptr<Poco::Net::DatagramSocket> m_sock;
};
