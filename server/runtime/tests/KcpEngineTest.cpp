// The KCP engine seen from outside: UDP datagrams on loopback, the control
// handshake, KCP sessions carrying signalling packets, releases.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/ZTime.h"
#include "engine/CIdleTrim.h"
#include "engine/CLoopPass.h"
#include "engine/CRelayFlow.h"
#include "kcp/CKcpConn.h"
#include "kcp/CKcpEngine.h"
#include "kcp/CKcpSession.h"
#include "kcp/KcpSegHead.h"
#include "net/CKcpPkg.h"
#include "sig/CSigPkg.h"
#include "sig/ECmdType.h"
#include "sig/PacketHeader.h"
#include "support/IdleTrimPeriods.h"
#include "support/LogCapture.h"
#include "support/TakenUdpPort.h"

namespace {

using Bytes = std::vector<uint8_t>;

std::shared_ptr<CZDataBuf> ToBuf(const Bytes& b) {
  auto p = std::make_shared<CZDataBuf>(static_cast<int>(b.size()) + 1);
  if (!b.empty()) p->Append(b.data(), static_cast<unsigned>(b.size()));
  return p;
}

Bytes FromBuf(const std::shared_ptr<CZDataBuf>& b) { return Bytes(b->Data, b->Data + b->Length); }

bool WaitFor(const std::function<bool()>& cond, int ms) {
  const int64_t end = GetSteadyMs() + ms;
  while (GetSteadyMs() < end) {
    if (cond()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return cond();
}

// Plays the server core: records what the engine reports and answers a
// login request the way the core does, through the engine's packet cache.
class TestOwner : public CKcpEngineCb {
 public:
  CKcpEngine* engine = nullptr;
  std::mutex mu;
  std::vector<uint16_t> commands;
  std::vector<size_t> packetSizes;
  std::vector<uint32_t> closed;  // convs as reported (Conv is 0 after release: record before)
  std::vector<uint64_t> closedIds;
  std::atomic<int> errors{0};
  std::atomic<int> sendResults{0};
  std::shared_ptr<CNetConn> lastConn;
  struct Seen {
    std::thread::id thread;
    uint32_t sequence;
  };
  std::map<uint64_t, std::vector<Seen>> byConn;  // connection id: packets as handed on

  int ProcessKcpEngineRecvData(CKcpEngine*, std::shared_ptr<CKcpConn>&, std::shared_ptr<CZDataBuf>&) override {
    return -1;  // the engine has its own cache in these tests
  }
  void ProcessKcpEngineDisconn(CKcpEngine*, std::shared_ptr<CKcpConn>& conn) override {
    std::lock_guard<std::mutex> l(mu);
    closedIds.push_back(conn->GetConnId());
  }
  void ProcessKcpEngineError(CKcpEngine*) override { ++errors; }
  int ProcessKcpEnginePacket(CNetPkgIdx& idx, std::shared_ptr<CNetConn>& conn, std::shared_ptr<CZDataBuf>& pkg) override {
    {
      std::lock_guard<std::mutex> l(mu);
      commands.push_back(idx.Command);
      packetSizes.push_back(static_cast<size_t>(pkg->Length));
      lastConn = conn;
      byConn[conn->GetConnId()].push_back(Seen{std::this_thread::get_id(), idx.Sequence});
    }
    if (idx.Command == static_cast<uint16_t>(ECmdType::Login_Req)) {
      const uint8_t* head = nullptr;
      CZDataBufPtr body;
      CNetPkgIdx in;
      std::shared_ptr<CSigLoginReq> req;
      if (CSigPkg::GetInstance()->ParseHead(pkg, head, body, in) != 0 ||
          CSigPkg::GetInstance()->ParseLoginReq(body, req) != 0)
        return 0;
      auto rsp = std::make_shared<CSigLoginRsp>();
      rsp->Code = 0;
      rsp->UserId = req->UserId;
      rsp->LoginId = req->LoginId;
      CNetPkgIdx out = idx;
      auto node = std::make_shared<CNetCacheNode>();
      if (CSigPkg::GetInstance()->BuildLoginRsp(out, rsp, node->Data) != 0) return 0;
      node->Idx = out;
      node->Conn = conn;
      engine->GetCache()->AddSendPacket(node);
    }
    return 0;
  }
  void ProcessKcpEngineSendResult(CNetCacheNode*, CNetResult&) override { ++sendResults; }

  size_t PacketCount() {
    std::lock_guard<std::mutex> l(mu);
    return commands.size();
  }
  size_t ClosedCount() {
    std::lock_guard<std::mutex> l(mu);
    return closedIds.size();
  }
};

// A client on its own UDP socket: control packets by hand, a KCP session of
// our platform layer once it has a conv.
class TestClient {
 public:
  explicit TestClient(uint16_t serverPort) {
    fd_ = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) | O_NONBLOCK);
    server_.sin_family = AF_INET;
    server_.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    server_.sin_port = htons(serverPort);
  }
  ~TestClient() {
    if (kcp_) kcp::CKcpSession::Release(kcp_);
    close(fd_);
  }

  void SendRaw(const Bytes& b) {
    sendto(fd_, b.data(), b.size(), 0, reinterpret_cast<sockaddr*>(&server_), sizeof server_);
  }

  // A connect request with the given Time (and Conv); returns its bytes.
  Bytes ConnectReq(uint64_t time, uint32_t conv = 0) {
    auto req = std::make_shared<CKcpCmdReq>();
    req->Time = time;
    req->Sn = CKcpPkg::GetInstance()->NextSn();
    req->Cmd = KCP_CTRL_CONNECT;
    req->Conv = conv;
    std::shared_ptr<CZDataBuf> out;
    CKcpPkg::GetInstance()->EncodeCmdReq(req, out);
    return FromBuf(out);
  }
  Bytes DisconnectReq(uint32_t conv) {
    std::shared_ptr<CZDataBuf> out;
    CKcpPkg::GetInstance()->BuildDisconnReq(conv, out);
    return FromBuf(out);
  }

  // Sends a connect request and returns the answer (null when none came).
  std::shared_ptr<CKcpCmdRsp> Handshake(uint64_t time, uint32_t conv = 0) {
    const Bytes req = ConnectReq(time, conv);
    SendRaw(req);
    return WaitCtrl(1000);
  }

  // Waits for the next control datagram (pumping the session meanwhile).
  std::shared_ptr<CKcpCmdRsp> WaitCtrl(int ms) {
    const int64_t end = GetSteadyMs() + ms;
    while (ctrl_.empty() && GetSteadyMs() < end) Pump(5);
    if (ctrl_.empty()) return nullptr;
    Bytes b = ctrl_.front();
    ctrl_.pop_front();
    std::shared_ptr<CKcpCmdRsp> rsp;
    if (b.size() >= KCP_CTRL_RSP_LEN) {
      CKcpPkg::GetInstance()->ParseCmdRsp(rsp, ToBuf(b));
    } else if (b.size() >= KCP_CTRL_REQ_LEN) {  // the server's own disconnect request
      std::shared_ptr<CKcpCmdReq> req;
      CKcpPkg::GetInstance()->ParseCmdReq(req, ToBuf(b));
      rsp = std::make_shared<CKcpCmdRsp>();
      rsp->Cmd = req->Cmd;
      rsp->Conv = req->Conv;
      rsp->Sn = req->Sn;
      rsp->Result = 0xFFFFFFFF;  // marks "was a 24-byte request"
    }
    return rsp;
  }
  size_t CtrlPending() const { return ctrl_.size(); }
  size_t SegmentsSeen() const { return segments_; }

  void Open(uint32_t conv) {
    kcp_ = kcp::CKcpSession::Create(conv, this);
    kcp_->SetMtu(1400);
    kcp_->NoDelay(1, 10, 2, 1);
    kcp_->SetStream(true);
    kcp_->SetOutput(&TestClient::Output);
  }
  kcp::CKcpSession* Session() { return kcp_; }

  void SendPacket(const Bytes& pkt) { kcp_->Send(reinterpret_cast<const char*>(pkt.data()), static_cast<int>(pkt.size())); }

  // Receives for ms milliseconds: control datagrams are queued, segments go
  // into the session; complete packets are cut from the stream.
  void Pump(int ms) {
    const int64_t end = GetSteadyMs() + ms;
    do {
      pollfd p{fd_, POLLIN, 0};
      poll(&p, 1, 2);
      uint8_t buf[65536];
      for (;;) {
        const ssize_t n = recv(fd_, buf, sizeof buf, 0);
        if (n <= 0) break;
        Bytes d(buf, buf + n);
        if (n >= 4 && d[0] == 0xFF && d[1] == 0xFF && d[2] == 0xFF && d[3] == 0xFF) {
          ctrl_.push_back(d);
        } else {
          ++segments_;
          if (kcp_) kcp_->Input(reinterpret_cast<const char*>(buf), static_cast<long>(n));
        }
      }
      if (kcp_) {
        char m[65536];
        int r;
        while ((r = kcp_->Recv(m, sizeof m)) > 0) stream_.insert(stream_.end(), m, m + r);
        if (!frozen) kcp_->Update(static_cast<uint32_t>(GetSteadyMs()));
      }
      Cut();
    } while (GetSteadyMs() < end);
  }

  // Packets received, keepalives left out.
  std::vector<Bytes> packets;
  // While set the session is no longer updated: nothing more leaves.
  bool frozen = false;
  // Drops outgoing datagrams the filter picks.
  std::function<bool(const Bytes&)> dropOut;

 private:
  void Cut() {
    while (stream_.size() >= SIG_HEAD_LEN) {
      PacketHeader h;
      PacketHeaderRead(stream_.data(), h);
      if (h.TotalLen < SIG_HEAD_LEN || stream_.size() < h.TotalLen) return;
      Bytes pkt(stream_.begin(), stream_.begin() + h.TotalLen);
      stream_.erase(stream_.begin(), stream_.begin() + h.TotalLen);
      if (h.Command != 0xFFFF) packets.push_back(pkt);
    }
  }
  static int Output(const char* data, int len, kcp::CKcpSession*, void* user) {
    auto* self = static_cast<TestClient*>(user);
    Bytes d(data, data + len);
    if (self->dropOut && self->dropOut(d)) return 0;
    self->SendRaw(d);
    return 0;
  }

  int fd_ = -1;
  sockaddr_in server_{};
  kcp::CKcpSession* kcp_ = nullptr;
  std::deque<Bytes> ctrl_;
  Bytes stream_;
  size_t segments_ = 0;
};

Bytes LoginReqPacket(const std::string& user, uint32_t seq) {
  auto rec = std::make_shared<CSigLoginReq>();
  rec->UserId = user;
  rec->LoginId = user + "-login";
  rec->UserName = user;
  CNetPkgIdx idx;
  idx.Sequence = seq;
  idx.SendTime = static_cast<uint64_t>(GetTimeNs());
  CZDataBufPtr pkg;
  EXPECT_EQ(CSigPkg::GetInstance()->BuildLoginReq(idx, rec, pkg), 0);
  return FromBuf(pkg);
}

// A header-only packet of some command with a body of n filler bytes.
Bytes RawPacket(uint16_t cmd, uint32_t seq, size_t n) {
  PacketHeader h;
  h.TotalLen = static_cast<uint32_t>(SIG_HEAD_LEN + n);
  h.Sequence = seq;
  h.Command = cmd;
  h.SendTime = 1;
  Bytes b(SIG_HEAD_LEN + n, static_cast<uint8_t>(seq));
  PacketHeaderWrite(h, b.data());
  return b;
}

class KcpEngineFixture : public ::testing::Test {
 protected:
  void StartEngine(uint32_t activeMs = 20000, uint32_t maxConns = 20000, uint32_t maxPerIp = 256) {
    CKcpEngineConf conf;
    if (loopCount_ != 0) conf.LoopCount = loopCount_;
    conf.OwnThread = true;
    conf.OwnCache = true;
    conf.EnableV4 = true;
    conf.EnableV6 = false;
    conf.LocalAddrV4.BIPv6 = false;
    conf.LocalAddrV4.IP = "127.0.0.1";
    conf.LocalAddrV4.Port = 0;  // the system picks a free port (the server's default is 1979)
    conf.CacheConf.BIdleKeepalive = true;
    conf.ActiveTimeoutMs = activeMs;
    conf.MaxConns = maxConns;
    conf.MaxConnsPerIp = maxPerIp;
    engine_ = std::make_unique<CKcpEngine>(&owner_, conf, nullptr);
    owner_.engine = engine_.get();
    ASSERT_EQ(engine_->Start(), 0);
    ASSERT_TRUE(engine_->WaitServing(3000));
    ASSERT_NE(engine_->GetPortV4(), 0);
    port_ = engine_->GetPortV4();
  }
  void TearDown() override {
    if (engine_) engine_->Stop();
  }
  size_t Conns() { return engine_->GetConnMgr()->ConnCount(); }
  // a's handshake and opening; the server's connection for it, or none.
  std::shared_ptr<CKcpConn> OpenConn(TestClient& a, uint32_t* conv = nullptr) {
    auto r = a.Handshake(1);
    if (!r) return nullptr;
    if (conv) *conv = r->Conv;
    a.Open(r->Conv);
    std::shared_ptr<CKcpConn> conn;
    engine_->GetConnMgr()->GetConn(r->Conv, conn);
    return conn;
  }

  TestOwner owner_;
  std::unique_ptr<CKcpEngine> engine_;
  uint16_t port_ = 0;
  uint32_t loopCount_ = 0;  // 0: the engine's default
};

TEST_F(KcpEngineFixture, HandshakeHandsOutConvsFrom10000AndRepeatsKeepOneConnection) {
  StartEngine();
  TestClient a(port_), b(port_);
  const uint64_t t = static_cast<uint64_t>(GetTimeNs());
  const Bytes req = a.ConnectReq(t);
  a.SendRaw(req);
  auto r1 = a.WaitCtrl(1000);
  ASSERT_TRUE(r1);
  EXPECT_EQ(r1->Cmd, 2u);
  EXPECT_EQ(r1->Conv, 10000u);
  EXPECT_EQ(r1->Result, 0u);
  std::shared_ptr<CKcpCmdReq> parsed;
  CKcpPkg::GetInstance()->ParseCmdReq(parsed, ToBuf(req));
  EXPECT_EQ(r1->Sn, parsed->Sn) << "the answer carries the request's Sn";

  a.SendRaw(req);  // the very same request again
  auto r2 = a.WaitCtrl(1000);
  ASSERT_TRUE(r2);
  EXPECT_EQ(r2->Conv, 10000u);
  EXPECT_EQ(Conns(), 1u);

  auto rb = b.Handshake(t + 1);
  ASSERT_TRUE(rb);
  EXPECT_EQ(rb->Conv, 10001u);
  EXPECT_EQ(Conns(), 2u);

  // Asking to keep the conv it has keeps the connection.
  auto keep = a.Handshake(t + 5, 10000);
  ASSERT_TRUE(keep);
  EXPECT_EQ(keep->Conv, 10000u);
  EXPECT_EQ(keep->Result, 0u);
  EXPECT_EQ(Conns(), 2u);
  EXPECT_EQ(owner_.ClosedCount(), 0u);
}

TEST_F(KcpEngineFixture, NewConnectFromSameAddressReplacesTheOldConnection) {
  StartEngine();
  TestClient a(port_);
  auto r1 = a.Handshake(1000);
  ASSERT_TRUE(r1);
  ASSERT_EQ(r1->Conv, 10000u);
  a.SendRaw(a.ConnectReq(2000));
  // First the old conv's disconnect request (24 bytes), then the answer.
  auto bye = a.WaitCtrl(1000);
  ASSERT_TRUE(bye);
  EXPECT_EQ(bye->Cmd, 3u);
  EXPECT_EQ(bye->Conv, 10000u);
  EXPECT_EQ(bye->Result, 0xFFFFFFFFu) << "a 24-byte request";
  auto r2 = a.WaitCtrl(1000);
  ASSERT_TRUE(r2);
  EXPECT_EQ(r2->Cmd, 2u);
  EXPECT_EQ(r2->Conv, 10001u);
  EXPECT_EQ(Conns(), 1u);
  EXPECT_TRUE(WaitFor([this] { return owner_.ClosedCount() == 1; }, 1000));
}

TEST_F(KcpEngineFixture, LoginRequestOverKcpIsAnswered) {
  StartEngine();
  TestClient a(port_);
  auto r = a.Handshake(static_cast<uint64_t>(GetTimeNs()));
  ASSERT_TRUE(r);
  a.Open(r->Conv);
  a.SendPacket(LoginReqPacket("alice", 4242));
  ASSERT_TRUE(WaitFor([&] {
    a.Pump(5);
    return !a.packets.empty();
  }, 3000));
  auto pkg = ToBuf(a.packets.front());
  const uint8_t* head = nullptr;
  CZDataBufPtr body;
  CNetPkgIdx idx;
  ASSERT_EQ(CSigPkg::GetInstance()->ParseHead(pkg, head, body, idx), 0);
  EXPECT_EQ(idx.Command, static_cast<uint16_t>(ECmdType::Login_Rsp));
  EXPECT_EQ(idx.Sequence, 4242u) << "the answer echoes the request's identity";
  std::shared_ptr<CSigLoginRsp> rsp;
  ASSERT_EQ(CSigPkg::GetInstance()->ParseLoginRsp(body, rsp), 0);
  EXPECT_EQ(rsp->UserId, "alice");
  std::lock_guard<std::mutex> l(owner_.mu);
  ASSERT_EQ(owner_.commands.size(), 1u);
  EXPECT_EQ(owner_.commands[0], static_cast<uint16_t>(ECmdType::Login_Req));
  EXPECT_EQ(owner_.lastConn->GetNetProto(), ENetProto_KCP);
}

TEST_F(KcpEngineFixture, DisconnectIsAnsweredAndReleasesOnlyTheSendersOwnConnection) {
  StartEngine();
  TestClient a(port_), b(port_);
  auto ra = a.Handshake(1);
  auto rb = b.Handshake(2);
  ASSERT_TRUE(ra && rb);
  ASSERT_EQ(Conns(), 2u);

  struct Case {
    TestClient* from;
    uint32_t conv;
    size_t connsAfter;
  };
  const Case cases[] = {
      {&a, rb->Conv, 2},  // someone else's conv: nothing released
      {&a, 55555, 2},     // no such conv
      {&a, ra->Conv, 1},  // its own
      {&a, ra->Conv, 1},  // again: already gone, still answered
  };
  for (const Case& c : cases) {
    const Bytes req = c.from->DisconnectReq(c.conv);
    std::shared_ptr<CKcpCmdReq> parsed;
    CKcpPkg::GetInstance()->ParseCmdReq(parsed, ToBuf(req));
    c.from->SendRaw(req);
    auto rsp = c.from->WaitCtrl(1000);
    ASSERT_TRUE(rsp) << c.conv;
    EXPECT_EQ(rsp->Cmd, 4u);
    EXPECT_EQ(rsp->Conv, c.conv);
    EXPECT_EQ(rsp->Result, 0u);
    EXPECT_EQ(rsp->Sn, parsed->Sn);
    EXPECT_EQ(Conns(), c.connsAfter) << c.conv;
  }
  EXPECT_EQ(owner_.ClosedCount(), 1u);
  std::shared_ptr<CKcpConn> bConn;
  EXPECT_EQ(engine_->GetConnMgr()->GetConn(rb->Conv, bConn), 0);
}

// Segments of a live conv from an address that does not own it are ignored;
// malformed datagrams are dropped without an answer and without harm.
TEST_F(KcpEngineFixture, ForeignAndMalformedDatagramsAreIgnored) {
  StartEngine();
  TestClient a(port_), intruder(port_);
  auto r = a.Handshake(1);
  ASSERT_TRUE(r);
  a.Open(r->Conv);

  intruder.Open(r->Conv);  // same conv, other address
  intruder.SendPacket(RawPacket(0x2000, 1, 100));
  intruder.Pump(100);

  const std::vector<Bytes> junk = {
      {},
      {0x10},
      {0xFF, 0xFF, 0xFF},
      {0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20},
      Bytes(23, 0xFF),                                  // a control datagram too short
      {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0,  // a connect *response* sent to the server
       1, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
      {0x10, 0x27, 0, 0, 81},                           // conv 10000, shorter than a segment header
  };
  for (const Bytes& j : junk) intruder.SendRaw(j);
  intruder.Pump(200);
  EXPECT_EQ(intruder.CtrlPending(), 0u) << "nothing is answered";
  EXPECT_EQ(intruder.SegmentsSeen(), 0u);
  EXPECT_EQ(owner_.PacketCount(), 0u);
  EXPECT_EQ(Conns(), 1u);

  // The owner of the conv is still served.
  a.SendPacket(RawPacket(0x2000, 2, 100));
  ASSERT_TRUE(WaitFor([&] {
    a.Pump(5);
    return owner_.PacketCount() == 1;
  }, 3000));
  EXPECT_EQ(owner_.errors.load(), 0);
}

TEST_F(KcpEngineFixture, InactivityCheckIsArmedOnlyWhileAConnectionIsHeld) {
  StartEngine(/*activeMs=*/300);
  // No connection: the loop has no timer to wake for.
  EXPECT_FALSE(engine_->GetConnMgr()->IsCheckArmed());
  TestClient idle(port_);
  auto r = idle.Handshake(1);
  ASSERT_TRUE(r);
  EXPECT_TRUE(engine_->GetConnMgr()->IsCheckArmed());
  // The silent connection is still found by the check, which then has
  // nobody left to look at.
  bool released = false;
  for (int i = 0; i < 300 && !released; ++i) {
    // The owner hears of the close just after the table let it go.
    released = Conns() == 0 && !engine_->GetConnMgr()->IsCheckArmed() && owner_.ClosedCount() == 1u;
    if (!released) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(released);
  EXPECT_EQ(owner_.ClosedCount(), 1u);
  // A new connection arms it again.
  TestClient next(port_);
  ASSERT_TRUE(next.Handshake(2));
  EXPECT_TRUE(engine_->GetConnMgr()->IsCheckArmed());
}

TEST_F(KcpEngineFixture, IdleConnectionIsReleasedWithItsLogRecord) {
  LogCapture log("<DLTAG_DISCONNECT DLLV_INFO=\"1\"/><DLTAG_CONNECT DLLV_INFO=\"1\"/>");
  ASSERT_EQ(log.StartResult(), 0);
  StartEngine(/*activeMs=*/400);
  TestClient idle(port_), busy(port_);
  auto ri = idle.Handshake(1);
  auto rb = busy.Handshake(2);
  ASSERT_TRUE(ri && rb);
  busy.Open(rb->Conv);
  // busy keeps sending; idle says nothing.
  for (int i = 0; i < 40; ++i) {
    busy.SendPacket(RawPacket(0x2000, static_cast<uint32_t>(i), 10));
    busy.Pump(50);
  }
  EXPECT_EQ(owner_.ClosedCount(), 1u);
  EXPECT_EQ(Conns(), 1u);
  std::shared_ptr<CKcpConn> c;
  EXPECT_EQ(engine_->GetConnMgr()->GetConn(ri->Conv, c), -1);
  EXPECT_EQ(engine_->GetConnMgr()->GetConn(rb->Conv, c), 0);
  const auto lines = log.WaitText("Disconnect By Active Over Time!", 1);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0]["ATag"].asString(), "DLTAG_DISCONNECT");
  EXPECT_EQ(log.WaitText("Connect!", 2).size(), 2u);
}

// Peers that vanished without their disconnect are let go together at the
// time-out, in one turn of the loop: as many connections let go make a
// burst, and the memory they held goes back once the server is quiet again.
TEST_F(KcpEngineFixture, PeersEndedAtOnceByTheTimeoutAreABurstForTheIdleTrim) {
  const int n = static_cast<int>(CIdleTrim::kBusyTurns + CIdleTrim::kTurnBatch);
  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &old), 0);
  rlimit more = old;
  more.rlim_cur = std::max<rlim_t>(old.rlim_cur, std::min<rlim_t>(old.rlim_max, 2 * n + 256));
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &more), 0);
  ASSERT_GE(more.rlim_cur, static_cast<rlim_t>(n + 64)) << "too few descriptors for the test";
  struct Restore {
    rlimit files;
    std::unique_ptr<CKcpEngine>& engine;
    ~Restore() {
      if (engine) engine->Stop();
      CIdleTrim::Install(nullptr);
      setrlimit(RLIMIT_NOFILE, &files);
    }
  };
  int trims = 0;
  CIdleTrim trim(nullptr, [&] { ++trims; });
  ASSERT_EQ(trim.Init(), 0);
  // The engine stops before the instance goes, and the limit comes back.
  Restore restore{old, engine_};
  CIdleTrim::Install(&trim);
  StartEngine(/*activeMs=*/6000, /*maxConns=*/20000, /*maxPerIp=*/static_cast<uint32_t>(2 * n));
  std::vector<std::unique_ptr<TestClient>> peers;
  // Every request first, then the answers: the connections start together.
  for (int i = 0; i < n; ++i) {
    peers.emplace_back(new TestClient(port_));
    peers.back()->SendRaw(peers.back()->ConnectReq(static_cast<uint64_t>(i + 1)));
  }
  for (auto& p : peers) {
    auto r = p->WaitCtrl(3000);
    ASSERT_TRUE(r);
    ASSERT_EQ(r->Result, 0u);
  }
  // Whatever the handshakes counted is settled first: the check goes quiet,
  // with every connection still there.
  int settle = 0;
  while (trim.Check() != -1 && ++settle < 100) {
  }
  ASSERT_FALSE(trim.IsArmed());
  ASSERT_EQ(Conns(), static_cast<size_t>(n));
  const int before = trims;
  // Nobody sends again: every connection ends at the time-out.
  ASSERT_TRUE(WaitFor([this] { return Conns() == 0; }, 15000));
  ASSERT_TRUE(WaitFor([&] { return owner_.ClosedCount() == static_cast<size_t>(n); }, 5000));
  // The manager counts them once it has let the last one go.
  ASSERT_TRUE(WaitFor([&] { return trim.IsArmed(); }, 5000)) << "the departures armed the check";
  EXPECT_EQ(trim.Check(), 0) << "a period with the departures is busy";
  EXPECT_EQ(CheckUntilQuiet(trim), 1) << "the quiet period after them trims";
  EXPECT_EQ(trims, before + 1);
}

TEST_F(KcpEngineFixture, ConnectionCapsAnswerWithFailure) {
  StartEngine(20000, /*maxConns=*/3, /*maxPerIp=*/2);
  TestClient c1(port_), c2(port_), c3(port_);
  auto r1 = c1.Handshake(1);
  auto r2 = c2.Handshake(2);
  auto r3 = c3.Handshake(3);  // a third from 127.0.0.1: over the per-address cap
  ASSERT_TRUE(r1 && r2 && r3);
  EXPECT_EQ(r1->Result, 0u);
  EXPECT_EQ(r2->Result, 0u);
  EXPECT_EQ(r3->Result, 1u);
  EXPECT_EQ(r3->Conv, 0u) << "a failed answer carries the request's conv";
  EXPECT_EQ(Conns(), 2u);
  // Releasing one makes room again.
  c1.SendRaw(c1.DisconnectReq(r1->Conv));
  ASSERT_TRUE(c1.WaitCtrl(1000));
  auto again = c3.Handshake(4);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->Result, 0u);
  EXPECT_EQ(again->Conv, r2->Conv + 1) << "the refused request drew no conv";
}

// The server ends a connection (a newer login, a logout): what the peer has
// not yet acknowledged still arrives, then a disconnect request comes and the
// loss is reported to the owner as for any close.
TEST_F(KcpEngineFixture, DisconnectFlushesThenReleasesAndReports) {
  StartEngine();
  TestClient a(port_);
  uint32_t conv = 0;
  std::shared_ptr<CKcpConn> conn = OpenConn(a, &conv);
  ASSERT_TRUE(conn);
  auto pkt = ToBuf(RawPacket(0x2001, 9, 3000));
  ASSERT_EQ(conn->SendData(pkt), 20 + 3000);
  std::thread worker([&] { conn->Disconnect(); });  // as the server core does it
  worker.join();
  EXPECT_EQ(conn->SendData(pkt), -1) << "an ending connection takes nothing more";
  std::shared_ptr<CKcpCmdRsp> ctrl;
  ASSERT_TRUE(WaitFor([&] {
    a.Pump(5);
    if (!ctrl) ctrl = a.WaitCtrl(1);
    return ctrl && owner_.ClosedCount() == 1;
  }, 3000));
  ASSERT_EQ(a.packets.size(), 1u) << "the packet left before the close";
  EXPECT_EQ(a.packets[0].size(), 3020u);
  EXPECT_EQ(ctrl->Cmd, static_cast<uint32_t>(KCP_CTRL_DISCONNECT));
  EXPECT_EQ(ctrl->Conv, conv);
  EXPECT_EQ(Conns(), 0u);
}

// A peer that acknowledges nothing does not hold the close up for longer
// than the flush deadline.
TEST_F(KcpEngineFixture, DisconnectOfASilentPeerEndsAtTheDeadline) {
  StartEngine();
  TestClient a(port_);
  auto r = a.Handshake(1);
  ASSERT_TRUE(r);
  std::shared_ptr<CKcpConn> conn;
  ASSERT_EQ(engine_->GetConnMgr()->GetConn(r->Conv, conn), 0);
  auto pkt = ToBuf(RawPacket(0x2001, 9, 100));
  ASSERT_GT(conn->SendData(pkt), 0);
  const int64_t t0 = GetSteadyMs();
  conn->Disconnect();
  ASSERT_TRUE(WaitFor([&] { return owner_.ClosedCount() == 1; }, 3000));
  const int64_t took = GetSteadyMs() - t0;
  EXPECT_GE(took, CKcpConn::kFlushDeadlineMs - 20);
  EXPECT_LT(took, CKcpConn::kFlushDeadlineMs + 500);
}

// The engine may go while its loop runs: it stops the loop first.
TEST(KcpEngineLife, DestroyingARunningEngineStopsIt) {
  TestOwner owner;
  CKcpEngineConf conf;
  conf.LocalAddrV4.IP = "127.0.0.1";
  conf.LocalAddrV4.Port = 0;
  for (int i = 0; i < 3; ++i) {
    auto engine = std::make_unique<CKcpEngine>(&owner, conf, nullptr);
    owner.engine = engine.get();
    ASSERT_EQ(engine->Start(), 0);
    ASSERT_TRUE(engine->WaitServing(3000));
    engine.reset();
  }
  EXPECT_EQ(owner.errors.load(), 0);
}

// One datagram that completes many segments at once (the retransmission
// of a lost first segment) delivers every packet without waiting for
// further datagrams.
TEST_F(KcpEngineFixture, EverythingCompleteIsDeliveredAtOnce) {
  StartEngine();
  TestClient a(port_);
  auto r = a.Handshake(1);
  ASSERT_TRUE(r);
  a.Open(r->Conv);
  bool droppedFirst = false;
  a.dropOut = [&](const Bytes& d) {
    kcp::SKcpSegHead h;
    kcp::KcpReadHead(d.data(), h);
    if (h.Cmd == kcp::KCP_CMD_PUSH && h.Sn == 0 && !droppedFirst) return droppedFirst = true;
    return false;
  };
  const int n = 12;
  for (int i = 0; i < n; ++i) a.SendPacket(RawPacket(0x2000, static_cast<uint32_t>(i), 1300));
  ASSERT_TRUE(WaitFor([&] {
    a.Pump(5);
    return a.Session()->WaitSnd() == 0;
  }, 5000));
  a.frozen = true;  // nothing more from the client
  EXPECT_TRUE(WaitFor([&] { return owner_.PacketCount() == static_cast<size_t>(n); }, 500));
  std::lock_guard<std::mutex> l(owner_.mu);
  for (size_t s : owner_.packetSizes) EXPECT_EQ(s, SIG_HEAD_LEN + 1300);
}

// What the server core sends just before it closes a connection still
// leaves in the final flush; the close it asks for is not reported back.
TEST_F(KcpEngineFixture, ServerCloseFlushesPendingDataAndIsNotReported) {
  StartEngine();
  TestClient a(port_);
  uint32_t conv = 0;
  std::shared_ptr<CKcpConn> conn = OpenConn(a, &conv);
  ASSERT_TRUE(conn);
  auto pkt = ToBuf(RawPacket(0x2001, 9, 200));
  EXPECT_EQ(conn->SendData(pkt), 20 + 200);
  engine_->GetConnMgr()->Disconnect(conv, false);
  EXPECT_EQ(conn->SendData(pkt), -1) << "no session after release";
  EXPECT_EQ(conn->Conv.load(), 0u);
  ASSERT_TRUE(WaitFor([&] {
    a.Pump(5);
    return !a.packets.empty();
  }, 2000));
  EXPECT_EQ(a.packets[0].size(), 220u);
  EXPECT_EQ(owner_.ClosedCount(), 0u);
}

// What one pass of a sending thread (a worker's batch) hands to a session
// leaves when the pass ends, all of it in one datagram and in order.
TEST_F(KcpEngineFixture, SendsOfOnePassLeaveTogetherWhenItEnds) {
  StartEngine();
  TestClient a(port_);
  std::shared_ptr<CKcpConn> conn = OpenConn(a);
  ASSERT_TRUE(conn);

  const int n = 5;
  {
    CLoopPass::Scope pass;
    for (int i = 0; i < n; ++i) {
      auto pkt = ToBuf(RawPacket(0x2001, static_cast<uint32_t>(i), 40));
      ASSERT_EQ(conn->SendData(pkt), 60);
    }
    a.Pump(30);
    EXPECT_EQ(a.SegmentsSeen(), 0u) << "nothing leaves before the pass ends";
  }
  ASSERT_TRUE(WaitFor([&] {
    a.Pump(5);
    return a.packets.size() == static_cast<size_t>(n);
  }, 3000));
  EXPECT_EQ(a.SegmentsSeen(), 1u) << "the pass's packets share one datagram";
  for (int i = 0; i < n; ++i) {
    PacketHeader h;
    PacketHeaderRead(a.packets[static_cast<size_t>(i)].data(), h);
    EXPECT_EQ(h.Sequence, static_cast<uint32_t>(i)) << "in the order handed over";
  }

}

// A session released while a pass still holds its sends: the pass's end
// finds no session and sends nothing (no crash, no late datagram).
TEST_F(KcpEngineFixture, PassEndingAfterTheReleaseSendsNothing) {
  StartEngine();
  TestClient a(port_);
  uint32_t conv = 0;
  std::shared_ptr<CKcpConn> conn = OpenConn(a, &conv);
  ASSERT_TRUE(conn);
  {
    CLoopPass::Scope pass;
    auto pkt = ToBuf(RawPacket(0x2001, 1, 40));
    ASSERT_EQ(conn->SendData(pkt), 60);
    std::weak_ptr<CKcpConn> weak = conn;
    conn.reset();
    engine_->GetConnMgr()->Disconnect(conv, false);  // flushes what is pending
    EXPECT_FALSE(weak.expired()) << "the pass keeps the connection until it ends";
  }
  ASSERT_TRUE(WaitFor([&] {
    a.Pump(5);
    return a.packets.size() == 1;
  }, 2000)) << "the release flushed the packet";
  a.Pump(50);
  EXPECT_EQ(a.SegmentsSeen(), 1u) << "the pass's end sent nothing more";
  EXPECT_EQ(owner_.ClosedCount(), 0u);
}

// Many peers on one port, read by one loop or by several: every peer's
// packets are handed on by one thread for the connection's whole life and
// in the order sent; with several loops the peers are spread over them; a
// peer's disconnect and a silent peer's timeout are seen on every loop.
class KcpEngineLoops : public KcpEngineFixture, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(KcpEngineLoops, EachSessionStaysOnOneLoopInOrderAndItsEndIsSeen) {
  loopCount_ = GetParam();
  StartEngine(/*activeMs=*/1500);
  EXPECT_EQ(engine_->LoopCount(), loopCount_);
  const int clients = 24;
  const int packets = 15;
  std::vector<std::unique_ptr<TestClient>> peers;
  std::vector<uint32_t> convs;
  for (int i = 0; i < clients; ++i) {
    peers.push_back(std::make_unique<TestClient>(port_));
    auto r = peers.back()->Handshake(static_cast<uint64_t>(i + 1));
    ASSERT_TRUE(r) << i;
    ASSERT_EQ(r->Result, 0u) << i;
    peers.back()->Open(r->Conv);
    convs.push_back(r->Conv);
  }
  for (int k = 0; k < packets; ++k) {
    for (auto& p : peers) p->SendPacket(RawPacket(0x2000, static_cast<uint32_t>(k), 30));
    for (auto& p : peers) p->Pump(0);
  }
  ASSERT_TRUE(WaitFor([&] {
    for (auto& p : peers) p->Pump(0);
    return owner_.PacketCount() == static_cast<size_t>(clients * packets);
  }, 5000)) << owner_.PacketCount();

  std::set<std::thread::id> threads;
  {
    std::lock_guard<std::mutex> l(owner_.mu);
    ASSERT_EQ(owner_.byConn.size(), static_cast<size_t>(clients));
    for (const auto& entry : owner_.byConn) {
      const auto& seen = entry.second;
      ASSERT_EQ(seen.size(), static_cast<size_t>(packets));
      for (size_t k = 0; k < seen.size(); ++k) {
        EXPECT_EQ(seen[k].thread, seen[0].thread) << "connection " << entry.first << " moved to another loop";
        EXPECT_EQ(seen[k].sequence, k) << "connection " << entry.first;
      }
      threads.insert(seen[0].thread);
    }
  }
  if (loopCount_ == 1) {
    EXPECT_EQ(threads.size(), 1u);
  } else {
    EXPECT_GT(threads.size(), 1u) << "the peers are spread over the loops";
  }

  // The first half says goodbye, the rest falls silent.
  for (int i = 0; i < clients / 2; ++i) {
    peers[static_cast<size_t>(i)]->SendRaw(peers[static_cast<size_t>(i)]->DisconnectReq(convs[static_cast<size_t>(i)]));
    auto rsp = peers[static_cast<size_t>(i)]->WaitCtrl(1000);
    ASSERT_TRUE(rsp) << i;
    EXPECT_EQ(rsp->Cmd, 4u);
  }
  EXPECT_EQ(owner_.ClosedCount(), static_cast<size_t>(clients / 2));
  EXPECT_EQ(Conns(), static_cast<size_t>(clients - clients / 2));
  EXPECT_TRUE(WaitFor([&] { return owner_.ClosedCount() == static_cast<size_t>(clients); }, 5000))
      << "silent peers time out: " << owner_.ClosedCount();
  EXPECT_EQ(Conns(), 0u);
  EXPECT_EQ(owner_.errors.load(), 0);
}

// A connection whose reading is held for a backed-up recipient reads on
// once the recipient has drained, on whichever loop serves it: the wait is
// watched by the thread that serves the connection.
TEST_P(KcpEngineLoops, AHeldSessionReadsOnOnceItsRecipientDrains) {
  loopCount_ = GetParam();
  StartEngine();
  const int clients = 8;
  std::set<std::thread::id> threads;
  for (int i = 0; i < clients; ++i) {
    SCOPED_TRACE(i);
    TestClient a(port_);
    std::shared_ptr<CKcpConn> conn = OpenConn(a);
    ASSERT_TRUE(conn);
    auto pending = std::make_shared<std::atomic<int64_t>>(1 << 20);
    auto gate = std::make_shared<CRecipientGate>([pending] { return pending->load(); }, 262144,
                                                 static_cast<int64_t>(GetSteadyMs()));
    ASSERT_TRUE(conn->HoldForRecipient(gate));
    const size_t before = owner_.PacketCount();
    a.SendPacket(RawPacket(0x2000, 7, 30));
    EXPECT_FALSE(WaitFor([&] {
      a.Pump(0);
      return owner_.PacketCount() > before;
    }, 100)) << "read while held";
    pending->store(0);
    const int64_t drained = GetSteadyMs();
    ASSERT_TRUE(WaitFor([&] {
      a.Pump(0);
      return owner_.PacketCount() > before;
    }, 1000)) << "still held " << GetSteadyMs() - drained << " ms after the recipient drained";
    EXPECT_FALSE(conn->IsRelayHeld());
    std::lock_guard<std::mutex> l(owner_.mu);
    threads.insert(owner_.byConn[conn->GetConnId()].back().thread);
  }
  if (loopCount_ > 1) {
    EXPECT_GT(threads.size(), 1u) << "the peers are spread over the loops";
  }
  EXPECT_EQ(owner_.errors.load(), 0);
}

INSTANTIATE_TEST_SUITE_P(LoopCounts, KcpEngineLoops, ::testing::Values(1u, 4u),
                         [](const ::testing::TestParamInfo<uint32_t>& i) {
                           return std::to_string(i.param) + "Loops";
                         });

// ----------------------------------------- one connection, a fake clock

// Plays the manager and the server core: keeps the datagrams a connection
// emits and answers each message it hands on with one packet of its own
// (the keepalive's answer, say), on the same thread.
class AnsweringOwner : public CKcpConnCb {
 public:
  CKcpConn* conn = nullptr;
  std::vector<Bytes> sent;
  int OnSendData(CKcpConn*, std::shared_ptr<CZDataBuf>& d) override {
    sent.emplace_back(d->Data, d->Data + d->Length);
    return 0;
  }
  int OnRecvData(CKcpConn*, std::shared_ptr<CZDataBuf>& rbuf) override {
    rbuf->Length = 0;  // taken
    auto answer = ToBuf(RawPacket(0x2002, 7, 10));
    return conn->SendData(answer) > 0 ? 0 : -1;
  }
  void OnClose(CKcpConn*, uint32_t) override {}
};

// A message read inside a pass (one turn of the loop) and answered in the
// same pass: the acknowledgement and the answer leave together when the
// pass ends, and the connection asks for no extra wake-up to send the
// acknowledgement on its own; without a pass the answer leaves at once and
// takes it along. Either way, the next service is the answer's
// retransmission time.
TEST(KcpConnAnswers, AnAnswerInTheSamePassTakesTheAcknowledgementAlong) {
  for (bool inPass : {true, false}) {
    int64_t now = 500000;
    auto sched = std::make_shared<CKcpScheduler>(nullptr, [&now] { return now; });
    AnsweringOwner owner;
    auto conn = std::make_shared<CKcpConn>(&owner, 777, nullptr);
    owner.conn = conn.get();
    conn->SetScheduler(sched);
    ASSERT_EQ(conn->Init(), 0);

    std::vector<Bytes> fromPeer;
    kcp::CKcpSession peer(777, &fromPeer);
    peer.SetOutput([](const char* d, int n, kcp::CKcpSession*, void* user) {
      static_cast<std::vector<Bytes>*>(user)->emplace_back(d, d + n);
      return 0;
    });
    peer.NoDelay(1, 10, 2, 1);
    peer.SetStream(true);
    const Bytes msg = RawPacket(0x2001, 1, 10);
    peer.Send(reinterpret_cast<const char*>(msg.data()), static_cast<int>(msg.size()));
    peer.FlushAt(static_cast<uint32_t>(now));
    ASSERT_EQ(fromPeer.size(), 1u);

    {
      std::optional<CLoopPass::Scope> pass;
      if (inPass) pass.emplace();
      auto d = ToBuf(fromPeer[0]);
      ASSERT_EQ(conn->InputData(d), 0);
      if (inPass) {
        EXPECT_TRUE(owner.sent.empty()) << "kept for the pass's end";
      }
    }
    ASSERT_EQ(owner.sent.size(), 1u) << (inPass ? "in a pass" : "no pass") << ": one datagram";
    kcp::SKcpSegHead h;
    kcp::KcpReadHead(owner.sent[0].data(), h);
    EXPECT_EQ(h.Cmd, kcp::KCP_CMD_ACK) << "the acknowledgement first, the answer after it";
    const int64_t due = sched->NextDue();
    EXPECT_GT(due, now + CKcpConn::kAckDelayMs) << (inPass ? "in a pass" : "no pass")
                                                << ": no wake-up for an acknowledgement already sent";
    EXPECT_NE(due, CKcpDueTarget::kNever) << "the answer is in flight";
    conn->Uninit();
  }
}

TEST_F(KcpEngineFixture, SendToAFamilyWithoutSocketIsRefused) {
  StartEngine();
  CAddr v6;
  v6.BIPv6 = true;
  v6.IP = "::1";
  v6.Port = 9;
  auto buf = ToBuf({1, 2, 3, 4});
  EXPECT_EQ(engine_->OnSendData(nullptr, buf, v6), -1);
}

TEST(KcpEngineDeath, PortTakenEndsTheProcessWithExitCode1) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  TakenUdpPort held;
  ASSERT_TRUE(held.IsOpen());
  const uint16_t taken = held.Port();
  EXPECT_EXIT(
      {
        TestOwner owner;
        CKcpEngineConf conf;
        conf.LocalAddrV4.IP = "127.0.0.1";
        conf.LocalAddrV4.Port = taken;
        CKcpEngine engine(&owner, conf, nullptr);
        engine.Start();
        std::this_thread::sleep_for(std::chrono::seconds(5));
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(1), "");
}

}  // namespace
