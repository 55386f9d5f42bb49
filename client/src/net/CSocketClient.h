#pragma once

#include <atomic>
#include <cerrno>
#include <memory>
#include <mutex>

#include <Poco/Event.h>
#include <Poco/Exception.h>
#include <Poco/Net/NetException.h>
#include <Poco/Runnable.h>
#include <Poco/Thread.h>
#include <Poco/Timespan.h>

#include "net/CClientConn.h"

// What the socket transports (stream, datagram, WebSocket) have in common:
// one socket per link, a receive thread that sleeps while there is no link
// and otherwise waits on the socket, and the connect/disconnect bookkeeping.
// Whichever call takes the link out of Connected reports the loss, once.
//
// A transport says how its socket is opened and woken on a drop, what one
// receive step does and how a loss reaches its owner. Its destructor must
// call Stop(): the receive thread calls into the transport.
template <class Sock>
class CSocketClient : public CClientConn, private Poco::Runnable {
public:
  using SockPtr = std::shared_ptr<Sock>;

  int Init() override;
  void Uninit() override;
  int Start() override;
  void Stop() override;
  // 0 when connected (or not Disconnected to begin with), -1 when the
  // socket could not be opened; a failed connect reports nothing.
  int Connect(const CAddr& server) override;
  bool Drop() override;

protected:
  // pollWait: how long the receive thread waits on the socket at a time.
  CSocketClient(ENetProto proto, Poco::Timespan pollWait);

  // Opens a socket connected to server into sock; throws on failure. A
  // socket already put into sock is closed then.
  virtual void OpenSocket(const CAddr& server, SockPtr& sock) = 0;
  // Wakes a receive or send blocked on the socket of a dropped link; the
  // descriptor itself closes with the socket object's last user.
  virtual void ShutdownSocket(Sock& sock) = 0;
  // Handles what the socket has to read; false when the link is lost.
  virtual bool RecvStep(Sock& sock) = 0;
  // Tells the owner the link is lost; inSend: a send noticed it.
  virtual void ReportLoss(bool inSend) = 0;
  // Whether bytes of sock wait in a library buffer, where the socket's
  // readiness does not show them: the next receive step then runs at once.
  virtual bool Buffered(Sock&) { return false; }
  // The receive thread is about to read from a socket it has not read from
  // before: per-connection reader state starts over here.
  virtual void BeginSocket(Sock&) {}

  SockPtr Socket();
  // Waits at most wait for sock to become readable (or closed): one poll(2)
  // on its descriptor. Poco's Socket::poll opens and closes an epoll set on
  // every call, four system calls where one does. Throws on a failed poll.
  static bool WaitReadable(Sock& sock, const Poco::Timespan& wait);
  // Drops the link only while used is still its socket: a failure noticed
  // on the socket of an earlier link must not end the current one. true
  // when this call took the link out of Connected.
  bool DropIfCurrent(const SockPtr& used);
  // A send on used failed: drops the link and reports it, once.
  void SendFailed(const SockPtr& used);

  // One send call, tried again after an interrupt and after up to three
  // timeouts in a row. Its result, or -1 when it failed.
  template <class SendOnce>
  static int SendRetrying(SendOnce&& once) {
    int timeouts = 0;
    for (;;) {
      try {
        return once();
      } catch (Poco::TimeoutException&) {
        if (++timeouts > 3) {
          return -1;
        }
      } catch (Poco::IOException& e) {
        if (e.code() == EINTR) {
          continue;
        }
        return -1;
      } catch (...) {
        return -1;
      }
    }
  }

  std::atomic<bool> m_running{false};
  std::mutex m_sendMutex;  // one sender at a time on the socket

private:
  void run() override;

  const Poco::Timespan m_pollWait;
  Poco::Thread m_thread;
  std::atomic<bool> m_started{false};  // started and not joined yet
  Poco::Event m_wake;      // a connect or a stop ends the idle wait at once
  std::mutex m_sockMutex;  // guards the pointer only
  SockPtr m_sock;
};
