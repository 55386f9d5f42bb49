#pragma once
// The server's UDP socket: one bound datagram socket on an event base that
// drains every readable datagram to its owner and sends to any address of
// its family. Stateless: one CUdpConn serves every peer.
#include <event2/event.h>

#include <sys/socket.h>
#include <sys/types.h>
#include <sys/uio.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "kcp/CUdpConnCb.h"
#include "net/CNetConn.h"

class CUdpConn : public CNetConn {
public:
  // Datagrams per receive call on a socket that serves many peers.
  static constexpr unsigned kPortRecvBatch = 16;

  explicit CUdpConn(event_base* base);
  ~CUdpConn() override;

  // The owner sets the local address before Init.
  void SetLocalAddr(const CAddr& addr) { m_localAddr = addr; }
  void SetPeerAddr(const CAddr& addr) { m_peerAddr = addr; }
  void SetCallback(CUdpConnCb* cb) { m_cb = cb; }
  // Before Init: the socket joins the other sockets bound to the same
  // address with this option (SO_REUSEPORT), one per loop thread; the
  // system spreads peers over them by address, each peer always to the same
  // one. Only sockets of the same user can join.
  void SetReusePort(bool on) { m_reusePort = on; }
  // Before Init, with SetReusePort: the socket is the first of its port's
  // group. The port must then be free of every other socket, which a bind
  // of a socket without the option tells just before, so that the group
  // joins no socket another program bound there with SO_REUSEPORT.
  void SetOpensPort(bool on) { m_opensPort = on; }
  // Before the first readiness: up to n datagrams per receive call
  // (recvmmsg), each into a buffer of its own as large as the single one; 1
  // (one recvfrom per datagram) by default.
  void SetRecvBatch(unsigned n) { m_batch = n > 0 ? n : 1; }
  CUdpConnCb* GetCallback() const { return m_cb; }

  // Binds the socket and registers the read event; 0 or -1.
  int Init() override;
  // Removes the read event and closes the socket.
  void Uninit() override;
  // One datagram to dest (whose interface fields are overwritten with the
  // local address's). 0, or -1 when closed, of the other family, or failed.
  int SendTo(std::shared_ptr<CZDataBuf>& buf, CAddr& dest) override;
  // SendTo the connection's peer address.
  int SendData(std::shared_ptr<CZDataBuf>& buf) override;

  static void OnRead(evutil_socket_t fd, short flags, void* arg);
  // Receives every datagram that waits, handing each to the owner.
  void Drain();

  // Transient receive errors skipped so far (logged at most once a second).
  uint64_t SkippedErrors() const { return m_skipped; }

protected:
  // One recvfrom on the socket (tests replace it to play errors): the byte
  // count, or -1 with errno set.
  virtual ssize_t RecvFrom(void* buf, size_t len, sockaddr* from, socklen_t* fromLen);
  // One recvmmsg into n messages: how many were filled, or -1 with errno
  // set (an error met after the first message is reported by the next call).
  virtual int RecvBatch(mmsghdr* msgs, unsigned n);

private:
  // True when a socket without SO_REUSEPORT can bind the address now (and
  // for port 0).
  static bool PortIsFree(const sockaddr_storage& ss, socklen_t len);
  void FreeEvent();
  void LogSkipped(int err);
  void DrainBatch();
  void Deliver(std::shared_ptr<CZDataBuf>& buf, const sockaddr_storage& from, socklen_t fromLen, int32_t len);
  // After a failed receive: true to go on reading, false to wait for the
  // next readiness (the owner is told of a fatal error).
  bool GoOnAfter(int err);

  unsigned m_batch = 1;
  std::vector<std::shared_ptr<CZDataBuf>> m_batchBufs;
  std::vector<mmsghdr> m_msgs;
  std::vector<iovec> m_iovs;
  std::vector<sockaddr_storage> m_froms;

  bool m_reusePort = false;
  bool m_opensPort = false;
  uint64_t m_skipped = 0;
  int64_t m_lastSkipLogMs = 0;

  CUdpConnCb* m_cb = nullptr;
  uint16_t m_evFlags = 0;
  event* m_event = nullptr;
  event_base* m_base;
};

using CUdpConnPtr = std::shared_ptr<CUdpConn>;
