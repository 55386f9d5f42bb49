#pragma once

#include <atomic>
#include <memory>
#include <mutex>

#include <Poco/Net/WebSocket.h>
#include <Poco/Event.h>
#include <Poco/Runnable.h>
#include <Poco/Thread.h>

#include "net/CClientConn.h"
#include "net/CWSClientCb.h"

// The WebSocket transport (plain ws): the packet stream travels in binary
// frames. Only binary and continuation payloads enter the stream; a ping is
// answered with a pong, a close frame ends the connection.
class CWSClient : public CClientConn, private Poco::Runnable {
public:
  explicit CWSClient(CWSClientCb* owner);
  ~CWSClient() override;

  int Init() override;
  void Uninit() override;
  int Start() override;
  void Stop() override;
  int Connect(const CAddr& server) override;
  bool Drop() override;
  // 0 when the packet left as one binary frame, -1 otherwise.
  int SendData(std::shared_ptr<CZDataBuf>& pkg) override;

private:
  void run() override;
  bool RecvStep(Poco::Net::WebSocket& ws);
  // Sends one frame under the send lock; false on failure.
  bool SendFrame(Poco::Net::WebSocket& ws, const void* data, int len, int flags);
  std::shared_ptr<Poco::Net::WebSocket> Socket();
  // Drops the link only while used is still its socket: a failure noticed
  // on the socket of an earlier link must not end the current one.
  bool DropIfCurrent(const std::shared_ptr<Poco::Net::WebSocket>& used);

  CWSClientCb* m_owner;
  std::atomic<bool> m_running{false};
  Poco::Thread m_thread;
  std::mutex m_sendMutex;
  Poco::Event m_wake;  // a connect or a stop ends the idle wait at once
  std::mutex m_sockMutex;
  std::shared_ptr<Poco::Net::WebSocket> m_ws;
};
