#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/CZDataBuf.h"
#include "net/CNetPkgIdx.h"

namespace kcp {
class CKcpSession;
}

// A scripted signalling server on loopback for the client's tests: TCP, KCP
// (our KCP over UDP with the control handshake) or WebSocket (our own
// server side of the handshake and framing). It answers logins, logouts,
// group joins and leaves, messages and queries the way the real server
// does, echoes keepalives, forwards messages to the other connections and
// records everything it receives. Switches and a handler script change
// what it does.
class FakeSigServer {
public:
  enum class Proto { Tcp, Kcp, Ws };

  struct Packet {
    int ConnId = 0;
    CNetPkgIdx Idx;
    std::vector<uint8_t> Bytes;  // the whole packet, header included
  };

  // Runs first for every packet; true means "handled, skip the default".
  using Handler = std::function<bool(FakeSigServer& server, const Packet& pkt)>;

  explicit FakeSigServer(Proto proto);
  ~FakeSigServer();

  FakeSigServer(const FakeSigServer&) = delete;
  FakeSigServer& operator=(const FakeSigServer&) = delete;

  // Listens on 127.0.0.1:port (0: any free port). 0 or -1.
  int Start(uint16_t port = 0);
  // Closes the listener and every connection (a TCP or ws client sees the
  // connection end; a KCP client only notices the silence).
  void Stop();
  uint16_t Port() const { return m_port; }
  Proto GetProto() const { return m_proto; }

  void SetHandler(Handler handler);

  // Behaviour switches (any thread).
  std::atomic<bool> AnswerLogin{true};
  std::atomic<bool> AnswerLogout{true};
  std::atomic<bool> AnswerRequests{true};  // everything but login and logout
  std::atomic<bool> EchoKeepalive{true};
  std::atomic<uint32_t> LoginCode{0};
  std::atomic<bool> KcpAnswerConnect{true};
  std::atomic<uint32_t> KcpConnectResult{0};
  std::atomic<uint32_t> KcpConvOverride{0};  // 0: a fresh conv per connect
  std::atomic<bool> WsRefuseUpgrade{false};
  // WebSocket: packets sent as binary frames in the same write as the
  // upgrade's answer, before the client said anything.
  void SetWsGreeting(const std::vector<CZDataBufPtr>& pkgs);
  // KCP: this many of the next outgoing session datagrams are lost.
  std::atomic<int> KcpDropOut{0};
  // KCP: this many of the next incoming session datagrams are lost.
  std::atomic<int> KcpDropIn{0};

  // Sends a whole packet to one connection (or to all). 0 or -1.
  int Send(int connId, const CZDataBufPtr& pkg);
  int SendAll(const CZDataBufPtr& pkg);
  // WebSocket only: one frame with this opcode and payload.
  int SendWsFrame(int connId, int opcode, const std::string& payload);
  // KCP only: a raw datagram to the peer of a connection.
  int SendKcpRaw(int connId, const std::vector<uint8_t>& datagram);
  uint32_t KcpConv(int connId);
  void CloseConn(int connId);

  // What arrived (keepalives included).
  std::vector<Packet> Received();
  int Count(uint16_t command);
  bool WaitCount(uint16_t command, int count, int timeoutMs);
  std::vector<int> ConnIds();
  bool WaitConns(size_t count, int timeoutMs);
  int Accepts() const { return m_accepts; }
  int KcpConnectRequests() const { return m_kcpConnects; }
  // WebSocket: the opening request's lines and the opcodes of control frames
  // the client sent (pong 10, close 8).
  std::vector<std::string> WsRequestLines();
  std::vector<int> WsControlOpcodes();
  void ClearReceived();

private:
  struct Conn {
    int Id = 0;
    int Fd = -1;                 // TCP and ws
    bool WsOpen = false;         // the ws handshake is done
    std::vector<uint8_t> Raw;    // bytes not yet parsed (HTTP, ws frames)
    std::vector<uint8_t> Stream; // packet stream bytes not yet framed
    std::vector<uint8_t> WsMsg;  // payload of a fragmented ws message
    // KCP
    uint32_t Conv = 0;
    kcp::CKcpSession* Session = nullptr;
    std::vector<uint8_t> PeerAddr;
    int UdpFd = -1;
    std::atomic<int>* DropOut = nullptr;
  };

  void Loop();
  void AcceptLocked();
  void ReadConnLocked(Conn& c);
  void ReadUdpLocked();
  // Serves the sessions whose retransmission is due; the ms until the next
  // one is (at most maxWaitMs).
  int UpdateKcpLocked(int maxWaitMs);
  void ParseWsLocked(Conn& c);
  bool ParseWsHandshakeLocked(Conn& c);
  void FrameStreamLocked(Conn& c);
  void OnPacketLocked(Conn& c, const uint8_t* data, uint32_t len);
  void DefaultAnswerLocked(const Packet& pkt);
  int SendLocked(Conn& c, const uint8_t* data, size_t len);
  int RawWriteLocked(Conn& c, const uint8_t* data, size_t len);
  void CloseLocked(int connId);
  Conn* FindLocked(int connId);
  static int KcpOut(const char* data, int len, kcp::CKcpSession* session, void* user);

  const Proto m_proto;
  uint16_t m_port = 0;
  int m_listenFd = -1;
  int m_udpFd = -1;
  int m_wakeFds[2] = {-1, -1};
  std::thread m_thread;
  std::atomic<bool> m_running{false};

  std::recursive_mutex m_mutex;
  std::condition_variable_any m_cond;
  std::map<int, std::unique_ptr<Conn>> m_conns;
  int m_nextConnId = 1;
  uint32_t m_nextConv = 1000;
  Handler m_handler;
  std::vector<Packet> m_received;
  std::vector<std::string> m_wsRequestLines;
  std::vector<CZDataBufPtr> m_wsGreeting;  // under m_mutex
  std::vector<int> m_wsControl;
  std::atomic<int> m_accepts{0};
  std::atomic<int> m_kcpConnects{0};
  int m_loginCount = 0;
};

// The client's transport number (1 KCP, 2 TCP, 4 WebSocket) that speaks to
// a fake server of this transport.
inline int NetProtoOf(FakeSigServer::Proto p) {
  return p == FakeSigServer::Proto::Kcp ? 1 : p == FakeSigServer::Proto::Tcp ? 2 : 4;
}
