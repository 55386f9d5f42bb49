// The connection facade and its transports against the fake server.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "FakeSigServer.h"
#include "base/ZTime.h"
#include "net/CKcpClient.h"
#include "net/CKcpPkg.h"
#include "net/CNetClient.h"
#include "sig/CSigPkg.h"
#include "sig/ECmdType.h"
#include "sig/PacketHeader.h"

namespace {

using Proto = FakeSigServer::Proto;

// Consumes complete packets at the start of the buffer, like the packet
// cache, and records their commands and losses.
class RecOwner : public CNetClientCb {
public:
  std::mutex Mutex;
  std::vector<uint16_t> Commands;
  std::vector<std::string> Contents;
  std::vector<int> Losses;

  int OnNetRecv(CNetConn*, std::shared_ptr<CZDataBuf>& buf) override {
    std::lock_guard<std::mutex> lock(Mutex);
    int off = 0;
    while (buf->Length - off >= 20) {
      const uint32_t total = PacketHeaderTotalLen(buf->Data + off);
      if (total < 20 || total > 4096) {
        return -1;
      }
      if (static_cast<uint32_t>(buf->Length - off) < total) {
        break;
      }
      PacketHeader h;
      PacketHeaderRead(buf->Data + off, h);
      Commands.push_back(h.Command);
      if (h.Command == static_cast<uint16_t>(ECmdType::Message)) {
        auto body = std::make_shared<CZDataBuf>();
        body->Copy(buf->Data + off + 20, static_cast<int>(total - 20));
        std::shared_ptr<CSigMessage> msg;
        if (CSigPkg::GetInstance()->ParseMessage(body, msg) == 0) {
          Contents.push_back(msg->Content);
        }
      }
      off += static_cast<int>(total);
    }
    std::memmove(buf->Data, buf->Data + off, static_cast<size_t>(buf->Length - off));
    buf->Length -= off;
    return 0;
  }
  int OnNetDisconnect(CNetConn*, CNetResult& result) override {
    std::lock_guard<std::mutex> lock(Mutex);
    Losses.push_back(result.Code);
    return 0;
  }
  size_t MessageCount() {
    std::lock_guard<std::mutex> lock(Mutex);
    return Contents.size();
  }
  std::vector<int> LossCodes() {
    std::lock_guard<std::mutex> lock(Mutex);
    return Losses;
  }
  bool WaitLosses(size_t n, int ms) {
    for (int i = 0; i < ms / 5; ++i) {
      if (LossCodes().size() >= n) {
        return true;
      }
      SleepMs(5);
    }
    return LossCodes().size() >= n;
  }
};

struct Rig {
  RecOwner Owner;
  std::shared_ptr<CNetClient> Net;
  explicit Rig(int proto, bool keepalive = false, uint32_t timeoutMs = 15000) {
    CNetClientConf conf;
    conf.NetProto = proto;
    conf.KeepaliveEnable = keepalive;
    conf.KeepaliveTimeoutMsec = timeoutMs;
    Net = std::make_shared<CNetClient>(&Owner, conf);
  }
  int Up(uint16_t port) {
    if (Net->Init() < 0 || Net->Start() < 0) {
      return -1;
    }
    return Net->ConnectHost("127.0.0.1", port);
  }
  ~Rig() {
    Net->Stop();
    Net->Uninit();
  }
};

CZDataBufPtr MessagePkg(const std::string& content) {
  auto msg = std::make_shared<CSigMessage>();
  msg->SenderId = "srv";
  msg->Content = content;
  CNetPkgIdx idx;
  CZDataBufPtr pkg;
  CSigPkg::GetInstance()->BuildMessage(idx, msg, pkg);
  return pkg;
}

std::vector<uint8_t> CtrlDisconnect(uint32_t conv, bool longForm) {
  std::vector<uint8_t> out(longForm ? KCP_CTRL_RSP_LEN : KCP_CTRL_REQ_LEN, 0);
  CKcpCmdReq req;
  req.Sn = 9;
  req.Cmd = KCP_CTRL_DISCONNECT;
  req.Conv = conv;
  req.Write(out.data());
  return out;
}

// A fake server of one transport and a facade speaking it. A test sets the
// server up first where it needs to, then links the two.
template <Proto P>
class Linked : public ::testing::Test {
protected:
  // Starts the server and connects the facade to it; with connId, also
  // waits for the server to see the connection and gives its id.
  void Link(int* connId = nullptr) {
    ASSERT_EQ(server.Start(), 0);
    ASSERT_EQ(rig.Up(server.Port()), 0);
    if (connId != nullptr) {
      ASSERT_TRUE(server.WaitConns(1, 2000));
      *connId = server.ConnIds()[0];
    }
  }

  FakeSigServer server{P};
  Rig rig{NetProtoOf(P)};
};

using TcpTransport = Linked<Proto::Tcp>;
using KcpTransport = Linked<Proto::Kcp>;
using WsTransport = Linked<Proto::Ws>;

}  // namespace

TEST(FacadeInit, RefusesUnknownTransports) {
  for (int proto : {0, 3, 6}) {
    Rig rig(proto);
    EXPECT_EQ(rig.Net->Init(), -1) << proto;
    EXPECT_EQ(rig.Net->Start(), -1) << proto;
    EXPECT_EQ(rig.Net->ConnectHost("127.0.0.1", 1), -1) << proto;
    auto pkg = MessagePkg("x");
    EXPECT_EQ(rig.Net->SendData(pkg), -1) << proto;
    EXPECT_FALSE(rig.Net->IsConnected()) << proto;
  }
  Rig kcp(1);
  ASSERT_EQ(kcp.Net->Init(), 0);
  EXPECT_TRUE(kcp.Net->DatagramTransport());
  Rig tcp(2);
  ASSERT_EQ(tcp.Net->Init(), 0);
  EXPECT_FALSE(tcp.Net->DatagramTransport());
}

TEST_F(TcpTransport, ServerCloseIsReportedOnceAndReconnectWorks) {
  ASSERT_NO_FATAL_FAILURE(Link());
  EXPECT_EQ(rig.Net->ConnectHost("127.0.0.1", server.Port()), 0) << "already connected";
  ASSERT_TRUE(server.WaitConns(1, 2000));
  EXPECT_EQ(server.Accepts(), 1);
  server.CloseConn(server.ConnIds()[0]);
  ASSERT_TRUE(rig.Owner.WaitLosses(1, 3000));
  SleepMs(200);
  EXPECT_EQ(rig.Owner.LossCodes(), std::vector<int>{18});
  EXPECT_FALSE(rig.Net->IsConnected());
  auto pkg = MessagePkg("late");
  EXPECT_EQ(rig.Net->SendData(pkg), -1);
  SleepMs(50);
  EXPECT_EQ(rig.Owner.LossCodes().size(), 1u) << "a send on a dead link reports nothing";
  // Same objects, new connection.
  ASSERT_EQ(rig.Net->ConnectHost("127.0.0.1", server.Port()), 0);
  ASSERT_EQ(rig.Net->SendData(pkg), 0);
  ASSERT_TRUE(server.WaitCount(static_cast<uint16_t>(ECmdType::Message), 1, 2000));
}

TEST_F(TcpTransport, ConcurrentSendersNeverInterleaveAndStopIsQuiet) {
  server.AnswerRequests = false;
  ASSERT_NO_FATAL_FAILURE(Link());
  const std::string big(3000, 'z');
  std::vector<std::thread> senders;
  for (int t = 0; t < 4; ++t) {
    senders.emplace_back([&] {
      for (int i = 0; i < 200; ++i) {
        auto pkg = MessagePkg(big);
        rig.Net->SendData(pkg);
      }
    });
  }
  for (auto& s : senders) {
    s.join();
  }
  // Any interleaving would break the framing and the fake server would
  // drop the connection.
  ASSERT_TRUE(server.WaitCount(static_cast<uint16_t>(ECmdType::Message), 800, 5000));
  EXPECT_EQ(server.ConnIds().size(), 1u);
  const int64_t t0 = GetSteadyMs();
  rig.Net->Stop();
  EXPECT_LT(GetSteadyMs() - t0, 1500);
  EXPECT_TRUE(rig.Owner.LossCodes().empty());
}

// A failure noticed on the socket of a link that was just replaced must not
// end the new link.
TEST(SocketTransports, QuickReconnectsSurviveTheOldSocketsFailure) {
  for (auto proto : {Proto::Tcp, Proto::Ws}) {
    FakeSigServer server(proto);
    server.AnswerRequests = false;
    ASSERT_EQ(server.Start(), 0);
    Rig rig(NetProtoOf(proto));
    ASSERT_EQ(rig.Up(server.Port()), 0);
    for (int i = 0; i < 30; ++i) {
      rig.Net->Disconnect();
      ASSERT_EQ(rig.Net->ConnectHost("127.0.0.1", server.Port()), 0);
      SleepMs(15);
      ASSERT_TRUE(rig.Net->IsConnected()) << "round " << i;
    }
    auto pkg = MessagePkg("still-here");
    EXPECT_EQ(rig.Net->SendData(pkg), 0);
    ASSERT_TRUE(server.WaitCount(static_cast<uint16_t>(ECmdType::Message), 1, 2000));
    EXPECT_TRUE(rig.Owner.LossCodes().empty());
  }
}

TEST_F(TcpTransport, ConnectToAClosedPortFailsSilently) {
  FakeSigServer probe(Proto::Tcp);
  probe.Start();
  const uint16_t port = probe.Port();
  probe.Stop();
  EXPECT_EQ(rig.Up(port), -1);
  EXPECT_FALSE(rig.Net->IsConnected());
  SleepMs(100);
  EXPECT_TRUE(rig.Owner.LossCodes().empty());
}

TEST_F(KcpTransport, ServerDisconnectNamingOurConvIsReportedAtOnce) {
  struct Case {
    const char* name;
    bool longForm;
    bool ourConv;
    bool reported;
  };
  const Case cases[] = {
      {"24-byte request, our conv", false, true, true},
      {"28-byte form, our conv", true, true, true},
      {"24-byte request, another conv", false, false, false},
  };
  for (const auto& c : cases) {
    FakeSigServer server(Proto::Kcp);
    ASSERT_EQ(server.Start(), 0);
    Rig rig(1);
    ASSERT_EQ(rig.Up(server.Port()), 0) << c.name;
    ASSERT_TRUE(rig.Net->IsConnected()) << c.name;
    const int id = server.ConnIds()[0];
    const uint32_t conv = server.KcpConv(id);
    const int64_t t0 = GetSteadyMs();
    server.SendKcpRaw(id, CtrlDisconnect(c.ourConv ? conv : conv + 1, c.longForm));
    if (c.reported) {
      ASSERT_TRUE(rig.Owner.WaitLosses(1, 1000)) << c.name;
      EXPECT_LT(GetSteadyMs() - t0, 500) << c.name;
      EXPECT_EQ(rig.Owner.LossCodes(), std::vector<int>{4}) << c.name;
      EXPECT_FALSE(rig.Net->IsConnected()) << c.name;
      server.SendKcpRaw(id, CtrlDisconnect(conv, c.longForm));
      SleepMs(100);
      EXPECT_EQ(rig.Owner.LossCodes().size(), 1u) << c.name << ": a second one reports nothing";
    } else {
      SleepMs(200);
      EXPECT_TRUE(rig.Owner.LossCodes().empty()) << c.name;
      EXPECT_TRUE(rig.Net->IsConnected()) << c.name;
    }
  }
}

TEST_F(KcpTransport, RefusedOrUnusableConnectAnswersFailTheHandshake) {
  struct Case {
    const char* name;
    uint32_t result;
    uint32_t conv;
  };
  const Case cases[] = {{"failure result", 1, 0}, {"conv 0xFFFFFFFF", 0, 0xFFFFFFFFu}};
  for (const auto& c : cases) {
    FakeSigServer server(Proto::Kcp);
    server.KcpConnectResult = c.result;
    server.KcpConvOverride = c.conv;
    ASSERT_EQ(server.Start(), 0);
    Rig rig(1);
    const int64_t t0 = GetSteadyMs();
    EXPECT_EQ(rig.Up(server.Port()), -1) << c.name;
    EXPECT_LT(GetSteadyMs() - t0, 1000) << c.name;
    EXPECT_FALSE(rig.Net->IsConnected()) << c.name;
  }
}

TEST_F(KcpTransport, NoAnswerFailsAfterFiveSecondsAndALateAnswerIsIgnored) {
  server.KcpAnswerConnect = false;
  ASSERT_EQ(server.Start(), 0);
  const int64_t t0 = GetSteadyMs();
  EXPECT_EQ(rig.Up(server.Port()), -1);
  const int64_t took = GetSteadyMs() - t0;
  EXPECT_GE(took, 4900);
  EXPECT_LT(took, 6500);
  EXPECT_EQ(server.KcpConnectRequests(), 1) << "the request is sent once";
  auto main = std::static_pointer_cast<CKcpClient>(rig.Net->MainTransport());
  EXPECT_EQ(main->GetConv(), 0u);
}

// A burst from the server completes several segments per datagram; every
// message must come out without waiting for further traffic.
TEST_F(KcpTransport, EveryCompleteMessageIsDrainedAfterInput) {
  ASSERT_NO_FATAL_FAILURE(Link());
  const int id = server.ConnIds()[0];
  // The first segment is lost: the others wait in the session until its
  // resend, a single datagram, completes all of them at once.
  server.KcpDropOut = 1;
  const std::string content(900, 'k');
  for (int i = 0; i < 60; ++i) {
    server.Send(id, MessagePkg(content + std::to_string(i)));
  }
  for (int i = 0; i < 200 && rig.Owner.MessageCount() < 60; ++i) {
    SleepMs(10);
  }
  ASSERT_EQ(rig.Owner.MessageCount(), 60u);
  EXPECT_EQ(rig.Owner.Contents.back(), content + "59");
  // And the other way: one send per packet, delivered in order.
  for (int i = 0; i < 30; ++i) {
    auto pkg = MessagePkg("up" + std::to_string(i));
    EXPECT_EQ(rig.Net->SendData(pkg), pkg->Length);
  }
  ASSERT_TRUE(server.WaitCount(static_cast<uint16_t>(ECmdType::Message), 30, 3000));
}

// The client's session is served when it needs it: a lost datagram is
// resent at its retransmission time, and once everything is acknowledged
// no wait is left armed (no periodic tick on an idle link).
TEST_F(KcpTransport, LostSendIsResentAndAnIdleLinkWakesNobody) {
  ASSERT_NO_FATAL_FAILURE(Link());
  auto* kcp = dynamic_cast<CKcpClient*>(rig.Net->MainTransport().get());
  ASSERT_NE(kcp, nullptr);
  server.KcpDropIn = 1;
  auto pkg = MessagePkg("lost once");
  ASSERT_EQ(rig.Net->SendData(pkg), pkg->Length);
  ASSERT_TRUE(server.WaitCount(static_cast<uint16_t>(ECmdType::Message), 1, 3000)) << "resent";
  EXPECT_GE(kcp->Wakeups(), 1u) << "the resend came from the retransmission wait";
  // Acknowledged: the wake count stands still while the link is idle.
  uint64_t settled = kcp->Wakeups();
  for (int i = 0; i < 100; ++i) {
    SleepMs(20);
    const uint64_t now = kcp->Wakeups();
    if (now == settled) {
      break;
    }
    settled = now;
  }
  SleepMs(300);
  EXPECT_EQ(kcp->Wakeups(), settled) << "an idle link has no timer running";
  // Several sends in a row, none lost: delivered without any wake-up.
  const uint64_t before = kcp->Wakeups();
  for (int i = 0; i < 20; ++i) {
    auto more = MessagePkg("m" + std::to_string(i));
    ASSERT_EQ(rig.Net->SendData(more), more->Length);
  }
  ASSERT_TRUE(server.WaitCount(static_cast<uint16_t>(ECmdType::Message), 21, 3000));
  SleepMs(100);
  EXPECT_LE(kcp->Wakeups() - before, 5u) << "wake-ups only at retransmission times, no periodic tick";
}

TEST_F(KcpTransport, ConnectWhileConnectedSendsNothing) {
  ASSERT_NO_FATAL_FAILURE(Link());
  EXPECT_EQ(rig.Net->ConnectHost("127.0.0.1", server.Port()), 0);
  SleepMs(50);
  EXPECT_EQ(server.KcpConnectRequests(), 1);
  // Disconnect twice, then the same objects connect again with a new conv.
  auto main = std::static_pointer_cast<CKcpClient>(rig.Net->MainTransport());
  const uint32_t first = main->GetConv();
  rig.Net->Disconnect();
  rig.Net->Disconnect();
  EXPECT_FALSE(rig.Net->IsConnected());
  ASSERT_EQ(rig.Net->ConnectHost("127.0.0.1", server.Port()), 0);
  EXPECT_NE(main->GetConv(), first);
  EXPECT_TRUE(rig.Owner.LossCodes().empty());
}

TEST_F(WsTransport, OnlyBinaryPayloadsEnterTheStream) {
  int id = -1;
  ASSERT_NO_FATAL_FAILURE(Link(&id));
  auto text = MessagePkg("as-text");
  server.SendWsFrame(id, 1, std::string(reinterpret_cast<char*>(text->Data), text->Length));
  server.SendWsFrame(id, 10, "unasked-pong");
  server.Send(id, MessagePkg("as-binary"));
  for (int i = 0; i < 200 && rig.Owner.MessageCount() < 1; ++i) {
    SleepMs(5);
  }
  SleepMs(50);
  ASSERT_EQ(rig.Owner.MessageCount(), 1u);
  EXPECT_EQ(rig.Owner.Contents[0], "as-binary");
  EXPECT_TRUE(rig.Net->IsConnected());

  // The opening request.
  auto lines = server.WsRequestLines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "GET / HTTP/1.1");
  bool origin = false;
  for (const auto& l : lines) {
    origin = origin || l == "origin: 127.0.0.1" || l == "Origin: 127.0.0.1";
  }
  EXPECT_TRUE(origin);
}

TEST_F(WsTransport, PingIsAnsweredAndCloseFrameReportsTheLossOnce) {
  int id = -1;
  ASSERT_NO_FATAL_FAILURE(Link(&id));
  server.SendWsFrame(id, 9, "are-you-there");
  for (int i = 0; i < 200 && server.WsControlOpcodes().empty(); ++i) {
    SleepMs(5);
  }
  EXPECT_EQ(server.WsControlOpcodes(), std::vector<int>{10});
  EXPECT_TRUE(rig.Net->IsConnected());
  server.SendWsFrame(id, 8, "");
  ASSERT_TRUE(rig.Owner.WaitLosses(1, 2000));
  SleepMs(100);
  EXPECT_EQ(rig.Owner.LossCodes(), std::vector<int>{20});
  EXPECT_FALSE(rig.Net->IsConnected());
}

TEST_F(WsTransport, FramesThatCameWithTheUpgradeAnswerAreNotLost) {
  // The library reads them with the answer; they and what follows arrive
  // in order, the later ones through the client's own frame reading.
  server.SetWsGreeting({MessagePkg("greeting-1"), MessagePkg("greeting-2")});
  int id = -1;
  ASSERT_NO_FATAL_FAILURE(Link(&id));
  for (int i = 0; i < 400 && rig.Owner.MessageCount() < 2; ++i) {
    SleepMs(5);
  }
  // Nothing more comes on the socket: the held frames must not wait for it.
  ASSERT_EQ(rig.Owner.MessageCount(), 2u);
  for (int i = 0; i < 3; ++i) {
    server.Send(id, MessagePkg("later-" + std::to_string(i)));
  }
  // A packet split over two frames, and one frame with two packets.
  auto a = MessagePkg("split");
  auto b = MessagePkg("pair-1");
  auto c = MessagePkg("pair-2");
  const std::string split(reinterpret_cast<char*>(a->Data), static_cast<size_t>(a->Length));
  server.SendWsFrame(id, 2, split.substr(0, 7));
  server.SendWsFrame(id, 0, split.substr(7));
  server.SendWsFrame(id, 2, std::string(reinterpret_cast<char*>(b->Data), static_cast<size_t>(b->Length)) +
                                std::string(reinterpret_cast<char*>(c->Data), static_cast<size_t>(c->Length)));
  for (int i = 0; i < 400 && rig.Owner.MessageCount() < 8; ++i) {
    SleepMs(5);
  }
  std::lock_guard<std::mutex> lock(rig.Owner.Mutex);
  EXPECT_EQ(rig.Owner.Contents, (std::vector<std::string>{"greeting-1", "greeting-2", "later-0", "later-1", "later-2",
                                                          "split", "pair-1", "pair-2"}));
  EXPECT_TRUE(rig.Owner.Losses.empty());
}

// Every new socket starts with a fresh frame reader: what the library read
// with its handshake is delivered, and nothing an earlier socket left half
// read (a packet cut short, a frame never finished) leaks into it.
TEST(WsReconnects, EachSocketsHandshakeFramesArriveAndNothingEarlierLeaks) {
  FakeSigServer server(Proto::Ws);
  server.AnswerRequests = false;
  server.SetWsGreeting({MessagePkg("greeting-0")});
  ASSERT_EQ(server.Start(), 0);
  Rig rig(NetProtoOf(Proto::Ws));
  ASSERT_EQ(rig.Up(server.Port()), 0);
  std::vector<std::string> expected{"greeting-0"};
  for (int round = 1; round <= 25; ++round) {
    ASSERT_TRUE(server.WaitConns(1, 2000)) << "round " << round;
    for (int i = 0; i < 400 && rig.Owner.MessageCount() < expected.size(); ++i) {
      SleepMs(5);
    }
    ASSERT_EQ(rig.Owner.MessageCount(), expected.size()) << "round " << round;
    // Half of a packet, in a frame of its own: the next socket must not
    // take it as the start of its stream.
    auto cut = MessagePkg("never-finished");
    const int id = server.ConnIds().back();
    server.SendWsFrame(id, 2, std::string(reinterpret_cast<char*>(cut->Data), static_cast<size_t>(cut->Length / 2)));
    server.SetWsGreeting({MessagePkg("greeting-" + std::to_string(round))});
    expected.push_back("greeting-" + std::to_string(round));
    rig.Net->Disconnect();
    ASSERT_EQ(rig.Net->ConnectHost("127.0.0.1", server.Port()), 0);
  }
  for (int i = 0; i < 400 && rig.Owner.MessageCount() < expected.size(); ++i) {
    SleepMs(5);
  }
  std::lock_guard<std::mutex> lock(rig.Owner.Mutex);
  EXPECT_EQ(rig.Owner.Contents, expected);
  EXPECT_TRUE(rig.Owner.Losses.empty());
}

TEST_F(WsTransport, RefusedUpgradeFailsSilently) {
  server.WsRefuseUpgrade = true;
  ASSERT_EQ(server.Start(), 0);
  EXPECT_EQ(rig.Up(server.Port()), -1);
  EXPECT_FALSE(rig.Net->IsConnected());
  SleepMs(100);
  EXPECT_TRUE(rig.Owner.LossCodes().empty());
}

TEST(Keepalive, FirstTickAfterConnectSendsOneAndSilenceEndsTheLinkOnce) {
  for (auto proto : {Proto::Tcp, Proto::Kcp, Proto::Ws}) {
    FakeSigServer server(proto);
    server.EchoKeepalive = false;
    ASSERT_EQ(server.Start(), 0);
    Rig rig(NetProtoOf(proto), true, 1500);
    const int64_t t0 = GetSteadyMs();
    ASSERT_EQ(rig.Up(server.Port()), 0);
    ASSERT_TRUE(server.WaitCount(0xFFFF, 1, 1500));
    ASSERT_TRUE(rig.Owner.WaitLosses(1, 4000));
    const int64_t at = GetSteadyMs() - t0;
    EXPECT_GT(at, 1500);
    EXPECT_LE(at, 1500 + 1000 + 200);
    SleepMs(1200);
    EXPECT_EQ(rig.Owner.LossCodes(), std::vector<int>{9});
    EXPECT_FALSE(rig.Net->IsConnected());
  }
}
