#pragma once

#include <atomic>
#include <memory>
#include <mutex>

#include <Poco/Net/StreamSocket.h>
#include <Poco/Event.h>
#include <Poco/Runnable.h>
#include <Poco/Thread.h>

#include "net/CClientConn.h"
#include "net/CTcpClientCb.h"

// The TCP transport: one stream socket, a receive thread, a send lock.
class CTcpClient : public CClientConn, private Poco::Runnable {
public:
  explicit CTcpClient(CTcpClientCb* owner);
  ~CTcpClient() override;

  int Init() override;
  void Uninit() override;
  int Start() override;
  void Stop() override;
  int Connect(const CAddr& server) override;
  bool Drop() override;
  // 0 when every byte went out, -1 otherwise.
  int SendData(std::shared_ptr<CZDataBuf>& pkg) override;

private:
  void run() override;
  // false when the receive step failed.
  bool RecvStep(Poco::Net::StreamSocket& sock);
  std::shared_ptr<Poco::Net::StreamSocket> Socket();
  // Drops the link only while used is still its socket: a failure noticed
  // on the socket of an earlier link must not end the current one.
  bool DropIfCurrent(const std::shared_ptr<Poco::Net::StreamSocket>& used);

  CTcpClientCb* m_owner;
  std::atomic<bool> m_running{false};
  Poco::Thread m_thread;
  std::mutex m_sendMutex;
  Poco::Event m_wake;  // a connect or a stop ends the idle wait at once
  std::mutex m_sockMutex;  // guards the pointer only
  std::shared_ptr<Poco::Net::StreamSocket> m_sock;
};
